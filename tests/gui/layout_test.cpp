// Saving and loading rooms in the layout file "screens.lay" of the current directory.
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class LayoutTest : public testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TForm1>();
        Form->DoCreate();
    }
    void TearDown() override { Form.reset(); }

    static std::string File() {
        std::ifstream In("screens.lay", std::ios::binary);
        std::ostringstream Out;
        Out << In.rdbuf();
        return Out.str();
    }
    static void SetFile(const std::string &Text) { std::ofstream("screens.lay", std::ios::binary) << Text; }

    // Runs a command of the window; returns the message of the error it raised, if any.
    std::optional<std::string> Run(void (TForm1::*Handler)(TObject *)) {
        try {
            (Form.get()->*Handler)(Form.get());
        } catch (const Exception &E) {
            return E.Message();
        }
        return std::nullopt;
    }
    std::optional<std::string> Create(const std::string &Count) {
        Form->Ed_Anz.SetText(Count);
        return Run(&TForm1::BT_CreateClick);
    }
    std::optional<std::string> Save(const std::string &Room) {
        Form->Ed_Raum.SetText(Room);
        return Run(&TForm1::BT_SaveClick);
    }
    std::optional<std::string> Load() { return Run(&TForm1::BT_LoadClick); }

    Positions Tiles() { return TileTable(*Form); }

    ScratchDirectory Dir;
    std::unique_ptr<TForm1> Form;
};

const Positions Five = DiagonalRow(5);

// The lines of the tiles at these positions, Client1 first, as a save writes them.
std::string ClientLines(const Positions &P) {
    std::string Lines;
    for (size_t N = 0; N < P.size(); ++N)
        Lines += "Client" + std::to_string(N + 1) + "=PC," + std::to_string(P[N].first) + "," +
                 std::to_string(P[N].second) + "\n";
    return Lines;
}

TEST_F(LayoutTest, OneSaveFromNoFileWritesTheRoomExactly) {
    ASSERT_EQ(Create("5"), std::nullopt);
    ASSERT_EQ(Save("r101"), std::nullopt);
    EXPECT_EQ(File(), "[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=5\n" + ClientLines(Five));
}

TEST_F(LayoutTest, SavingAtOnceWritesARoomWithoutWorkstations) {
    ASSERT_EQ(Save("r101"), std::nullopt);
    EXPECT_EQ(File(), "[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=0\n");
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_TRUE(Tiles().empty());
}

TEST_F(LayoutTest, LoadBringsBackTheRoomSavedLast) {
    ASSERT_EQ(Create("5"), std::nullopt);
    ASSERT_EQ(Save("A"), std::nullopt);
    ASSERT_EQ(Create("3"), std::nullopt);
    ASSERT_EQ(Save("B"), std::nullopt);
    const std::string Text = File();
    EXPECT_NE(Text.find("[A]\nAnzahl=5\n"), std::string::npos);
    EXPECT_NE(Text.find("[B]\nAnzahl=3\n"), std::string::npos);
    EXPECT_NE(Text.find("Namen=B\n"), std::string::npos);
    ASSERT_EQ(Create("7"), std::nullopt);
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Tiles(), DiagonalRow(3));
    // Loading shows nothing of the room's name or count in the edits.
    EXPECT_EQ(Form->Ed_Raum.Text(), "B");
    EXPECT_EQ(Form->Ed_Anz.Text(), "7");
}

TEST_F(LayoutTest, AShorterSaveLeavesTheOldRecordsWhichAreNeverRead) {
    ASSERT_EQ(Create("5"), std::nullopt);
    ASSERT_EQ(Save("A"), std::nullopt);
    ASSERT_EQ(Create("2"), std::nullopt);
    ASSERT_EQ(Save("A"), std::nullopt);
    Positions Records = DiagonalRow(2);
    Records.insert(Records.end(), Five.begin() + 2, Five.end());
    EXPECT_EQ(File(), "[Raeume]\nAnzahl=1\nNamen=A\n\n[A]\nAnzahl=2\n" + ClientLines(Records));
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Tiles(), DiagonalRow(2));
}

TEST_F(LayoutTest, LoadingDiscardsUnsavedTilesAndGivesTheSameTilesEveryTime) {
    ASSERT_EQ(Create("5"), std::nullopt);
    ASSERT_EQ(Save("r101"), std::nullopt);
    TForm1Probe::Tile(*Form, 2)->SetLeft(600); // moved, not saved
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Tiles(), Five);
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Tiles(), Five);
    ASSERT_EQ(Create("9"), std::nullopt);
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Tiles(), Five);
}

