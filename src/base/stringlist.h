// An ordered list of byte strings whose index checks raise EStringListError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The items are kept end to end in one text, with the end of each, so that a list of many short
// items costs a few bytes per item rather than a string object each.
class TStringList {
public:
    int32_t Count() const noexcept { return static_cast<int32_t>(FEnds.size()); }

    // The item at `Index`; raises EStringListError "List index (Index) out of bounds" outside 0 .. Count-1.
    std::string operator[](int32_t Index) const;

    void Add(std::string_view Item);
    void Clear() noexcept;

    // Replaces the items by those of a comma-separated text. Items are separated by one comma, by
    // blanks (bytes 0x00 to 0x20), or by both; blanks around an item are dropped. An item that begins
    // with a double quote runs to the next quote that is not doubled, doubled quotes inside becoming
    // one. A comma at the end adds an empty item; the empty text and a text of blanks give none.
    void SetCommaText(std::string_view Text);

private:
    std::string FText;
    std::vector<uint32_t> FEnds; // where each item ends in FText
};
