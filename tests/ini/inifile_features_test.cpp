// Saving and loading where the file system lacks a feature (no flock, no rename that does not
// replace, no hard links), where a call misbehaves (a write that makes no progress, an error
// reported at close), where the file grows while it is read, and where the file is mounted over its
// name. The misbehaving calls come from a preloaded library (fs_faults.c); the tests that need it
// run in the ctest entry ini_test_with_fs_faults and skip elsewhere. Each case runs in a child
// process, which alone sees the fault switched on.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool FaultsLoaded() { return std::getenv("ROOMLAYOUT_FS_FAULTS") != nullptr; }

#define SKIP_WITHOUT_FAULTS()                                                                                          \
    do {                                                                                                               \
        if (!FaultsLoaded())                                                                                           \
            GTEST_SKIP() << "needs the preloaded fs_faults library (ctest -R ini_test_with_fs_faults)";                \
    } while (false)

// A guard against a store that hangs: the child is killed after two minutes, and the test then
// fails with "died".
void GuardAgainstHang() { ::alarm(120); }

TEST(FsFaults, AreInEffectWhereAsked) {
    SKIP_WITHOUT_FAULTS();
    TTempDir Dir;
    WriteBytes(Dir / "probe", "x");
    const std::string Report = RunInChild([&]() -> std::string {
        const int Fd = ::open((Dir / "probe").c_str(), O_RDWR);
        std::string Report;
        ::setenv("ROOMLAYOUT_FLOCK_ERRNO", "ENOLCK", 1);
        Report += ::flock(Fd, LOCK_EX) < 0 && errno == ENOLCK ? "flock " : "";
        ::unsetenv("ROOMLAYOUT_FLOCK_ERRNO");
        Report += ::flock(Fd, LOCK_EX) == 0 ? "flock-again " : "";
        ::setenv("ROOMLAYOUT_PWRITE_STUCK", "1", 1);
        Report += ::pwrite(Fd, "y", 1, 0) == 0 ? "pwrite " : "";
        ::unsetenv("ROOMLAYOUT_PWRITE_STUCK");
        ::setenv("ROOMLAYOUT_NO_RENAMEAT2", "1", 1);
        Report += ::renameat2(AT_FDCWD, (Dir / "probe").c_str(), AT_FDCWD, (Dir / "other").c_str(), RENAME_NOREPLACE) < 0 &&
                          errno == EINVAL
                      ? "renameat2 "
                      : "";
        ::setenv("ROOMLAYOUT_FAIL_CLOSE", "/probe", 1);
        Report += ::close(Fd) < 0 && errno == EIO && ::fcntl(Fd, F_GETFD) < 0 ? "close" : "";
        return Report;
    });
    EXPECT_EQ(Report, "flock flock-again pwrite renameat2 close");
    EXPECT_EQ(ReadBytes(Dir / "probe"), "x");
}

// Without flock, loading and saving go on without locks; the comparison with what was loaded still
// keeps another writer's change.
class NoFlock : public testing::TestWithParam<const char *> {};

TEST_P(NoFlock, SavesWithoutLocks) {
    SKIP_WITHOUT_FAULTS();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, "[S]\nk=old\n");
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        ::setenv("ROOMLAYOUT_FLOCK_ERRNO", GetParam(), 1);
        std::string Report;
        TIniFile Ini(Path);
        Report += Raised([&] { Ini.WriteString("S", "k", "new"); });
        Report += "|" + ReadBytes(Path) + "|";
        // Another writer's change between a load and a save is kept.
        TIniFile Later(Path);
        WriteBytes(Path, "[T]\nj=2\n");
        Report += Raised([&] { Later.WriteString("S", "k", "later"); });
        Report += "|" + ReadBytes(Path) + "|";
        // A file that is not there yet is created.
        TIniFile Fresh(Dir / "fresh.lay");
        Report += Raised([&] { Fresh.WriteString("A", "k", "a"); });
        Report += "|" + ReadBytes(Dir / "fresh.lay");
        return Report;
    });
    EXPECT_EQ(Report, "|[S]\nk=new\n||[T]\nj=2\n\n[S]\nk=later\n||[A]\nk=a\n");
    EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"fresh.lay", "screens.lay"}));
}

INSTANTIATE_TEST_SUITE_P(Errors, NoFlock, testing::Values("ENOLCK", "EINVAL"));

// The first save of two stores that both found no file, where the file system has no rename that
// does not replace: the other store's file appears just before the rename, and both rooms stay.
struct NoReplaceCase {
    const char *Label;
    bool Links; // whether the file system has hard links
};

void PrintTo(const NoReplaceCase &C, std::ostream *Out) { *Out << C.Label; }

class NoRenameNoReplace : public testing::TestWithParam<NoReplaceCase> {};

