/*
 * Exercises TStringList through its comma-text parser and its checked index operator. The table
 * tests load a text into a fresh list, copy the items out and compare them with the expected
 * vector. The remaining tests use the list directly, to check that a second load replaces the
 * first and that a bad index raises EStringListError.
 */
#include "exceptions.h"
#include "stringlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<std::string> Split(const std::string &Text) {
    TStringList List;
    List.SetCommaText(Text);
    std::vector<std::string> Items;
    for (int32_t I = 0; I < List.Count(); ++I)
        Items.push_back(List[I]);
    return Items;
}

using Items = std::vector<std::string>;

// Blanks around a comma belong to the separator, while each further comma adds an item: "a , , b"
// gives "a", "", "b". A trailing comma leaves an empty last item, yet an empty or all-blank text
// gives no items.
TEST(CommaText, SplitsAtCommasAndBlanks) {
    const std::pair<std::string, Items> Cases[] = {
        {"PC,10,20", {"PC", "10", "20"}},
        {"PC 10 20", {"PC", "10", "20"}},
        {"PC, 10 , 20", {"PC", "10", "20"}},
        {"PC,,40", {"PC", "", "40"}},
        {"PC,10", {"PC", "10"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {",a", {"", "a"}},
        {"", {}},
        {" \t\r\n", {}},
        {"a,,", {"a", "", ""}},
        {"a , , b", {"a", "", "b"}},
        {"PC,300,40,x", {"PC", "300", "40", "x"}},
        // Every byte up to 0x20 is a blank, NUL included.
        {"a\x01" "b\x1f" "c"s + '\0' + "d", {"a", "b", "c", "d"}},
        // Bytes above 0x7f belong to items.
        {"\xc3\xa4,\xff", {"\xc3\xa4", "\xff"}},
    };
    for (const auto &[Text, Expected] : Cases)
        EXPECT_EQ(Split(Text), Expected) << "text: " << Text;
}

// Inside quotes, commas and blanks are kept and a doubled quote stands for one. An unclosed quote
// runs to the end of the text.
TEST(CommaText, QuotedItems) {
    const std::pair<std::string, Items> Cases[] = {
        {R"("a,b",c)", {"a,b", "c"}},
        {R"("say ""hi""",x)", {R"(say "hi")", "x"}},
        {R"("" , 1)", {"", "1"}},
        {R"("open, never closed)", {"open, never closed"}},
        {R"(" lead",x)", {" lead", "x"}},
        {R"("a"b)", {"a", "b"}},          // after the closing quote a new item begins
        {R"(a"b",c)", {R"(a"b")", "c"}},  // a quote inside an unquoted item is an ordinary byte
    };
    for (const auto &[Text, Expected] : Cases)
        EXPECT_EQ(Split(Text), Expected) << "text: " << Text;
}

TEST(CommaText, ReplacesEarlierItems) {
    TStringList List;
    List.SetCommaText("a,b,c");
    List.SetCommaText("x");
    // Appending would give 4 here; the assertion also stops the test before List[0] if the count
    // is wrong.
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List[0], "x");
}

TEST(StringList, IndexOutOfBoundsNamesTheIndex) {
    TStringList List;
    List.SetCommaText("PC,10");
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end.
    for (int32_t Index : {2, -1, 1000}) {
        try {
            (void)List[Index];
            ADD_FAILURE() << Index;
        } catch (const EStringListError &E) {
            EXPECT_EQ(E.Message(), "List index (" + std::to_string(Index) + ") out of bounds");
        }
    }
}

} // namespace
