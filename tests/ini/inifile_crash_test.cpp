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
// A kill comes after 1 to MaxWrites writes that the writer reported done, plus a short random
// delay, so that it lands at any point of the write that follows them.
constexpr int MaxWrites = 8;
constexpr useconds_t MaxExtraDelay = 2000;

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

// How many writes made the version that the store holds: generation g with m keys written comes
// after (g - 1) * Keys + m writes.
long Progress(TIniFile &Ini) {
    const long Generation = std::stol(Ini.ReadString("Crash", KeyName(1), "0"));
    int Written = 1;
    while (Written < Keys && Ini.ReadString("Crash", KeyName(Written + 1), "") == ValueOf(Generation, Written + 1))
        ++Written;
    return (Generation - 1) * Keys + Written;
}

// Writes the next versions one key at a time, for ever, and reports each completed write with a
// byte on `Done`.
[[noreturn]] void WriteForever(const std::string &Path, int Done) {
    try {
        TIniFile Ini(Path);
        for (long Writes = Progress(Ini) + 1;; ++Writes) {
            const long Generation = (Writes - 1) / Keys + 1;
            const int Index = static_cast<int>((Writes - 1) % Keys) + 1;
            Ini.WriteString("Crash", KeyName(Index), ValueOf(Generation, Index));
            if (::write(Done, "W", 1) != 1)
                ::_exit(1);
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
    long Previous = Keys; // writes that made the version in the file
    long KilledInFlight = 0; // kills after which the file held writes beyond the ones reported
    for (int Kill = 0; Kill < Kills; ++Kill) {
        int Done[2];
        ASSERT_EQ(::pipe(Done), 0);
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            ::close(Done[0]);
            WriteForever(Path, Done[1]);
        }
        ::close(Done[1]);
        const int Wanted = std::uniform_int_distribution<int>(1, MaxWrites)(Random);
        int Reported = 0;
        char Byte = 0;
        while (Reported < Wanted && ::read(Done[0], &Byte, 1) == 1)
            ++Reported;
        if (Reported == Wanted)
            ::usleep(std::uniform_int_distribution<useconds_t>(0, MaxExtraDelay)(Random));
        ::kill(Child, SIGKILL);
        ::close(Done[0]);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        ASSERT_EQ(Reported, Wanted) << "the writer ended after " << Reported << " writes, status " << Status;
        ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << "writer ended by itself, status " << Status;

        const std::string Bytes = ReadBytes(Path);
        TIniFile Ini(Path);
        const long Writes = Progress(Ini);
        const long Generation = (Writes - 1) / Keys + 1;
        const int Written = static_cast<int>((Writes - 1) % Keys) + 1;
        ASSERT_TRUE(Bytes == VersionText(Generation, Written))
            << "after kill " << Kill << " the file is no whole version, " << Bytes.size() << " bytes:\n"
            << Bytes.substr(0, 600);
        // Every write the writer reported is in the file: the kills landed while writing went on.
        ASSERT_GE(Writes, Previous + Wanted) << "after kill " << Kill;
        KilledInFlight += Writes > Previous + Wanted;
        Previous = Writes;
    }
    RecordProperty("KillsAfterUnreportedWrites", static_cast<int>(KilledInFlight));
}

} // namespace
