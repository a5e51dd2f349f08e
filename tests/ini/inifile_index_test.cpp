// The store remembers the section it found last, which writes must keep true, and searches a
// section's lines for its keys. Every answer of ReadString must stay the one that a search of a
// plain copy of the model, item by item, gives: the first section and the first key of the name,
// letters "a".."z" folded, across keys added, values replaced, and lines that read back as
// something else.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What ReadString should answer, from a plain copy of the model searched item by item.
std::string Expected(TIniFileSectionList &Copy, const std::string &Section, const std::string &Ident) {
    TIniFileSection *Found = Copy.SectionByName(Section);
    const TIniFileKey *Key = Found ? Found->KeyList.KeyByName(Ident) : nullptr;
    return Key ? Key->Value : "<none>";
}

// Every name of the pools, read from the store and looked up in its copy; the first difference.
std::string FirstDifference(TIniFile &Ini, const std::vector<std::string> &Sections, const std::vector<std::string> &Idents) {
    TIniFileSectionList Copy = Ini.Sections();
    for (const std::string &Section : Sections)
        for (const std::string &Ident : Idents)
            if (const std::string Read = Ini.ReadString(Section, Ident, "<none>"), Want = Expected(Copy, Section, Ident);
                Read != Want)
                return Section + "/" + Ident + ": read " + testing::PrintToString(Read) + ", the model holds " +
                       testing::PrintToString(Want);
    return "";
}

// Sections of up to 40 keys, written in random order and case, moving from section to section;
// names that read back as a header or split at "=" and values that close a header change the
// model's shape under the section remembered. A read of another section between two writes moves
// what is remembered: the file must get the bytes of the same writes made with no read between.
TEST(KeyLookup, AnswersAsASearchOfTheModelDoes) {
    std::vector<std::string> Sections = {"S", "s", "T", "[a", ";c"};
    std::vector<std::string> Idents = {"a=b", " k1 ", "[a", ";k", "[x", ""};
    for (int N = 0; N < 40; ++N) {
        Idents.push_back("k" + std::to_string(N));
        Idents.push_back("K" + std::to_string(N));
    }
    const std::vector<std::string> Values = {"1", "v]", "", " w ", "a]", "x=y"};
    // Loaded lines whose names take care to read: a nameless entry before a line that begins with
    // "=", a comment with "=", blanks around names, CR line ends.
    const std::string Befores[] = {"", "[S]\nk1=a\nK1=b\n[s]\nk1=c\n[T]\nk2=d\n", "[T]\n[S]\nk0=0\n[S]\nk3=3\n",
                                   "[S]\r\nk1\r\n=x\r\n;k2=c\r\n k2 \t= v \r\nk3 =\rK3=y\n[T]\nk4\n"};
    std::mt19937 Random(20261217);
    const auto Pick = [&](const std::vector<std::string> &From) { return From[Random() % From.size()]; };
    TTempDir Dir;
    for (int Case = 0; Case < 60; ++Case) {
        const std::string Path = Dir / std::to_string(Case);
        WriteBytes(Path, Befores[Case % std::size(Befores)]);
        const std::string Unread = Path + ".unread";
        WriteBytes(Unread, Befores[Case % std::size(Befores)]);
        TIniFile Ini(Path), Plain(Unread);
        Ini.SetCacheUpdates(true);
        Plain.SetCacheUpdates(true);
        std::string Difference = FirstDifference(Ini, Sections, Idents);
        for (int Write = 0; Write < 120 && Difference.empty(); ++Write) {
            // Mostly one section at a time, as a save writes them.
            const std::string Section = Random() % 8 == 0 ? Pick(Sections) : Sections[Case % 3];
            const std::string Ident = Pick(Idents), Value = Random() % 6 == 0 ? Pick(Values) : std::to_string(Write);
            Ini.WriteString(Section, Ident, Value);
            Plain.WriteString(Section, Ident, Value);
            Ini.ReadString(Pick(Sections), Pick(Idents), "");
            if (Write % 10 == 9)
                Difference = FirstDifference(Ini, Sections, Idents);
        }
        ASSERT_EQ(Difference, "") << "case " << Case << " before the rewrite";
        Ini.UpdateFile();
        Plain.UpdateFile();
        ASSERT_EQ(ReadBytes(Path), ReadBytes(Unread)) << "case " << Case << ": the reads between the writes changed the file";
        ASSERT_EQ(FirstDifference(Ini, Sections, Idents), "") << "case " << Case << " after the rewrite";
        TIniFile Reloaded(Path);
        ASSERT_EQ(FirstDifference(Reloaded, Sections, Idents), "") << "case " << Case << " loaded again";
    }
}

