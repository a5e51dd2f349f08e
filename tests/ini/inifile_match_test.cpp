// Finding sections and entries by name, and what ReadString answers from the model.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct MatchCase {
    std::vector<std::string> Names; // the names stored, in order
    std::string Query;
    int Found; // index of the item found, -1 for none
};

void PrintTo(const MatchCase &C, std::ostream *Out) { *Out << testing::PrintToString(C.Query) << " in " << testing::PrintToString(C.Names); }

class NameMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(NameMatching, SectionsAndKeysAlike) {
    const MatchCase &C = GetParam();
    TIniFileSectionList Sections;
    TIniFileKeyList Keys;
    for (const std::string &Name : C.Names) {
        Sections.push_back({Name, {}});
        Keys.push_back({Name, "v"});
    }
    const TIniFileSection *Section = Sections.SectionByName(C.Query);
    const TIniFileKey *Key = Keys.KeyByName(C.Query);
    EXPECT_EQ(Section ? Section - Sections.data() : -1, C.Found);
    EXPECT_EQ(Key ? Key - Keys.data() : -1, C.Found);
}

INSTANTIATE_TEST_SUITE_P(Names, NameMatching, testing::Values(
    MatchCase{{"Raeume"}, "raeume", 0},
    MatchCase{{"raeume"}, "RAEUME", 0},
    MatchCase{{"Ab1-_."}, "aB1-_.", 0},
    MatchCase{{"raeume"}, "raeume ", -1},
    MatchCase{{"raeume "}, "raeume", -1},
    // Only "a".."z" fold: neighbours one case bit apart stay apart.
    MatchCase{{"@"}, "`", -1},
    MatchCase{{"["}, "{", -1},
    MatchCase{{"^"}, "~", -1},
    MatchCase{{"_"}, "\x7f", -1},
    MatchCase{{"\xC4"}, "\xE4", -1},         // Latin-1 A and a umlaut
    MatchCase{{"\xC3\x84"}, "\xC3\xA4", -1}, // the same in UTF-8
    MatchCase{{"r\xC3\xA4ume"}, "R\xC3\xA4UME", 0},
    MatchCase{{"a\0b"s}, "A\0B"s, 0},
    MatchCase{{"a\0b"s}, "A\0C"s, -1},
    MatchCase{{"x", "A", "a"}, "a", 1},
    MatchCase{{""}, "", -1},
    MatchCase{{";c"}, ";c", -1},
    MatchCase{{";c", "c"}, "c", 1}));

// A file with the cases ReadString must tell apart.
const char *const ReadFixture =
    "; top\n"
    "k=top\n"
    "[Raeume]\n"
    "Namen=r101\n"
    "Leer=\n"
    "Quoted=\"a b\"\n"
    "namen=second\n"
    "[raeume]\n"
    "Anzahl=7\n"
    "[ Padded ]\n"
    "p=1\n";

struct ReadCase {
    std::string Section, Ident, Expected;
};

void PrintTo(const ReadCase &C, std::ostream *Out) { *Out << C.Section << "/" << C.Ident; }

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, AnswersFromFirstMatch) {
    const ReadCase &C = GetParam();
    TTempDir Dir;
    WriteBytes(Dir / "room.ini", ReadFixture);
    TIniFile Ini(Dir / "room.ini");
    EXPECT_EQ(Ini.ReadString(C.Section, C.Ident, "dflt"), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Fixture, Reading, testing::Values(
    ReadCase{"Raeume", "Namen", "r101"},
    ReadCase{"RAEUME", "NAMEN", "r101"},
    ReadCase{"Raeume", "Anzahl", "dflt"}, // only in the second section of that name
    ReadCase{"Raeume", "Leer", ""},
    ReadCase{"Raeume", "Quoted", "\"a b\""},
    ReadCase{" Padded ", "p", "1"},
    ReadCase{"Padded", "p", "dflt"},
    ReadCase{"; top", "k", "dflt"},
    ReadCase{"Raeume", "Missing", "dflt"},
    ReadCase{"Missing", "Namen", "dflt"},
    ReadCase{"", "", "dflt"}));

} // namespace
