// Writing: where writes land, the exact bytes of the rewritten file, and what reads give afterwards.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// One shape serves both directions: in Writes, Value is what gets stored; in Reads, it is the
// answer expected, so "dflt" there means that nothing was found.
struct Triple {
    std::string Section, Ident, Value;
};

struct WriteCase {
    const char *Label;
    std::optional<std::string> Before; // the file as found; nothing: no file
    std::vector<Triple> Writes;        // WriteString calls, in order
    std::string After;                 // the file afterwards
    std::vector<Triple> Reads;         // ReadString with default "dflt" on the same store, and its answer
};

// GoogleTest finds this overload through the namespace of WriteCase, so the two must stay
// together; a failure then names the case by its Label.
void PrintTo(const WriteCase &C, std::ostream *Out) { *Out << C.Label; }

class Writing : public testing::TestWithParam<WriteCase> {};

TEST_P(Writing, GivesFileAndReads) {
    const WriteCase &C = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    // Nothing in Before leaves the directory empty, while an empty string would create an empty
    // file.
    if (C.Before)
        WriteBytes(Path, *C.Before);

    // One store takes all the writes with caching left off, so a case with several writes rewrites
    // the file several times, and a later rewrite may depend on what an earlier one left.
    TIniFile Ini(Path);
    for (const Triple &W : C.Writes)
        Ini.WriteString(W.Section, W.Ident, W.Value);
    // The bytes are compared before the first read, so they show what the writes alone did.
    EXPECT_EQ(ReadBytes(Path), C.After);
    for (const Triple &R : C.Reads)
        EXPECT_EQ(Ini.ReadString(R.Section, R.Ident, "dflt"), R.Value) << R.Section << "/" << R.Ident;
    // The rewrite goes through a second file, which must be gone by now; the exact comparison also
    // catches any other leftover.
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"screens.lay"}) << "left files behind";
}

// The expected files share one layout: LF line ends and one empty line before each further
// section. Names match without regard to case and the first match wins: writing a/K = 9 to "[A]
// k=1 k=2 [a] k=3" changes only k=1, and the second section stays as it was. A line is split at
// its first "=", so Ident "a=b" with value "v" is written as "a=b=v" and read back as Ident "a"
// with value "b=v".
INSTANTIATE_TEST_SUITE_P(Sequences, Writing, testing::Values(
    WriteCase{"first write creates the file", std::nullopt, {{"Raeume", "Anzahl", "1"}},
              "[Raeume]\nAnzahl=1\n", {{"raeume", "anzahl", "1"}}},
    WriteCase{"a room save", std::nullopt,
              {{"Raeume", "Anzahl", "1"}, {"Raeume", "Namen", "r101"}, {"r101", "Anzahl", "2"},
               {"r101", "Client1", "PC,10,10"}, {"r101", "Client2", "PC,138,20"}},
              "[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=2\nClient1=PC,10,10\nClient2=PC,138,20\n",
              {{"r101", "Client2", "PC,138,20"}}},
    WriteCase{"replacing keeps the stored Ident and its place", "[raeume]\nAnzahl=1\nNamen=x\n",
              {{"Raeume", "ANZAHL", "2"}}, "[raeume]\nAnzahl=2\nNamen=x\n", {{"Raeume", "Anzahl", "2"}}},
    WriteCase{"a new key goes to the end of its section", "[A]\nx=1\n[B]\ny=2\n", {{"a", "z", "3"}},
              "[A]\nx=1\nz=3\n\n[B]\ny=2\n", {}},
    WriteCase{"a new section goes to the end, named byte for byte", "[A]\nx=1\n", {{" New ", "k", "v"}},
              "[A]\nx=1\n\n[ New ]\nk=v\n", {{" New ", "k", "v"}, {"New", "k", "dflt"}}},
    WriteCase{"the first of duplicates is replaced", "[A]\nk=1\nk=2\n[a]\nk=3\n", {{"a", "K", "9"}},
              "[A]\nk=9\nk=2\n\n[a]\nk=3\n", {}},
    WriteCase{"blanks around a value are trimmed by the rebuild", std::nullopt, {{"S", "K", " x "}},
              "[S]\nK= x \n", {{"S", "K", "x"}}},
    WriteCase{"blanks around an Ident too", std::nullopt, {{"S", " K ", "v"}}, "[S]\n K =v\n",
              {{"S", "K", "v"}, {"S", " K ", "dflt"}}},
    WriteCase{"an empty Section or Ident stores nothing but rewrites", "[A]\r\nk=v\r\n\r\n",
              {{"", "k", "v"}, {"A", "", "v"}}, "[A]\nk=v\n", {}},
    WriteCase{"an empty value", std::nullopt, {{"S", "K", ""}}, "[S]\nK=\n", {{"S", "K", ""}}},
    WriteCase{"an Ident holding =", std::nullopt, {{"S", "a=b", "v"}}, "[S]\na=b=v\n",
              {{"S", "a", "b=v"}, {"S", "a=b", "dflt"}}},
    WriteCase{"a comment Ident is written without its value", "[S]\nk=v\n", {{"S", ";k", "v"}, {"S", ";k", "w"}},
              "[S]\nk=v\n;k\n;k\n", {{"S", ";k", "dflt"}}},
    WriteCase{"a comment-named section is never found", std::nullopt, {{";x", "k", "v"}, {";x", "k", "v"}},
              ";x\nk=v\n;x\nk=v\n", {{";x", "k", "dflt"}}},
    WriteCase{"entries under a comment name join the section before", "[A]\nx=1\n", {{";s", "k", "v"}},
              "[A]\nx=1\n\n;s\nk=v\n", {{"A", "k", "v"}}},
    WriteCase{"no empty line after a comment section", "; c\n[A]\n", {{"B", "k", "v"}},
              "; c\n[A]\n\n[B]\nk=v\n", {}},
    // The first rewrite writes the "[;b]" section bare, which reads back as a comment of [A]; the
    // padded entry written with it reads back trimmed, and the next rewrite writes it so.
    WriteCase{"a rewrite after a comment-named header writes what it read back", "[A]\n[;b]\n[S]\n",
              {{"S", " a ", " v "}, {"S", "b", "1"}}, "[A]\n;b\n\n[S]\na=v\nb=1\n", {{"S", "a", "v"}}},
    WriteCase{"a value that makes a comment-named header is written bare by the next rewrite", "[S]\n",
              {{"S", "[;x", "y]"}, {"S", "b", "1"}}, "[S]\nb=1\n\n;x=y\n", {{"S", "b", "1"}}},
    WriteCase{"lines without = are written as nameless", "[A]\ngarbage\n", {{"A", "k", "v"}},
              "[A]\n=garbage\nk=v\n", {}},
    WriteCase{"lines before any section are lost", "junk=1\n[A]\n", {{"A", "k", "v"}}, "[A]\nk=v\n", {}},
    WriteCase{"BOM kept", "\xEF\xBB\xBF[A]\nk=v\n", {{"A", "k", "w"}}, "\xEF\xBB\xBF[A]\nk=w\n", {}},
    WriteCase{"BOM kept through an empty rewrite", "\xEF\xBB\xBF", {{"", "", ""}, {"A", "k", "v"}},
              "\xEF\xBB\xBF[A]\nk=v\n", {}}));

