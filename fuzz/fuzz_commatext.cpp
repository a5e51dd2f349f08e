// Fuzzes the splitting of records (TStringList::SetCommaText):
//  - splitting is deterministic and does not depend on what the list held before;
//  - without a double quote in the text, no item holds a blank or a comma, and the items are
//    exactly the runs of other bytes, with an empty item for each comma that has none;
//  - the items never hold more bytes than the text;
//  - written back as a comma text (items quoted where needed), they split into the same items;
//  - the index checks raise EStringListError just outside 0 .. Count-1 (lists of up to 3 items).
#include "invariant.h"
#include "exceptions.h"
#include "stringlist.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsBlank(char Byte) { return static_cast<unsigned char>(Byte) <= 0x20; }

std::vector<std::string> ItemsOf(const TStringList &List) {
    std::vector<std::string> Items;
    for (int32_t I = 0; I < List.Count(); ++I)
        Items.push_back(List[I]);
    return Items;
}

std::vector<std::string> Split(std::string_view Text) {
    TStringList List;
    List.SetCommaText(Text);
    return ItemsOf(List);
}

// For a text without double quotes: split by hand. Items are the runs of bytes that are neither
// blank nor comma; a comma with no run between it and the comma (or the start) before it stands
// for an empty item, and so does a comma that ends the text.
std::vector<std::string> SplitUnquoted(std::string_view Text) {
    std::vector<std::string> Items;
    bool Pending = false; // a comma has been seen
    bool HaveRun = false; // a run came after the last comma (or the start)
    size_t At = 0;
    while (At < Text.size()) {
        const char Byte = Text[At];
        if (Byte == ',') {
            if (!HaveRun)
                Items.emplace_back();
            HaveRun = false;
            Pending = true;
            ++At;
        } else if (IsBlank(Byte)) {
            ++At;
        } else {
            size_t End = At;
            while (End < Text.size() && Text[End] != ',' && !IsBlank(Text[End]))
                ++End;
            Items.emplace_back(Text.substr(At, End - At));
            HaveRun = true;
            At = End;
        }
    }
    if (Pending && !HaveRun)
        Items.emplace_back();
    return Items;
}

// The items as a comma text: an item that is empty or holds a blank, comma or quote is quoted.
std::string Join(const std::vector<std::string> &Items) {
    std::string Text;
    for (size_t I = 0; I < Items.size(); ++I) {
        if (I > 0)
            Text += ',';
        const std::string &Item = Items[I];
        bool Quote = Item.empty();
        for (const char Byte : Item)
            Quote = Quote || IsBlank(Byte) || Byte == ',' || Byte == '"';
        if (!Quote) {
            Text += Item;
            continue;
        }
        Text += '"';
        for (const char Byte : Item) {
            if (Byte == '"')
                Text += '"';
            Text += Byte;
        }
        Text += '"';
    }
    return Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char *>(Data), Size);
    const std::vector<std::string> Items = Split(Text);

    Check(Split(Text) == Items, "splitting is deterministic");
    TStringList Used;
    Used.SetCommaText("stale,\"items\" here");
    Used.SetCommaText(Text);
    Check(ItemsOf(Used) == Items, "earlier items leave no trace");

    size_t Bytes = 0;
    for (const std::string &Item : Items)
        Bytes += Item.size();
    Check(Bytes <= Size, "the items hold no more bytes than the text");
    Check(Items.size() <= Size + 1, "no more items than bytes and one");

    if (Text.find('"') == std::string_view::npos) {
        for (const std::string &Item : Items)
            for (const char Byte : Item)
                Check(!IsBlank(Byte) && Byte != ',', "an unquoted item holds no blank and no comma");
        Check(Items == SplitUnquoted(Text), "unquoted items are the runs between blanks and commas");
    }

    Check(Split(Join(Items)) == Items, "the items written back as a comma text split into themselves");

    // Raising captures a stack trace, which is slow: the short lists that records make are enough.
    if (Used.Count() > 3)
        return 0;
    for (const int32_t Index : {int32_t{-1}, Used.Count()}) {
        try {
            (void)Used[Index];
            Fail("an index outside the list was accepted");
        } catch (const EStringListError &E) {
            Check(E.Message() == "List index (" + std::to_string(Index) + ") out of bounds",
                  "the index error names the index");
        }
    }
    return 0;
}
