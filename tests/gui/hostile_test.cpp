// Hostile layout files, made here and loaded through BT_Load into a shown window: extreme and
// wrapping coordinates, extreme counts, NUL bytes, thousands of rooms, and hundreds of damaged and
// random files. Each load gives the tiles the file defines or one of the two record errors; the
// panel shows exactly the tiles that lie on it; and the window stays usable. (The real program with
// files of tens of megabytes: tests/e2e/test_hostile.py.)
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {


// A layout file: the room R with these records under it.
std::string Layout(const std::string &Count, const std::vector<std::string> &Records) {
    std::string Text = "[Raeume]\nAnzahl=1\nNamen=R\n\n[R]\nAnzahl=" + Count + "\n";
    for (size_t N = 0; N < Records.size(); ++N)
        Text += "Client" + std::to_string(N + 1) + "=" + Records[N] + "\n";
    return Text;
}

// The window shown, in a directory of its own.
class HostileLayoutTest : public FormTest {
protected:

    // Writes the file and presses BT_Load; the message of the error it raised, if any.
    std::optional<std::string> Load(const std::string &Bytes) {
        std::ofstream("screens.lay", std::ios::binary | std::ios::trunc) << Bytes;
        try {
            Form->BT_LoadClick(&Form->BT_Load);
        } catch (const Exception &E) {
            return E.Message();
        }
        return std::nullopt;
    }

    Positions Tiles() { return TileTable(*Form); }

    // Every pixel of the panel is black exactly where a tile covers it.
    void ExpectPanelShows(const Positions &Tiles) {
        std::vector<bool> Covered(Panel1Width * Panel1Height);
        for (auto [L, T] : Tiles) {
            const int64_t X0 = std::max<int64_t>(L, 0), X1 = std::min<int64_t>(int64_t{L} + TileSize, Panel1Width);
            const int64_t Y0 = std::max<int64_t>(T, 0), Y1 = std::min<int64_t>(int64_t{T} + TileSize, Panel1Height);
            for (int64_t Y = Y0; Y < Y1; ++Y)
                for (int64_t X = X0; X < X1; ++X)
                    Covered[Y * Panel1Width + X] = true;
        }
        PanelPixels P(Form->Panel1);
        int Wrong = 0;
        for (int Y = 0; Y < Panel1Height; ++Y)
            for (int X = 0; X < Panel1Width; ++X)
                if ((P.At(X, Y) == Black) != Covered[Y * Panel1Width + X] && Wrong++ < 3)
                    ADD_FAILURE() << "pixel " << X << "," << Y << (Covered[Y * Panel1Width + X] ? " not black" : " black");
        EXPECT_EQ(Wrong, 0);
    }

    // BT_Create still makes its row of five.
    void ExpectUsable() {
        Form->Ed_Anz.SetText("5");
        ASSERT_NO_THROW(Form->BT_CreateClick(&Form->BT_Create));
        EXPECT_EQ(Tiles(), DiagonalRow(5));
    }

    ScratchDirectory Dir;
};

// X11 draws in 16-bit coordinates: a tile at 65546 would wrap to 10 if the program let it. The
// integer rule keeps the low 32 bits of a number, so 4294967306 is 10 and shows there.
TEST_F(HostileLayoutTest, ExtremeAndWrappingCoordinates) {
    const std::pair<std::string, std::pair<int32_t, int32_t>> Records[] = {
        {"PC,2147483647,2147483647", {INT32_MAX, INT32_MAX}},
        {"PC,-2147483648,-2147483648", {INT32_MIN, INT32_MIN}},
        {"PC,$7FFFFFFF,-$80000000", {INT32_MAX, INT32_MIN}},
        {"PC,2147483597,300", {INT32_MAX - 50, 300}},
        {"PC,-2147483600,300", {INT32_MIN + 48, 300}},
        {"PC,65546,10", {65546, 10}},
        {"PC,10,65546", {10, 65546}},
        {"PC,$1000A,$1000A", {65546, 65546}},
        {"PC,-65526,10", {-65526, 10}},
        {"PC,65836,300", {65836, 300}},
        {"PC,131082,20", {131082, 20}},
        {"PC,32767,32767", {32767, 32767}},
        {"PC,-32768,-32768", {-32768, -32768}},
        {"PC,744,10", {744, 10}},
        {"PC,10,608", {10, 608}},
        {"PC,-100,-100", {-100, -100}},
        {"PC,4294967306,40", {10, 40}},
        {"PC,-4294967000,300", {296, 300}},
        {"PC,643,507", {643, 507}},
        {"PC,-99,-99", {-99, -99}},
    };
    std::vector<std::string> Texts;
    Positions Expected;
    for (const auto &[Text, Position] : Records) {
        Texts.push_back(Text);
        Expected.push_back(Position);
    }
    EXPECT_EQ(Load(Layout(std::to_string(Texts.size()), Texts)), std::nullopt);
    EXPECT_EQ(Tiles(), Expected);
    ExpectPanelShows(Expected);
    ExpectUsable();
}

TEST_F(HostileLayoutTest, ExtremeCounts) {
    std::vector<std::string> Records;
    for (int N = 1; N <= 45; ++N)
        Records.push_back("PC," + std::to_string(N * 15) + "," + std::to_string(N * 12));
    const std::pair<std::string, int32_t> Cases[] = {
        {"-1", -1},
        {"2147483648", INT32_MIN}, // the low 32 bits
        {"4294967297", 1},
        {"4294967336", 40},
        {"-4294967295", 1},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"9223372036854775807", -1},
        {"9223372036854775808", 0}, // past the rule's limit: no integer
        {"99999999999999999999", 0},
        {"%101000", 40},
        {"41", 40},
        {"-0", 0},
        {std::string(300, '0') + "7", 0}, // over 255 bytes: no integer
    };
    for (const auto &[Count, Anz] : Cases) {
        SCOPED_TRACE("Anzahl=" + Count);
        EXPECT_EQ(Load(Layout(Count, Records)), std::nullopt);
        EXPECT_EQ(TForm1Probe::ANZ(*Form), Anz);
        const Positions Shown = Tiles();
        EXPECT_EQ(Shown.size(), static_cast<size_t>(std::max(std::min(Anz, 40), 0)));
        ExpectPanelShows(Shown);
    }
    ExpectUsable();
}