TEST_F(LayoutTest, EveryPositionATileCanHaveRoundTrips) {
    const Positions Odd = {{INT32_MIN, INT32_MAX}, {-1, 0}, {65546, -65536}, {643, 507}, {1, 1}};
    int32_t N = 0;
    for (auto [L, T] : Odd)
        TForm1Probe::ERZEUGEBILD(*Form, ++N, L, T);
    TForm1Probe::SetANZ(*Form, N);
    ASSERT_EQ(Save("odd"), std::nullopt);
    ASSERT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Tiles(), Odd);
}

const char *Header = "[Raeume]\nNamen=R\n[R]\n";

TEST_F(LayoutTest, Records) {
    struct Case {
        std::string Records;               // under [R], after the count
        int32_t Count;
        std::optional<std::string> Error;  // what loading reports
        Positions Loaded;                  // the tiles that stand afterwards
    };
    const Case Cases[] = {
        {"Client1=PC, 300 , 40\n", 1, std::nullopt, {{300, 40}}},
        {"Client1=PC,300,40,x\n", 1, std::nullopt, {{300, 40}}},
        {"Client1=PC 300 40\n", 1, std::nullopt, {{300, 40}}},
        {"Client1=\"PC\",\"300\",\"40\"\n", 1, std::nullopt, {{300, 40}}},
        {"Client1=PC,$10,-0x1F\n", 1, std::nullopt, {{16, -31}}},
        {"Client1=PC,4294967306,40\n", 1, std::nullopt, {{10, 40}}},
        {"Client1=PC,,40\n", 1, "\"\" is an invalid integer", {}},
        {"Client1=PC,10\n", 1, "List index (2) out of bounds", {}},
        {"", 1, "List index (2) out of bounds", {}}, // no such key: the empty text
        {"Client1=PC,a,b\n", 1, "\"b\" is an invalid integer", {}},
        {"Client1=PC,a,5\n", 1, "\"a\" is an invalid integer", {}},
        {"Client1=PC,1,2\nClient2=PC,3,4\nClient3=PC,x,6\nClient4=PC,7,8\n", 4, "\"x\" is an invalid integer",
         {{1, 2}, {3, 4}}},
        {"Client2=PC,3,4\n", 2, "List index (2) out of bounds", {}},
        {"client1=pc,5,6\n", 1, std::nullopt, {{5, 6}}}, // key names ignore the case of letters
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Records);
        SetFile(std::string(Header) + "Anzahl=" + std::to_string(C.Count) + "\n" + C.Records);
        ASSERT_EQ(Create("3"), std::nullopt);
        EXPECT_EQ(Load(), C.Error);
        // The table holds exactly the tiles that were made: a later save, generation or load never
        // touches a slot without a live tile.
        EXPECT_EQ(Tiles(), C.Loaded);
        EXPECT_EQ(TForm1Probe::ANZ(*Form), static_cast<int32_t>(C.Loaded.size()));
    }
}

TEST_F(LayoutTest, Counts) {
    std::string Forty5;
    for (int N = 1; N <= 45; ++N)
        Forty5 += "Client" + std::to_string(N) + "=PC," + std::to_string(N) + ",7\n";
    struct Case {
        std::string Count;
        int32_t Anz;    // ANZ afterwards
        size_t Tiles;
    };
    const Case Cases[] = {
        {"45", 40, 40}, {"40", 40, 40}, {"3", 3, 3}, {"0", 0, 0}, {"-3", -3, 0}, {"five", 0, 0},
        {"", 0, 0},     {"-2147483648", INT32_MIN, 0}, {"2147483647", 40, 40}, {"$2", 2, 2},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE("Anzahl=" + C.Count);
        SetFile(std::string(Header) + "Anzahl=" + C.Count + "\n" + Forty5);
        EXPECT_EQ(Load(), std::nullopt);
        EXPECT_EQ(TForm1Probe::ANZ(*Form), C.Anz);
        EXPECT_EQ(Tiles().size(), C.Tiles);
    }
}

TEST_F(LayoutTest, ANegativeCountIsSavedBack) {
    SetFile(std::string(Header) + "Anzahl=-3\n");
    ASSERT_EQ(Load(), std::nullopt);
    ASSERT_EQ(Save("R"), std::nullopt);
    EXPECT_EQ(File(), "[Raeume]\nNamen=R\nAnzahl=1\n\n[R]\nAnzahl=-3\n");
}

TEST_F(LayoutTest, ALoadThatStoppedEarlySavesWhatStands) {
    SetFile(std::string(Header) + "Anzahl=3\nClient1=PC,1,2\nClient2=bad\nClient3=PC,5,6\n");
    ASSERT_EQ(Load(), "List index (2) out of bounds");
    ASSERT_EQ(Save("R"), std::nullopt);
    EXPECT_NE(File().find("[R]\nAnzahl=1\nClient1=PC,1,2\n"), std::string::npos) << File();
}

