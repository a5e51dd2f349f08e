/*
 * Keeps all items in one string, FText, and cuts them apart by the end offsets in FEnds. Add and
 * SetCommaText append an item's bytes first and then record the new length as its end, so the
 * offsets never decrease and the last one equals the text's size. Reading an item copies its slice
 * out.
 */
#include "stringlist.h"

#include "bytes.h"
#include "exceptions.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

using Base::IsBlank;

std::string TStringList::operator[](int32_t Index) const {
    if (Index < 0 || Index >= Count())
        throw EStringListError("List index (" + std::to_string(Index) + ") out of bounds");
    const auto At = static_cast<size_t>(Index);
    // An item starts where the one before it ends: "ab", "" and "c" are stored as "abc" with ends
    // 2, 2, 3, so item 1 is empty.
    const size_t Start = At == 0 ? 0 : FEnds[At - 1];
    return FText.substr(Start, FEnds[At] - Start);
}

void TStringList::Add(std::string_view Item) {
    // Checked before anything changes, so a refused item leaves the list as it was; offsets are
    // 32-bit and Count is an int32_t.
    if (FText.size() + Item.size() > std::numeric_limits<uint32_t>::max() ||
        FEnds.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("string list: more text or items than it can index");
    FText += Item;
    FEnds.push_back(static_cast<uint32_t>(FText.size()));
}

void TStringList::Clear() noexcept {
    FText.clear();
    FEnds.clear();
}

void TStringList::SetCommaText(std::string_view Text) {
    Clear();
    // Sized once: the items' bytes are no more than the text's, and every item but the first
    // begins after a comma or a blank.
    FText.reserve(Text.size());
    FEnds.reserve(static_cast<size_t>(std::count_if(Text.begin(), Text.end(), [](char Byte) {
                      return Byte == ',' || IsBlank(Byte);
                  })) + 1);
    size_t At = 0;
    const size_t End = Text.size();
    auto SkipBlanks = [&] {
        while (At < End && IsBlank(Text[At]))
            ++At;
    };
    auto EndItem = [&] { FEnds.push_back(static_cast<uint32_t>(FText.size())); };
    if (Text.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("string list: more text than it can index");
    bool FirstPass = true;
    while (At < End) {
        // Each later pass takes at most one comma, so in "a,,b" the second pass stops at the
        // second comma and stores an empty item.
        if (!FirstPass && Text[At] == ',')
            ++At;
        SkipBlanks();
        if (At == End) {
            // Blanks after an item are already skipped, so a later pass gets here only when a
            // comma ended the text.
            if (!FirstPass)
                EndItem();
            break;
        }
        if (Text[At] == '"') {
            ++At;
            while (At < End) {
                if (Text[At] == '"') {
                    if (At + 1 < End && Text[At + 1] == '"') {
                        FText += '"';
                        At += 2;
                        continue;
                    }
                    // Whatever follows the closing quote starts a new item, even with no
                    // separator: "a"b gives a and b.
                    ++At; // the closing quote
                    break;
                }
                const size_t Quote = std::min(Text.find('"', At), End);
                FText.append(Text.substr(At, Quote - At));
                At = Quote;
            }
        } else {
            const size_t Start = At;
            while (At < End && !IsBlank(Text[At]) && Text[At] != ',')
                ++At;
            FText.append(Text.substr(Start, At - Start));
        }
        EndItem();
        SkipBlanks();
        FirstPass = false;
    }
}
