// Faults during saves, at the level of the save command: the save_loop helper runs BT_Create and
// BT_Save of the real window over and over. Killed at random moments, or stopped by a full disk, it
// never leaves a torn, empty or half-saved "screens.lay": the file always loads, and the room it
// names holds exactly the records of one whole save. The temporary files of killed saves go with the
// next save.
#include "exceptions.h"
#include "inifile.h"
#include "save_loop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh directory, removed with all it holds at the end.
struct TScratch {
    TScratch() {
        char Template[] = "/tmp/roomlayout-faults-XXXXXX";
        if (!::mkdtemp(Template))
            throw std::runtime_error("mkdtemp failed");
        Path = Template;
    }
    ~TScratch() { fs::remove_all(Path); }
    std::string Path;
};

// The helper, started in `Dir` with its standard output on a pipe.
class TSaveLoop {
public:
    TSaveLoop(const std::string &Dir, long Saves, long First, long Rooms) {
        int Pipe[2];
        if (::pipe2(Pipe, O_CLOEXEC) < 0)
            throw std::runtime_error("pipe failed");
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(Pipe[1], 1);
            if (::chdir(Dir.c_str()) < 0)
                ::_exit(3);
            const std::string Args[] = {std::to_string(Saves), std::to_string(First), std::to_string(Rooms)};
            ::execl(ROOMLAYOUT_SAVE_LOOP, "save_loop", Args[0].c_str(), Args[1].c_str(), Args[2].c_str(), nullptr);
            ::_exit(4);
        }
        ::close(Pipe[1]);
        FOut = Pipe[0];
    }
    ~TSaveLoop() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            Wait();
        }
        ::close(FOut);
    }

    // The next line of output; nothing at its end or after `Seconds` (a guard against a hang).
    std::optional<std::string> Line(double Seconds = 300) {
        for (;;) {
            if (const size_t End = FBuffer.find('\n'); End != std::string::npos) {
                std::string Line = FBuffer.substr(0, End);
                FBuffer.erase(0, End + 1);
                return Line;
            }
            pollfd Poll{FOut, POLLIN, 0};
            if (::poll(&Poll, 1, static_cast<int>(Seconds * 1000)) <= 0)
                return std::nullopt;
            char Chunk[4096];
            const ssize_t Got = ::read(FOut, Chunk, sizeof Chunk);
            if (Got <= 0)
                return std::nullopt;
            FBuffer.append(Chunk, static_cast<size_t>(Got));
        }
    }

    void Kill() { ::kill(FPid, SIGKILL); }
    int Wait() {
        int Status = 0;
        ::waitpid(FPid, &Status, 0);
        FPid = -1;
        return Status;
    }

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FBuffer;
};

// What is wrong with the layout file in `Dir`, or "" when it holds one whole save: it loads, names a
// room of the helper's, and that room's count and records are those of one save of that room.
// `Save` is set to the number of tiles of that save.
std::string CheckLayout(const std::string &Dir, long Rooms, int32_t *Count = nullptr) {
    const std::string Path = Dir + "/screens.lay";
    if (!fs::exists(Path))
        return "no file";
    if (fs::file_size(Path) == 0)
        return "an empty file";
    try {
        TIniFile Ini(Path);
        const std::string Room = Ini.ReadString("Raeume", "Namen", "");
        bool Known = false;
        for (long I = 0; I < Rooms && !Known; ++I)
            Known = Room == RoomOf(I, Rooms);
        if (!Known || Ini.ReadInteger("Raeume", "Anzahl", 0) != 1)
            return "no room of the helper's: \"" + Room + "\"";
        const int32_t Tiles = Ini.ReadInteger(Room, "Anzahl", 0);
        if (Tiles < 1 || Tiles > 40)
            return Room + " has a count of " + std::to_string(Tiles);
        for (int32_t N = 1; N <= Tiles; ++N) {
            const std::string Record = Ini.ReadString(Room, "Client" + std::to_string(N), "(none)");
            if (Record != RecordOf(N, Tiles))
                return Room + " has " + std::to_string(Tiles) + " tiles, but Client" + std::to_string(N) + "=" + Record;
        }
        if (Count)
            *Count = Tiles;
    } catch (const Exception &E) {
        return "the file does not load: " + E.Message();
    }
    return "";
}

