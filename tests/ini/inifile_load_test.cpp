// Reading files into the model, and the exact text each model is written back as.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// Each case runs one file image through the store in both directions: the bytes are written to a
// scratch file, loaded and compared as a model, then written back by UpdateFile and compared byte
// for byte. Keeping model and rewrite side by side shows which differences loading discards, such
// as padding, blank lines and CR line ends, and which text survives. A separate test covers a path
// with no file behind it, where reads must fall back to their defaults and leave the disk
// untouched.
struct LoadCase {
    const char *Label;
    // A std::string rather than a C string, because one case holds a NUL byte and needs its full
    // length kept.
    std::string Bytes;     // the file as found
    // Sections in file order, each with its name and its name/value entries. A line without "="
    // has an empty name and the text as value, while a comment has its text as name and an empty
    // value.
    TModel Model;          // the model loading gives
    // Differs from Bytes wherever loading normalises, so UpdateFile has to write even though no
    // value was changed.
    std::string Rewritten; // the file after UpdateFile
};

// GoogleTest finds this overload by argument type and shows the label for a failing case instead
// of a dump of the struct.
void PrintTo(const LoadCase &C, std::ostream *Out) { *Out << C.Label; }

class Loading : public testing::TestWithParam<LoadCase> {};

TEST_P(Loading, GivesModelAndRewrite) {
    const LoadCase &C = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    WriteBytes(Path, C.Bytes);

    TIniFile Ini(Path);
    // Compared before UpdateFile, so a mismatch here comes from loading alone.
    EXPECT_EQ(ModelOf(Ini), C.Model);
    Ini.UpdateFile();
    // The comparison includes line ends and separators: "[A]\rk=v\r[B]\rj=w" must come back with
    // LF only, one blank line between the sections and a final LF. After a leading comment section
    // no blank line is expected.
    EXPECT_EQ(ReadBytes(Path), C.Rewritten);
}