// A line break goes into the file raw, so the file holds two lines where the store holds one
// value. The two views part until a new store parses the file.
TEST(WritingLineBreak, ValueStaysWholeUntilReloaded) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    TIniFile Ini(Path);
    Ini.WriteString("S", "K", "1\n2");
    EXPECT_EQ(ReadBytes(Path), "[S]\nK=1\n2\n");
    EXPECT_EQ(Ini.ReadString("S", "K", "dflt"), "1\n2");
    // The second rewrite composes K from the value in memory. Had the store parsed its own file in
    // between, the bare line "2" would have come out as "=2".
    Ini.WriteString("S", "J", "x");
    EXPECT_EQ(ReadBytes(Path), "[S]\nK=1\n2\nJ=x\n");

    TIniFile Reloaded(Path);
    // Only now is "2" a line of its own: without "=" it loads as an entry with an empty Ident, in
    // its place between K and J.
    EXPECT_EQ(ModelOf(Reloaded), (TModel{{"S", {{"K", "1"}, {"", "2"}, {"J", "x"}}}}));
}

TEST(WritingDirectories, MissingOnesAreCreated) {
    TTempDir Dir;
    // None of a, b and c exists yet. The doubled slash counts as one, so the check below finds the
    // same file under the plain path.
    const std::string Path = Dir / "a/b//c/room.ini";
    TIniFile Ini(Path);
    Ini.WriteString("S", "K", "v");
    EXPECT_EQ(ReadBytes(Dir / "a/b/c/room.ini"), "[S]\nK=v\n");
}

struct IntegerCase {
    std::string Stored; // the value in the file
    int32_t Expected;   // ReadInteger with default 77
};

// PrintToString quotes the text, so the empty value stays visible in a failure.
void PrintTo(const IntegerCase &C, std::ostream *Out) { *Out << testing::PrintToString(C.Stored); }

class ReadingIntegers : public testing::TestWithParam<IntegerCase> {};

TEST_P(ReadingIntegers, FollowTheIntegerRule) {
    TTempDir Dir;
    WriteBytes(Dir / "room.ini", "[S]\nk=" + GetParam().Stored + "\n");
    TIniFile Ini(Dir / "room.ini");
    EXPECT_EQ(Ini.ReadInteger("S", "k", 77), GetParam().Expected);
}