TEST_P(NoRenameNoReplace, KeepsTheFileThatAppeared) {
    SKIP_WITHOUT_FAULTS();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    const std::string Other = Dir / "other-save";
    WriteBytes(Other, "[B]\nk=b\n");
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        TIniFile Ini(Path);
        ::setenv("ROOMLAYOUT_NO_RENAMEAT2", "1", 1);
        ::setenv("ROOMLAYOUT_RENAME_FIRST", Other.c_str(), 1);
        if (!GetParam().Links)
            ::setenv("ROOMLAYOUT_NO_LINK", "1", 1);
        return Raised([&] { Ini.WriteString("A", "k", "a"); });
    });
    EXPECT_EQ(Report, "");
    EXPECT_EQ(ReadBytes(Path), "[B]\nk=b\n\n[A]\nk=a\n");
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"screens.lay"});
    struct stat Status {};
    ASSERT_EQ(::stat(Path.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NoRenameNoReplace, testing::Values(
    NoReplaceCase{"with hard links", true},
    NoReplaceCase{"without hard links", false}));

// A save whose writes make no progress, by rename and in place (a second hard link), fails with
// the write error instead of spinning; the old content stays and the next save carries the change.
struct StuckCase {
    const char *Label;
    bool HardLinked;
};

void PrintTo(const StuckCase &C, std::ostream *Out) { *Out << C.Label; }

class StuckWrite : public testing::TestWithParam<StuckCase> {};

TEST_P(StuckWrite, IsAWriteError) {
    SKIP_WITHOUT_FAULTS();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, "[S]\nk=old\n");
    if (GetParam().HardLinked) {
        ASSERT_EQ(::link(Path.c_str(), (Dir / "second").c_str()), 0);
    }
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        TIniFile Ini(Path);
        ::setenv("ROOMLAYOUT_PWRITE_STUCK", "1", 1);
        std::string Report = Raised([&] { Ini.WriteString("S", "k", "new"); });
        Report += "|" + ReadBytes(Path) + "|";
        ::unsetenv("ROOMLAYOUT_PWRITE_STUCK");
        Report += Raised([&] { Ini.WriteString("S", "j", "1"); });
        return Report + "|" + ReadBytes(Path);
    });
    EXPECT_EQ(Report, "EWriteError: Stream write error|[S]\nk=old\n||[S]\nk=new\nj=1\n");
    const std::vector<std::string> Names =
        GetParam().HardLinked ? std::vector<std::string>{"screens.lay", "second"} : std::vector<std::string>{"screens.lay"};
    EXPECT_EQ(Listing(Dir.Path()), Names);
}

INSTANTIATE_TEST_SUITE_P(Paths, StuckWrite, testing::Values(
    StuckCase{"by rename", false},
    StuckCase{"in place", true}));

// An error that close reports is a failed save only while the old content is still in place: on
// the temporary file before the rename it fails the save and keeps the old file; once the new
// content has the name, the save succeeded and says so.
struct CloseCase {
    const char *Label;
    const char *FailingSuffix; // of the path whose close reports EIO
    const char *Expected;
    const char *Content;
};

void PrintTo(const CloseCase &C, std::ostream *Out) { *Out << C.Label; }

class FailingClose : public testing::TestWithParam<CloseCase> {};

TEST_P(FailingClose, ReportsOnlyWhatFailed) {
    SKIP_WITHOUT_FAULTS();
    const CloseCase &C = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, "[S]\nk=old\n");
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        TIniFile Ini(Path);
        ::setenv("ROOMLAYOUT_FAIL_CLOSE", C.FailingSuffix, 1);
        return Raised([&] { Ini.WriteString("S", "k", "new"); });
    });
    EXPECT_EQ(Report, C.Expected);
    EXPECT_EQ(ReadBytes(Path), C.Content);
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"screens.lay"});
}

INSTANTIATE_TEST_SUITE_P(Moments, FailingClose, testing::Values(
    CloseCase{"temporary file, before the rename", ".tmp", "EWriteError: Stream write error", "[S]\nk=old\n"},
    CloseCase{"the file, after the rename", "/screens.lay", "", "[S]\nk=new\n"}));

// A file appended to while it loads is loaded as it was at the open; a save afterwards keeps what
// was appended.
TEST(GrowingFile, IsLoadedAsItWasAtTheOpen) {
    SKIP_WITHOUT_FAULTS();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, "[S]\nk=v\n");
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        ::setenv("ROOMLAYOUT_GROW_ON_READ", "/screens.lay", 1);
        TIniFile Ini(Path);
        ::unsetenv("ROOMLAYOUT_GROW_ON_READ");
        const TModel Model = ModelOf(Ini);
        std::string Report = Model == TModel{{"S", {{"k", "v"}}}} ? "as at the open|" : "other model|";
        Report += Raised([&] { Ini.WriteString("S", "k", "w"); });
        return Report;
    });
    EXPECT_EQ(Report, "as at the open|");
    // What was appended during the load stays: 64 KiB of "g=1" lines per read.
    const std::string After = ReadBytes(Path);
    ASSERT_TRUE(After.starts_with("[S]\nk=w\ng=1\n")) << After.substr(0, 40);
    EXPECT_EQ(After.size() % 65536, std::string("[S]\nk=w\n").size());
    EXPECT_GE(After.size(), 65536u);
}