TEST_F(LayoutTest, RoomNames) {
    struct Case {
        std::string Room;
        std::string File;   // after one save of two tiles from no file
        size_t Loaded;      // tiles that loading gives back
    };
    // The line of each of the two tiles.
    const std::string Both = ClientLines(DiagonalRow(2)), C1 = Both.substr(0, Both.find('\n') + 1),
                      C2 = Both.substr(C1.size());
    const Case Cases[] = {
        {"", "[Raeume]\nAnzahl=1\nNamen=\n", 0},
        // The rewrite of the name's write reads its line back trimmed, and the later rewrites write it
        // so; the section keeps its blank, so no section is named "r101".
        {" r101", "[Raeume]\nAnzahl=1\nNamen=r101\n\n[ r101]\nAnzahl=2\n" + C1 + C2, 0},
        // Never found by name: every write appends the section anew, and its rewrite turns it into a
        // comment line whose entries fall to the section before it.
        {";x", "[Raeume]\nAnzahl=1\nNamen=;x\n;x\nAnzahl=2\n;x\n" + C1 + "\n;x\n" + C2, 0},
        {"raeume", "[Raeume]\nAnzahl=2\nNamen=raeume\n" + C1 + C2, 2},
        {"Büro 1", "[Raeume]\nAnzahl=1\nNamen=Büro 1\n\n[Büro 1]\nAnzahl=2\n" + C1 + C2, 2},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE("room \"" + C.Room + "\"");
        fs::remove("screens.lay");
        ASSERT_EQ(Create("2"), std::nullopt);
        ASSERT_EQ(Save(C.Room), std::nullopt);
        EXPECT_EQ(File(), C.File);
        EXPECT_EQ(Load(), std::nullopt);
        EXPECT_EQ(Tiles().size(), C.Loaded);
    }
}

TEST_F(LayoutTest, NoFileLoadsNothingAndReportsNothing) {
    ASSERT_EQ(Create("4"), std::nullopt);
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_TRUE(Tiles().empty());
    EXPECT_FALSE(fs::exists("screens.lay"));
}

// Holds a lock on "screens.lay" from another process while alive.
class OtherProcessLock {
public:
    explicit OtherProcessLock(int Operation) {
        int Ready[2];
        EXPECT_EQ(pipe(Ready), 0);
        FChild = fork();
        if (FChild == 0) {
            int Fd = open("screens.lay", O_RDONLY);
            flock(Fd, Operation);
            (void)!write(Ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char Byte;
        EXPECT_EQ(read(Ready[0], &Byte, 1), 1);
        close(Ready[0]);
        close(Ready[1]);
    }
    ~OtherProcessLock() {
        kill(FChild, SIGKILL);
        waitpid(FChild, nullptr, 0);
    }

private:
    pid_t FChild;
};

TEST_F(LayoutTest, FailuresReportTheStoresErrorAndLoseNothing) {
    ASSERT_EQ(Create("2"), std::nullopt);
    ASSERT_EQ(Save("r101"), std::nullopt);
    const std::string Saved = File();
    {
        OtherProcessLock Lock(LOCK_EX);
        EXPECT_EQ(Load(), "Unable to open file \"screens.lay\"");
        EXPECT_TRUE(Tiles().empty()); // the tiles were removed before the file was opened
        ASSERT_EQ(Create("3"), std::nullopt);
        EXPECT_EQ(Save("r101"), "Unable to open file \"screens.lay\"");
    }
    {
        OtherProcessLock Lock(LOCK_SH);
        EXPECT_EQ(Load(), std::nullopt); // readers share
        EXPECT_EQ(Tiles().size(), 2u);
        EXPECT_EQ(Save("r101"), "Unable to create file \"screens.lay\"");
        EXPECT_EQ(Tiles().size(), 2u);
    }
    EXPECT_EQ(File(), Saved);
    fs::remove("screens.lay");
    fs::create_directory("screens.lay");
    EXPECT_EQ(Load(), "Unable to open file \"screens.lay\"");
    EXPECT_EQ(Save("r101"), "Unable to open file \"screens.lay\"");
    // A pipe in the file's place is refused the same way by both: each command opens the store first.
    fs::remove("screens.lay");
    ASSERT_EQ(mkfifo("screens.lay", 0666), 0);
    EXPECT_EQ(Load(), "Unable to open file \"screens.lay\"");
    EXPECT_EQ(Save("r101"), "Unable to open file \"screens.lay\"");
    // The window stays usable.
    EXPECT_EQ(Create("1"), std::nullopt);
    EXPECT_EQ(Tiles(), (Positions{{10, 10}}));
}

} // namespace