// "$" and "0x" both mark hexadecimal: "$10" is 16. Numbers past 32 bits keep their low 32 bits:
// 4294967296 is 2^32 and gives 0, 2147483648 is 2^31 and gives INT32_MIN. A trailing letter,
// quotes or an empty value give the default; 77 is no case's converted number, so the two cannot
// be confused.
INSTANTIATE_TEST_SUITE_P(Values, ReadingIntegers, testing::Values(
    IntegerCase{"40", 40}, IntegerCase{"-1", -1}, IntegerCase{"$10", 16}, IntegerCase{"0x1F", 31},
    IntegerCase{"4294967296", 0}, IntegerCase{"2147483648", INT32_MIN}, IntegerCase{"12a", 77},
    IntegerCase{"\"5\"", 77}, IntegerCase{"", 77}));

// A missing file is no error for the constructor or the read, and a negative default comes back
// unchanged.
TEST(ReadingIntegersMissing, GiveDefault) {
    TTempDir Dir;
    TIniFile Ini(Dir / "room.ini");
    EXPECT_EQ(Ini.ReadInteger("S", "k", -9), -9);
}

class WritingIntegers : public testing::TestWithParam<int32_t> {};

TEST_P(WritingIntegers, WriteDecimalAndReadBack) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", GetParam());
    EXPECT_EQ(ReadBytes(Path), "[S]\nk=" + std::to_string(GetParam()) + "\n");
    // A fresh store has to parse the file, so the number comes from the written bytes and not from
    // the memory of Ini.
    EXPECT_EQ(TIniFile(Path).ReadInteger("S", "k", 77), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, WritingIntegers, testing::Values(-5, 0, 40, INT32_MIN, INT32_MAX));

// The rewrite goes through a new file, which must take the old file's permission bits, also
// those that the umask would take away.
struct ModeCase {
    // Mode is given to the old file beforehand; Umask is in force only during the write.
    mode_t Mode, Umask;
};

// std::oct stays set on the stream, so Umask is printed in octal too.
void PrintTo(const ModeCase &C, std::ostream *Out) { *Out << std::oct << C.Mode << " under umask " << C.Umask; }

class OldFileMode : public testing::TestWithParam<ModeCase> {};

TEST_P(OldFileMode, Stays) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    WriteBytes(Path, "[S]\n");
    // chmod ignores the umask, so the file has exactly Mode, whatever umask the test was started
    // under.
    ASSERT_EQ(::chmod(Path.c_str(), GetParam().Mode), 0);
    // The umask belongs to the whole process. It is put back before the first assertion that could
    // leave the test, or later tests would create their files under it.
    const mode_t Saved = ::umask(GetParam().Umask);
    TIniFile(Path).WriteString("S", "K", "v");
    ::umask(Saved);
    struct stat Status {};
    ASSERT_EQ(::stat(Path.c_str(), &Status), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(Status.st_mode & 07777, GetParam().Mode);
    EXPECT_EQ(ReadBytes(Path), "[S]\nK=v\n");
}

// A file newly created with 0666 would end as 0644 in the second case and 0600 in the third, both
// too narrow; in the last, under umask 0, it would stay 0666, wider than the old 0600.
INSTANTIATE_TEST_SUITE_P(Modes, OldFileMode, testing::Values(
    ModeCase{0640, 022}, ModeCase{0666, 022}, ModeCase{0604, 077}, ModeCase{0600, 0}));

TEST(WritingFileProperties, NewFileGets0666LessUmask) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    const mode_t Saved = ::umask(027);
    TIniFile(Path).WriteString("S", "K", "v");
    ::umask(Saved);
    struct stat Status {};
    ASSERT_EQ(::stat(Path.c_str(), &Status), 0);
    // 0666 without the bits of 027 is 0640: the group loses write, others lose everything.
    EXPECT_EQ(Status.st_mode & 07777, 0640u);
}

} // namespace

namespace {

TEST(CachedUpdates, WritesReachTheFileTogetherWithUpdateFile) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    WriteBytes(Path, "[A]\nk=v\n");
    TIniFile Ini(Path);
    // From here on writes change only the store: the file keeps its old bytes, while a read
    // through the same store already gives the new value.
    Ini.SetCacheUpdates(true);
    Ini.WriteString("A", "k", "w");
    Ini.WriteString("B", "j", "x");
    EXPECT_EQ(ReadBytes(Path), "[A]\nk=v\n");
    EXPECT_EQ(Ini.ReadString("A", "k", ""), "w");
    Ini.UpdateFile();
    EXPECT_EQ(ReadBytes(Path), "[A]\nk=w\n\n[B]\nj=x\n");
    // With caching off again, the next write reaches the file without a call of UpdateFile.
    Ini.SetCacheUpdates(false);
    Ini.WriteString("B", "j", "y");
    EXPECT_EQ(ReadBytes(Path), "[A]\nk=w\n\n[B]\nj=y\n");
}

} // namespace