// Bytes this process has given to write calls so far, or -1 where the kernel does not count.
long long BytesWritten() {
    std::ifstream Io("/proc/self/io");
    std::string Name;
    long long Value = 0;
    while (Io >> Name >> Value)
        if (Name == "wchar:")
            return Value;
    return -1;
}

// A file system as FAT through FUSE: no rename that refuses to replace, no hard links, no
// reservation of space, no ftruncate. A save there succeeds wherever it needs no change of length
// beyond what writing makes, says so, and writes each byte once: the file in place (plus, where a
// new file cannot take the name, the temporary file that was tried first).
struct FatLikeCase {
    const char *Label;
    const char *Old;   // the file before the save, or null for none
    bool HardLinked;   // so that the save goes in place
    int Copies;        // of the new content written in all
};

void PrintTo(const FatLikeCase &C, std::ostream *Out) { *Out << C.Label; }

class FatLike : public testing::TestWithParam<FatLikeCase> {};

TEST_P(FatLike, SavesOnceWithoutAnError) {
    SKIP_WITHOUT_FAULTS();
    const FatLikeCase &C = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    if (C.Old)
        WriteBytes(Path, C.Old);
    if (C.HardLinked) {
        ASSERT_EQ(::link(Path.c_str(), (Dir / "second").c_str()), 0);
    }
    const std::string New = "[S]\nk=new value\n";
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        TIniFile Ini(Path);
        for (const char *Fault : {"ROOMLAYOUT_NO_RENAMEAT2", "ROOMLAYOUT_NO_LINK", "ROOMLAYOUT_NO_RESERVE", "ROOMLAYOUT_NO_FTRUNCATE"})
            ::setenv(Fault, "1", 1);
        const long long Before = BytesWritten();
        std::string Report = Raised([&] { Ini.WriteString("S", "k", "new value"); });
        const long long Written = BytesWritten() - Before;
        return Report + "|" + (Before < 0 ? "uncounted" : std::to_string(Written));
    });
    if (Report.ends_with("|uncounted"))
        GTEST_SKIP() << "the kernel counts no bytes written (/proc/self/io)";
    EXPECT_EQ(Report, "|" + std::to_string(C.Copies * New.size()));
    EXPECT_EQ(ReadBytes(Path), New);
    const std::vector<std::string> Names =
        C.HardLinked ? std::vector<std::string>{"screens.lay", "second"} : std::vector<std::string>{"screens.lay"};
    EXPECT_EQ(Listing(Dir.Path()), Names);
}

INSTANTIATE_TEST_SUITE_P(Files, FatLike, testing::Values(
    FatLikeCase{"first save, no file yet", nullptr, false, 2},
    FatLikeCase{"in place, growing", "[S]\nk=old\n", true, 1},
    FatLikeCase{"in place, same length", "[S]\nk=old value\n", true, 1}));

// A file mounted over the name (mount --bind) cannot be renamed over: it is written in place, and
// the file mounted there holds the new content.
TEST(BindMountedFile, IsWrittenInPlace) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    const std::string Source = Dir / "other.lay";
    WriteBytes(Path, "[S]\nk=under the mount\n");
    WriteBytes(Source, "[S]\nk=old\n");
    const std::string Report = RunInChild([&]() -> std::string {
        GuardAgainstHang();
        if (::unshare(CLONE_NEWNS) < 0)
            return "SKIP mounting not permitted here (unshare: " + std::string(std::strerror(errno)) + ")";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
            ::mount(Source.c_str(), Path.c_str(), nullptr, MS_BIND, nullptr) < 0)
            return "SKIP mounting not permitted here (mount: " + std::string(std::strerror(errno)) + ")";
        TIniFile Ini(Path);
        std::string Report = Raised([&] { Ini.WriteString("S", "k", "new"); });
        Report += "|" + ReadBytes(Path) + "|";
        for (const std::string &Name : Listing(Dir.Path()))
            Report += Name + " ";
        return Report;
    });
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);
    EXPECT_EQ(Report, "|[S]\nk=new\n|other.lay screens.lay ");
    // Outside the child's mount namespace: the mounted file took the write, the file under the
    // mount did not.
    EXPECT_EQ(ReadBytes(Source), "[S]\nk=new\n");
    EXPECT_EQ(ReadBytes(Path), "[S]\nk=under the mount\n");
}

} // namespace