INSTANTIATE_TEST_SUITE_P(Lines, Loading, testing::Values(
    LoadCase{"empty file", "", {}, ""},
    LoadCase{"only blank lines", " \n\t\r\n\r", {}, ""},
    LoadCase{"padded key", "[S]\n  Key  =  Value  \n", {{"S", {{"Key", "Value"}}}}, "[S]\nKey=Value\n"},
    LoadCase{"tab-padded key", "[S]\n\tKey\t=\tValue\t\n", {{"S", {{"Key", "Value"}}}}, "[S]\nKey=Value\n"},
    LoadCase{"bytes 00..20 trimmed, DEL and A0 kept", "\x01[S]\x1f\n\x7fK\xa0 = \x00v\x7f\n"s,
             {{"S", {{"\x7fK\xa0", "v\x7f"}}}}, "[S]\n\x7fK\xa0=v\x7f\n"},
    LoadCase{"header not trimmed inside", "[ A ]\nk=v\n[A]\nk=w\n",
             {{" A ", {{"k", "v"}}}, {"A", {{"k", "w"}}}}, "[ A ]\nk=v\n\n[A]\nk=w\n"},
    LoadCase{"empty header", "[]\nk=v\n", {{"", {{"k", "v"}}}}, "[]\nk=v\n"},
    LoadCase{"header with a note is an entry", "[A]\n[B] ;note\nk=v\n",
             {{"A", {{"", "[B] ;note"}, {"k", "v"}}}}, "[A]\n=[B] ;note\nk=v\n"},
    LoadCase{"lines before any section dropped", "[B] ;note\nk=v\ngarbage\n[A]\nx=1\n",
             {{"A", {{"x", "1"}}}}, "[A]\nx=1\n"},
    LoadCase{"line without =", "[S]\ngarbage\n", {{"S", {{"", "garbage"}}}}, "[S]\n=garbage\n"},
    LoadCase{"nameless and empty parts", "[S]\n  =  v\nk=\n=\n",
             {{"S", {{"", "v"}, {"k", ""}, {"", ""}}}}, "[S]\n=v\nk=\n=\n"},
    LoadCase{"split at the first =", "[S]\na = b = c\n", {{"S", {{"a", "b = c"}}}}, "[S]\na=b = c\n"},
    LoadCase{"comment inside a section", "[S]\n  ; note = x  \nk=v\n",
             {{"S", {{"; note = x", ""}, {"k", "v"}}}}, "[S]\n; note = x\nk=v\n"},
    LoadCase{"leading comments form a comment section", "; one\n;two\nk=v\n[A]\nx=1\n[B]\n",
             {{"; one", {{";two", ""}, {"k", "v"}}}, {"A", {{"x", "1"}}}, {"B", {}}},
             "; one\n;two\nk=v\n[A]\nx=1\n\n[B]\n"},
    LoadCase{"lines before the leading comment dropped", "junk\nk=v\n; c\n[A]\n",
             {{"; c", {}}, {"A", {}}}, "; c\n[A]\n"},
    LoadCase{"hash lines are no comments", "[S]\n# x = 1\n#y\n",
             {{"S", {{"# x", "1"}, {"", "#y"}}}}, "[S]\n# x=1\n=#y\n"},
    LoadCase{"BOM kept", "\xEF\xBB\xBF[A]\nk=v\n", {{"A", {{"k", "v"}}}}, "\xEF\xBB\xBF[A]\nk=v\n"},
    LoadCase{"BOM before a comment", "\xEF\xBB\xBF; c\n[A]\n", {{"; c", {}}, {"A", {}}},
             "\xEF\xBB\xBF; c\n[A]\n"},
    LoadCase{"BOM on an empty first line", "\xEF\xBB\xBF\r\n[A]\n", {{"A", {}}}, "\xEF\xBB\xBF[A]\n"},
    LoadCase{"BOM alone: no lines, nothing written", "\xEF\xBB\xBF", {}, ""},
    LoadCase{"BOM bytes after the first line are plain bytes", "[A]\n\xEF\xBB\xBFk=v\n",
             {{"A", {{"\xEF\xBB\xBFk", "v"}}}}, "[A]\n\xEF\xBB\xBFk=v\n"},
    LoadCase{"CR LF", "[A]\r\nk=v\r\n\r\n[B]\r\nj=w\r\n", {{"A", {{"k", "v"}}}, {"B", {{"j", "w"}}}},
             "[A]\nk=v\n\n[B]\nj=w\n"},
    LoadCase{"CR alone", "[A]\rk=v\r[B]\rj=w", {{"A", {{"k", "v"}}}, {"B", {{"j", "w"}}}},
             "[A]\nk=v\n\n[B]\nj=w\n"},
    LoadCase{"no line end at the end", "[A]\nk=v", {{"A", {{"k", "v"}}}}, "[A]\nk=v\n"},
    LoadCase{"duplicates kept in place", "[A]\nk=1\nK=2\n[a]\nk=3\n",
             {{"A", {{"k", "1"}, {"K", "2"}}}, {"a", {{"k", "3"}}}}, "[A]\nk=1\nK=2\n\n[a]\nk=3\n"},
    LoadCase{"blank lines collapse", "\n\n[A]\n\n\nk=v\n\n\n\n[B]\n\n", {{"A", {{"k", "v"}}}, {"B", {}}},
             "[A]\nk=v\n\n[B]\n"},
    LoadCase{"quotes and backslashes stay", "[A]\nq=\"v\"\nb=C:\\dir\\\nn=1\n",
             {{"A", {{"q", "\"v\""}, {"b", "C:\\dir\\"}, {"n", "1"}}}}, "[A]\nq=\"v\"\nb=C:\\dir\\\nn=1\n"},
    // A section name beginning with ";" is written as a bare line, as a comment is.
    LoadCase{"header naming a comment", "[A]\nk=v\n[;x]\nj=w\n",
             {{"A", {{"k", "v"}}}, {";x", {{"j", "w"}}}}, "[A]\nk=v\n\n;x\nj=w\n"}));

TEST(LoadingMissingFile, GivesEmptyStoreAndCreatesNothing) {
    TTempDir Dir;
    // The directory "sub" is absent too, so loading has to cope with a missing parent as well as a
    // missing file.
    const std::string Path = Dir / "sub/room.ini";
    TIniFile Ini(Path);
    EXPECT_TRUE(Ini.Sections().empty());
    EXPECT_EQ(Ini.ReadString("Raeume", "Namen", "none"), "none");
    // A negative default shows that the caller's number comes back unchanged, sign included.
    EXPECT_EQ(Ini.ReadInteger("Raeume", "Anzahl", -3), -3);
    // An empty listing proves that neither the file nor "sub" was made by loading or reading.
    EXPECT_TRUE(Listing(Dir.Path()).empty());
}

} // namespace
