// A save collects its writes and rewrites the file once; the file must then hold exactly the bytes
// that one rewrite per write would have left, whatever the room name and the file held before.
// Each case runs the same writes both ways, on two copies of the same earlier file.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct TWriteCall {
    std::string Section, Ident, Value;
};

// The bytes of the file after the writes, made one rewrite each or collected into one.
std::string Written(const TTempDir &Dir, const std::string &Name, const std::optional<std::string> &Before,
                    const std::vector<TWriteCall> &Writes, bool Cached) {
    const std::string Path = Dir / Name;
    if (Before)
        WriteBytes(Path, *Before);
    TIniFile Ini(Path);
    Ini.SetCacheUpdates(Cached);
    for (const TWriteCall &W : Writes)
        Ini.WriteString(W.Section, W.Ident, W.Value);
    if (Cached)
        Ini.UpdateFile();
    return ReadBytes(Path);
}

// The writes of a room's save: the room list, the count, one record per tile.
std::vector<TWriteCall> SaveOf(const std::string &Room, int Tiles) {
    std::vector<TWriteCall> Writes{{"Raeume", "Anzahl", "1"}, {"Raeume", "Namen", Room}, {Room, "Anzahl", std::to_string(Tiles)}};
    for (int N = 1; N <= Tiles; ++N)
        Writes.push_back({Room, "Client" + std::to_string(N), "PC," + std::to_string(10 + 128 * (N - 1)) + "," + std::to_string(10 * N)});
    return Writes;
}

const std::optional<std::string> EarlierFiles[] = {
    std::nullopt,
    ""s,
    "[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=2\nClient1=PC,10,10\nClient2=PC,138,20\n"s,
    "\xEF\xBB\xBF; layout\r\n[Raeume]\r\n  Namen = old  \r\n[old]\r\nClient1=PC,1,1\r\n[tail]\r\nx=1\r\n"s,
    "; only a comment\nname=value\n"s,
    "[A]\n[;hidden]\nk=1\n[Raeume]\nNamen=x\n[B]\nz\n"s,
    "[;first]\nk=1\n[Raeume]\n"s,
    "[r101]\n[x\n=1\n;c\n[Raeume]\n[;r]\nAnzahl=9\n"s,
    "garbage before\n[ r101]\nAnzahl=1\n[raeume]\nNamen=\n"s,
};

const std::string RoomNames[] = {
    "r101", " r101", "r101 ", ";r", " ;r", "[x]", "[x", "x]", "a=b", "=b", "", "  ", "raeume", "RAEUME",
    std::string(300, 'L'), "\xFF\xFE\x80 r", "r\nq", "r\r", "a\0b"s, ";",
};

class CachedSave : public testing::TestWithParam<std::optional<std::string>> {};

TEST_P(CachedSave, LeavesTheBytesOfOneRewritePerWrite) {
    TTempDir Dir;
    int Case = 0;
    for (const std::string &Room : RoomNames) {
        for (const int Tiles : {0, 2}) {
            const std::vector<TWriteCall> Writes = SaveOf(Room, Tiles);
            const std::string Name = std::to_string(Case++);
            EXPECT_EQ(Written(Dir, Name + ".cached", GetParam(), Writes, true),
                      Written(Dir, Name + ".each", GetParam(), Writes, false))
                << "room " << testing::PrintToString(Room) << " with " << Tiles << " tiles";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EarlierFiles, CachedSave, testing::ValuesIn(EarlierFiles));

// Keys and values that turn into something else when their line is read back: a header, a comment,
// a nameless entry, a split at "=", trimmed blanks.
TEST(CachedWrites, EntriesWhoseLinesReadBackOtherwise) {
    const std::vector<std::vector<TWriteCall>> Sequences = {
        {{"S", "[x", "y]"}, {"S", "after", "1"}, {"x=y", "k", "2"}},
        {{"S", "k", "1"}, {"S", "[k", "v]"}, {"S", "k", "2"}, {"S", "tail", "3"}},
        {{";c", "k", "1"}, {";c", "k", "2"}, {"S", "k", "3"}},
        {{"S", ";k", "1"}, {"S", " ;k", "2"}, {"S", "  ", "3"}, {"S", "a=b", "4"}, {"S", "a", "5"}},
        {{"S", " k ", " v "}, {"S", "k", "w"}, {"S", "k", ""}},
        {{"S", "[;z", "]"}, {"S", "q", "1"}, {";z", "q", "2"}, {"S", "q", "3"}},
        {{"S", "k", "v\n[T]"}, {"T", "k", "1"}, {"S", "k", "2"}},
        {{"", "k", "1"}, {"S", "", "2"}, {"S", "k", "3"}},
        {{"S", " a ", " v "}, {"S", "b", "1"}},
        {{"S", "[;x", "y]"}, {"S", "b", "1"}, {"S", "c", "2"}},
    };
    const std::optional<std::string> Befores[] = {std::nullopt, "[S]\nk=0\n[T]\n"s, "[A]\n[;b]\n[S]\n"s};
    TTempDir Dir;
    int Case = 0;
    for (const auto &Before : Befores) {
        for (const auto &Writes : Sequences) {
            const std::string Name = std::to_string(Case++);
            EXPECT_EQ(Written(Dir, Name + ".cached", Before, Writes, true), Written(Dir, Name + ".each", Before, Writes, false))
                << "sequence " << Case - 1;
        }
    }
}

// Random earlier files and writes drawn from bytes that matter to the line syntax.
TEST(CachedWrites, RandomFilesAndWrites) {
    std::mt19937 Random(20261216);
    const auto Text = [&](size_t Longest) { return RandomText(Random, "[];= \t\r\nabAB\xEF\xBB\xBF", Longest); };
    const auto Name = [&] {
        // Mostly names that exist or will, so that writes meet earlier ones.
        static const std::string Names[] = {"a", "A", "b", "[a", ";a", " a", "a]"};
        return Random() % 4 == 0 ? Text(3) : Names[Random() % std::size(Names)];
    };
    TTempDir Dir;
    for (int Case = 0; Case < 150; ++Case) {
        const std::string Before = Text(60);
        std::vector<TWriteCall> Writes(1 + Random() % 5);
        for (TWriteCall &W : Writes)
            W = {Name(), Name(), Text(4)};
        const std::string Label = std::to_string(Case);
        const std::string Cached = Written(Dir, Label + ".cached", Before, Writes, true);
        const std::string Each = Written(Dir, Label + ".each", Before, Writes, false);
        if (Cached != Each) {
            std::string Calls;
            for (const TWriteCall &W : Writes)
                Calls += testing::PrintToString(W.Section) + "/" + testing::PrintToString(W.Ident) + "=" +
                         testing::PrintToString(W.Value) + " ";
            ADD_FAILURE() << "file " << testing::PrintToString(Before) << ", writes " << Calls << "\ncached: "
                          << testing::PrintToString(Cached) << "\neach:   " << testing::PrintToString(Each);
        }
    }
}

} // namespace