// A write whose line reads back as a header adds a section, and a section named like a comment
// reads back into the one before it: both move the sections after them. A read between two writes
// that remembered one of those must not send the second write to its old place.
TEST(KeyLookup, AReadBetweenWritesFindsTheSectionMoved) {
    struct TWriteCall {
        std::string Section, Ident, Value;
    };
    struct TCase {
        const char *File;
        TWriteCall First;
        const char *Read;
        TWriteCall Second;
        const char *Written;
    };
    const TCase Cases[] = {
        {"[A]\n[B]\n", {"A", "[h", "x]"}, "B", {"B", "k", "1"}, "[A]\n\n[h=x]\n\n[B]\nk=1\n"},
        {"[A]\n[;x]\n[B]\n", {"A", "k", "1"}, "B", {"B", "j", "2"}, "[A]\nk=1\n;x\n\n[B]\nj=2\n"},
    };
    TTempDir Dir;
    for (const TCase &C : Cases) {
        const std::string Path = Dir / "screens.lay";
        WriteBytes(Path, C.File);
        TIniFile Ini(Path);
        Ini.SetCacheUpdates(true);
        Ini.WriteString(C.First.Section, C.First.Ident, C.First.Value);
        Ini.ReadString(C.Read, "none", "");
        Ini.WriteString(C.Second.Section, C.Second.Ident, C.Second.Value);
        Ini.UpdateFile();
        EXPECT_EQ(ReadBytes(Path), C.Written) << "from " << testing::PrintToString(std::string(C.File));
    }
}

// A section of tens of thousands of entries, with a second key of the name of its first.
TEST(KeyLookup, AVeryLargeSection) {
    std::string Text = "[Big]\n";
    for (int N = 0; N < 70000; ++N)
        Text += "k" + std::to_string(N) + "=" + std::to_string(N) + "\n";
    Text += "K0=second\n[After]\nx=1\n";
    TTempDir Dir;
    WriteBytes(Dir / "big.lay", Text);
    TIniFile Ini(Dir / "big.lay");
    Ini.SetCacheUpdates(true);
    EXPECT_EQ(Ini.ReadString("big", "K0", ""), "0");
    EXPECT_EQ(Ini.ReadString("BIG", "k69999", ""), "69999");
    EXPECT_EQ(Ini.ReadString("Big", "k70000", "<none>"), "<none>");
    Ini.WriteString("Big", "k5", "five");
    Ini.WriteString("Big", "new", "n");
    Ini.WriteString("After", "y", "2");
    EXPECT_EQ(Ini.ReadString("Big", "K5", ""), "five");
    EXPECT_EQ(Ini.ReadString("Big", "NEW", ""), "n");
    EXPECT_EQ(Ini.ReadString("after", "x", ""), "1");
    Ini.UpdateFile();
    TIniFile Reloaded(Dir / "big.lay");
    EXPECT_EQ(Reloaded.ReadString("Big", "k0", ""), "0");
    EXPECT_EQ(Reloaded.ReadString("Big", "k5", ""), "five");
    EXPECT_EQ(Reloaded.ReadString("Big", "new", ""), "n");
    EXPECT_EQ(Reloaded.ReadString("After", "Y", ""), "2");
}

} // namespace
