#include "stringlist.h"

#include "exceptions.h"

namespace {

bool IsBlank(char Byte) { return static_cast<unsigned char>(Byte) <= 0x20; }

} // namespace

const std::string &TStringList::operator[](int32_t Index) const {
    if (Index < 0 || Index >= Count())
        throw EStringListError("List index (" + std::to_string(Index) + ") out of bounds");
    return FItems[static_cast<size_t>(Index)];
}

void TStringList::SetCommaText(std::string_view Text) {
    Clear();
    size_t At = 0;
    const size_t End = Text.size();
    auto SkipBlanks = [&] {
        while (At < End && IsBlank(Text[At]))
            ++At;
    };
    bool FirstPass = true;
    while (At < End) {
        if (!FirstPass && Text[At] == ',')
            ++At;
        SkipBlanks();
        if (At == End) {
            if (!FirstPass)
                Add("");
            break;
        }
        std::string Item;
        if (Text[At] == '"') {
            ++At;
            while (At < End) {
                if (Text[At] == '"') {
                    if (At + 1 < End && Text[At + 1] == '"') {
                        Item += '"';
                        At += 2;
                        continue;
                    }
                    ++At; // the closing quote
                    break;
                }
                Item += Text[At++];
            }
        } else {
            size_t Start = At;
            while (At < End && !IsBlank(Text[At]) && Text[At] != ',')
                ++At;
            Item.assign(Text.substr(Start, At - Start));
        }
        Add(std::move(Item));
        SkipBlanks();
        FirstPass = false;
    }
}