TEST(SaveFaults, AKilledSaveNeverLeavesATornOrHalfSavedRoom) {
    constexpr int Kills = 200;
    constexpr long Rooms = 6;
    TScratch Dir;
    std::mt19937 Random(8128);
    std::set<std::string> Versions; // different files seen after a kill
    int Advanced = 0;
    int Leftovers = 0; // temporary files found beside the file after a kill
    std::string Before;
    for (int Kill = 0; Kill < Kills; ++Kill) {
        TSaveLoop Loop(Dir.Path, -1, Kill * 11, Rooms);
        // The first save completes before the random wait, so that every kill finds a file.
        const std::optional<std::string> First = Loop.Line();
        ASSERT_TRUE(First && First->starts_with("saved ")) << "the helper did not save: " << First.value_or("");
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 60000)(Random));
        Loop.Kill();
        const int Status = Loop.Wait();
        ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << "the helper ended by itself";

        const std::string Problem = CheckLayout(Dir.Path, Rooms);
        ASSERT_EQ(Problem, "") << "after kill " << Kill;
        std::ifstream In(Dir.Path + "/screens.lay", std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        Advanced += Bytes != Before;
        Before = Bytes;
        Versions.insert(Bytes);
        for (const auto &Entry : fs::directory_iterator(Dir.Path))
            Leftovers += Entry.path().filename() != "screens.lay";
    }
    // The temporary file of a killed save is removed by the next save that completes.
    {
        TSaveLoop Loop(Dir.Path, 1, 0, Rooms);
        const std::optional<std::string> Saved = Loop.Line();
        ASSERT_TRUE(Saved && Saved->starts_with("saved ")) << Saved.value_or("");
        // It ends by itself, and cleanly: under the sanitizers a leak fails its exit status.
        const int Status = Loop.Wait();
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the helper ended with status " << Status;
    }
    std::vector<std::string> Names;
    for (const auto &Entry : fs::directory_iterator(Dir.Path))
        Names.push_back(Entry.path().filename().string());
    EXPECT_EQ(Names, std::vector<std::string>{"screens.lay"});
    RecordProperty("TemporaryFilesLeftByKills", Leftovers);
    // The kills must have come at many points of many saves, not always at the same place.
    EXPECT_GT(Versions.size(), 50u);
    RecordProperty("DifferentFilesAfterKills", static_cast<int>(Versions.size()));
    RecordProperty("KillsThatFoundANewFile", Advanced);
}

// The disk fills up as the helper saves a new room each time. The save that does not fit raises the
// store's error and leaves the file of the save before, with no temporary file beside it.
TEST(SaveFaults, AFullDiskLeavesTheLastWholeSave) {
    TScratch Dir;
    int Report[2];
    ASSERT_EQ(::pipe(Report), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // In a mount namespace of its own, a small tmpfs over the scratch directory.
        ::close(Report[0]);
        auto Say = [&](const std::string &Text) {
            (void)!::write(Report[1], Text.data(), Text.size());
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) < 0)
            Say("skip: no mount namespace (" + std::string(std::strerror(errno)) + ")");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
            ::mount("tmpfs", Dir.Path.c_str(), "tmpfs", 0, "size=64k") < 0)
            Say("skip: no tmpfs can be mounted (" + std::string(std::strerror(errno)) + ")");
        constexpr long Rooms = 1000000; // a new room with every save: the file only grows
        std::string Last, Error;
        {
            TSaveLoop Loop(Dir.Path, -1, 0, Rooms);
            while (const std::optional<std::string> Line = Loop.Line()) {
                if (Line->starts_with("saved "))
                    Last = Line->substr(6);
                else
                    Error = *Line;
            }
            if (const int Status = Loop.Wait(); !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
                Say("the helper did not end by itself: status " + std::to_string(Status));
        }
        if (Last.empty())
            Say("no save fitted");
        int32_t Count = 0;
        if (const std::string Problem = CheckLayout(Dir.Path, Rooms, &Count); !Problem.empty())
            Say("after " + Error + ": " + Problem);
        TIniFile Ini(Dir.Path + "/screens.lay");
        const long LastSave = std::stol(Last);
        if (Ini.ReadString("Raeume", "Namen", "") != RoomOf(LastSave, Rooms) || Count != CountOf(LastSave))
            Say("the file does not hold the last save, " + Last);
        std::vector<std::string> Names;
        for (const auto &Entry : fs::directory_iterator(Dir.Path))
            Names.push_back(Entry.path().filename().string());
        if (Names != std::vector<std::string>{"screens.lay"})
            Say("the directory holds " + std::to_string(Names.size()) + " entries");
        Say(Error + " after save " + Last);
    }
    ::close(Report[1]);
    std::string Outcome;
    char Chunk[512];
    for (ssize_t Got; (Got = ::read(Report[0], Chunk, sizeof Chunk)) > 0;)
        Outcome.append(Chunk, static_cast<size_t>(Got));
    ::close(Report[0]);
    ::waitpid(Child, nullptr, 0);
    if (Outcome.starts_with("skip: "))
        GTEST_SKIP() << Outcome.substr(6);
    EXPECT_TRUE(Outcome.starts_with("error Stream write error after save ")) << Outcome;
    RecordProperty("Outcome", Outcome);
}

} // namespace