// Every byte up to 0x20 separates the items of a record, NUL among them; inside a quoted item a NUL
// ends the digits of a number. The INI store trims NUL around names and values, but a NUL inside a
// name makes another name.
TEST_F(HostileLayoutTest, NulBytes) {
    struct Case {
        std::string Bytes;
        std::optional<std::string> Error;
        Positions Loaded;
    };
    const std::string Head = "[Raeume]\nNamen=R\n[R]\nAnzahl=1\n";
    const Case Cases[] = {
        {Head + "Client1=PC,1\0" "2,30\n"s, std::nullopt, {{1, 2}}},
        {Head + "Client1=PC\0" "300\0" "40\n"s, std::nullopt, {{300, 40}}},
        {Head + "Client1=PC,\"4\0junk\",50\n"s, std::nullopt, {{4, 50}}},
        {Head + "Client1=PC,\"\0" "4\",50\n"s, "\"\0" "4\" is an invalid integer"s, {}},
        {Head + "Client1=\0PC,7,8\0\n"s, std::nullopt, {{7, 8}}},
        {Head + "Client1=PC,7\n"s + std::string(1000, '\0'), "List index (2) out of bounds", {}},
        {"[Raeume]\nNamen=R\0\n[R]\nAnzahl=1\nClient1=PC,5,6\n"s, std::nullopt, {{5, 6}}},
        {"[Raeume]\nNamen=R\n[R\0]\nAnzahl=1\nClient1=PC,5,6\n"s, std::nullopt, {}},
        {"[Raeume]\nNamen=R\n[R]\nAnzahl=2\0" "9\nClient1=PC,5,6\nClient2=PC,7,8\n"s, std::nullopt, {{5, 6}, {7, 8}}},
        {"[Raeume]\nNamen=R\n[R]\nAn\0zahl=1\nClient1=PC,5,6\n"s, std::nullopt, {}},
        {std::string(4096, '\0'), std::nullopt, {}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Bytes));
        EXPECT_EQ(Load(C.Bytes), C.Error);
        EXPECT_EQ(Tiles(), C.Loaded);
        ExpectPanelShows(C.Loaded);
    }
    ExpectUsable();
}

