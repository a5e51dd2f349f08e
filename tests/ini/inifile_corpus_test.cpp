// Real-world INI files: after one write the file reloads into exactly the model the rewrite
// rebuilt, every value that could be found is still found, and a second rewrite changes no byte.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> Names;
    for (const auto &Entry : std::filesystem::directory_iterator(ROOMLAYOUT_INI_CORPUS))
        if (Entry.path().filename() != "SOURCES.md")
            Names.push_back(Entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string TestName(const testing::TestParamInfo<std::string> &Info) {
    std::string Name = Info.param;
    // googletest takes only letters, digits and underscores in these names, so "my-app.ini"
    // becomes "my_app_ini". Two files whose names differ only in other characters would clash.
    std::replace_if(Name.begin(), Name.end(), [](unsigned char C) { return !std::isalnum(C); }, '_');
    return Name;
}

class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, RewriteReloadsAsRebuiltAndIsStable) {
    TTempDir Dir;
    const std::string Path = Dir / GetParam();
    const std::string Original = ReadBytes(std::string(ROOMLAYOUT_INI_CORPUS) + "/" + GetParam());
    WriteBytes(Path, Original);

    TIniFile First(Path);
    std::vector<std::tuple<std::string, std::string, std::string>> Found;
    // Values are looked up by name instead of being copied from the entries, so for a repeated
    // name the test expects what a lookup gives. An entry that no lookup reaches yields the
    // default and is left out.
    for (const TIniFileSection &Section : First.Sections())
        for (const TIniFileKey &Key : Section.KeyList)
            if (std::string Value = First.ReadString(Section.Name, Key.Ident, "\x01none"); Value != "\x01none")
                Found.emplace_back(Section.Name, Key.Ident, Value);

    // The probe section is expected to be new and so to land at the very end of the file, which
    // the check of the last line relies on.
    First.WriteString("RoomlayoutProbe", "Key", "Value");
    const std::string Rewritten = ReadBytes(Path);
    EXPECT_EQ(Rewritten.starts_with("\xEF\xBB\xBF"), Original.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(Rewritten.find('\r'), std::string::npos);
    EXPECT_TRUE(Rewritten.ends_with("\nKey=Value\n"));

    // Second knows only the bytes on disk, while First holds the model it rebuilt while writing;
    // comparing them shows that nothing changes on the way through the file.
    TIniFile Second(Path);
    EXPECT_EQ(ModelOf(Second), ModelOf(First));
    for (const auto &[Section, Ident, Value] : Found)
        EXPECT_EQ(Second.ReadString(Section, Ident, "\x01none"), Value) << Section << "/" << Ident;
    EXPECT_EQ(Second.ReadString("RoomlayoutProbe", "Key", ""), "Value");

    // Writing the value already there leaves the model as it is, so a byte that differs could come
    // only from the rewriting itself.
    Second.WriteString("RoomlayoutProbe", "Key", "Value");
    EXPECT_EQ(ReadBytes(Path), Rewritten);
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(CorpusFiles()), TestName);

} // namespace
