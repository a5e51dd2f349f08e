// A writer killed at random moments never leaves a torn file: the file is always one whole
// version, as some rewrite composed it.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every version holds Keys entries; generation g is written key by key, so each version has keys
// 1..m of generation g and the rest of generation g - 1. Values are long enough to span pages.
constexpr int Keys = 64;
constexpr int Kills = 200;

std::string KeyName(int Index) { return "Key" + std::to_string(Index); }

std::string ValueOf(long Generation, int Index) {
    const std::string Tag = std::to_string(Generation);
    return Tag + ":" + std::string(150, static_cast<char>('a' + Index % 26)) + ":" + Tag;
}

std::string VersionText(long Generation, int Written) {
    std::string Text = "[Crash]\n";
    for (int Index = 1; Index <= Keys; ++Index)
        Text += KeyName(Index) + "=" + ValueOf(Index <= Written ? Generation : Generation - 1, Index) + "\n";
    return Text;
}

// The generation being written and the number of its keys written so far, read from the store.
std::pair<long, int> Progress(TIniFile &Ini) {
    const long Generation = std::stol(Ini.ReadString("Crash", KeyName(1), "0"));
    int Written = 1;
    while (Written < Keys && Ini.ReadString("Crash", KeyName(Written + 1), "") == ValueOf(Generation, Written + 1))
        ++Written;
    return {Generation, Written};
}

[[noreturn]] void WriteForever(const std::string &Path, int Ready) {
    try {
        TIniFile Ini(Path);
        auto [Generation, Written] = Progress(Ini);
        if (::write(Ready, "R", 1) != 1)
            ::_exit(1);
        for (;;) {
            if (Written == Keys) {
                ++Generation;
                Written = 0;
            }
            ++Written;
            Ini.WriteString("Crash", KeyName(Written), ValueOf(Generation, Written));
        }
    } catch (...) {
        ::_exit(2);
    }
}

TEST(CrashSafety, KilledWriterLeavesOneWholeVersion) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, VersionText(1, Keys));

    std::mt19937 Random(20240611);
    std::pair<long, int> Previous{1, Keys};
    int Advanced = 0; // kills after which the file held a newer version than before
    int TornAtKill = -1;
    for (int Kill = 0; Kill < Kills && TornAtKill < 0; ++Kill) {
        int Ready[2];
        ASSERT_EQ(::pipe(Ready), 0);
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            ::close(Ready[0]);
            WriteForever(Path, Ready[1]);
        }
        ::close(Ready[1]);
        char Byte = 0;
        const bool Started = ::read(Ready[0], &Byte, 1) == 1;
        ::close(Ready[0]);
        if (Started)
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(Random));
        ::kill(Child, SIGKILL);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        ASSERT_TRUE(Started) << "writer ended before writing, status " << Status;
        ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << "writer ended by itself, status " << Status;

        const std::string Bytes = ReadBytes(Path);
        TIniFile Ini(Path);
        const auto [Generation, Written] = Progress(Ini);
        if (Bytes != VersionText(Generation, Written)) {
            TornAtKill = Kill;
            ADD_FAILURE() << "after kill " << Kill << " the file is no whole version:\n" << Bytes;
        }
        Advanced += std::pair(Generation, Written) != Previous;
        Previous = {Generation, Written};
    }
    // The kills must have landed while writing went on, not only before it began.
    EXPECT_GE(Advanced, Kills / 4);
    RecordProperty("VersionsAdvanced", Advanced);
}

} // namespace