// 5000 rooms, the one named last among them, names that differ in case only, and "Raeume" at the
// end of the file: the first section of the name is the room.
TEST_F(HostileLayoutTest, ThousandsOfRooms) {
    std::string Text;
    for (int Room = 0; Room < 5000; ++Room) {
        Text += "[room" + std::to_string(Room) + "]\nAnzahl=40\n";
        for (int N = 1; N <= 40; ++N)
            Text += "Client" + std::to_string(N) + "=PC," + std::to_string((Room + N * 16) % 640) + "," +
                    std::to_string(N * 12) + "\n";
    }
    Text += "[ROOM4321]\nAnzahl=1\nClient1=PC,1,1\n[Raeume]\nAnzahl=5000\nNamen=Room4321\n";
    EXPECT_EQ(Load(Text), std::nullopt);
    Positions Expected;
    for (int N = 1; N <= 40; ++N)
        Expected.emplace_back((4321 + N * 16) % 640, N * 12);
    EXPECT_EQ(Tiles(), Expected);
    ExpectPanelShows(Expected);
    ExpectUsable();
}

// Damage done to a good file at random, and random bytes: whatever comes, the load gives tiles or
// one of the record errors, the panel shows the tiles that stand, and the window stays usable.
TEST_F(HostileLayoutTest, DamagedAndRandomFiles) {
    std::vector<std::string> Good;
    for (int N = 1; N <= 12; ++N)
        Good.push_back("PC," + std::to_string(N * 53 - 100) + "," + std::to_string(N * 47 - 90));
    const std::string Base = Layout("12", Good);

    std::mt19937 Random(4711);
    auto Below = [&Random](size_t N) { return std::uniform_int_distribution<size_t>(0, N - 1)(Random); };
    const std::string Special = ",\"\0\r\n[]=; $-x%&0123456789\xff"s;
    int Errors = 0, WithTiles = 0;
    for (int File = 0; File < 300; ++File) {
        std::string Bytes;
        if (File % 10 == 9) { // random bytes of up to 4 KB
            Bytes.resize(Below(4096));
            for (char &Byte : Bytes)
                Byte = static_cast<char>(Random());
        } else {
            Bytes = Base;
            for (size_t Damage = 1 + Below(6); Damage > 0 && !Bytes.empty(); --Damage) {
                const size_t At = Below(Bytes.size());
                switch (Below(4)) {
                case 0: Bytes[At] = static_cast<char>(Random()); break;
                case 1: Bytes[At] = Special[Below(Special.size())]; break;
                case 2: Bytes.insert(At, std::string(1 + Below(12), Special[Below(Special.size())])); break;
                default: Bytes.erase(At, 1 + Below(8)); break;
                }
            }
        }
        SCOPED_TRACE("file " + std::to_string(File) + ": " + testing::PrintToString(Bytes));
        const std::optional<std::string> Error = Load(Bytes);
        if (Error) {
            ++Errors;
            const bool Known = *Error == "List index (2) out of bounds" ||
                               (Error->starts_with("\"") && Error->ends_with("\" is an invalid integer"));
            EXPECT_TRUE(Known) << *Error;
        }
        const Positions Shown = Tiles();
        WithTiles += !Shown.empty();
        ExpectPanelShows(Shown);
        if (HasFailure())
            break;
    }
    // The damage must have led to both outcomes, not only to files that hold no room.
    EXPECT_GT(Errors, 10);
    EXPECT_GT(WithTiles, 100);
    RecordProperty("Errors", Errors);
    RecordProperty("FilesWithTiles", WithTiles);
    ExpectUsable();
}

} // namespace
