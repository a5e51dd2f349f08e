// Failures of loading and rewriting, under conditions that stop root too. After a failed write the
// file keeps its old bytes, no temporary file is left, and the next successful write carries the
// change that failed.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Quoted(const std::string &Text) { return "\"" + Text + "\""; }

TEST(DirectoryInPlaceOfFile, LoadingRaisesOpenError) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    ASSERT_EQ(::mkdir(Path.c_str(), 0755), 0);
    EXPECT_EQ(Raised([&] { TIniFile Ini(Path); }), "EFOpenError: Unable to open file " + Quoted(Path));
}

TEST(DirectoryInPlaceOfFile, WritingRaisesCreateErrorAndKeepsTheChange) {
    TTempDir Dir;
    const std::string Path = Dir / "room.ini";
    // The store is made while nothing exists at the path, so loading succeeds and the directory
    // gets in the way of the write alone.
    TIniFile Ini(Path);
    ASSERT_EQ(::mkdir(Path.c_str(), 0755), 0);
    EXPECT_EQ(Raised([&] { Ini.WriteString("S", "k", "v"); }), "EFCreateError: Unable to create file " + Quoted(Path));
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"room.ini"});
    EXPECT_EQ(Ini.ReadString("S", "k", "dflt"), "v");

    // With the directory gone, a write of j alone must also bring k to disk, since the failed
    // write left k in memory.
    ASSERT_EQ(::rmdir(Path.c_str()), 0);
    Ini.WriteString("S", "j", "w");
    EXPECT_EQ(ReadBytes(Path), "[S]\nk=v\nj=w\n");
}

struct DirectoryPartCase {
    const char *Name;      // the file name below the scratch directory; "plain" is a regular file
    const char *Directory; // the directory part named in the message
};

// googletest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const DirectoryPartCase &C, std::ostream *Out) { *Out << C.Name; }

class DirectoryPartIsAFile : public testing::TestWithParam<DirectoryPartCase> {};

// The message names the whole directory part, not the component that is in the way: for
// "plain/sub/room.ini" it is "plain/sub", although "plain" is the regular file.
TEST_P(DirectoryPartIsAFile, WritingRaisesDirectoryError) {
    TTempDir Dir;
    WriteBytes(Dir / "plain", "not a directory");
    TIniFile Ini(Dir / GetParam().Name);
    EXPECT_EQ(Raised([&] { Ini.WriteString("S", "k", "v"); }),
              "EInOutError: Could not create directory " + Quoted(Dir / GetParam().Directory));
    EXPECT_EQ(ReadBytes(Dir / "plain"), "not a directory");
}

INSTANTIATE_TEST_SUITE_P(Names, DirectoryPartIsAFile, testing::Values(
    DirectoryPartCase{"plain/room.ini", "plain"},
    DirectoryPartCase{"plain/sub/room.ini", "plain/sub"}));

// Another process holding a flock on a file, from construction until destruction (two minutes at
// most, a guard against a hang only).
class TLockHolder {
public:
    // Returns once the child has either locked the file or failed. The child sends "L" only after
    // flock succeeds; if it exits earlier, its end of the pipe closes, read returns 0 and Held()
    // stays false. A test must check Held() before it relies on the lock.
    TLockHolder(const std::string &Path, int Operation) {
        int Ready[2], Release[2];
        if (::pipe(Ready) < 0 || ::pipe(Release) < 0)
            throw std::runtime_error("pipe failed");
        FChild = ::fork();
        // The child must drop its own copy of the write end of Release, or the parent's close
        // would never show up as a hang-up on the read end.
        if (FChild == 0) {
            ::close(Ready[0]);
            ::close(Release[1]);
            const int Fd = ::open(Path.c_str(), O_RDONLY);
            if (Fd < 0 || ::flock(Fd, Operation) < 0)
                ::_exit(1);
            if (::write(Ready[1], "L", 1) != 1)
                ::_exit(1);
            // No byte is ever sent on Release: poll returns when the parent closes its end, or
            // dies. The lock goes with the descriptor when the child exits.
            pollfd Wait{Release[0], POLLIN, 0};
            ::poll(&Wait, 1, 120000);
            ::_exit(0);
        }
        ::close(Ready[1]);
        ::close(Release[0]);
        FRelease = Release[1];
        char Byte = 0;
        FHeld = ::read(Ready[0], &Byte, 1) == 1 && Byte == 'L';
        ::close(Ready[0]);
    }
    // Waiting for the child after waking it ensures that the lock is gone when the destructor
    // returns, so the next write cannot meet it.
    ~TLockHolder() {
        ::close(FRelease);
        ::waitpid(FChild, nullptr, 0);
    }
    bool Held() const noexcept { return FHeld; }

private:
    pid_t FChild = -1;
    // Write end of the Release pipe; closing it is the signal to let go.
    int FRelease = -1;
    bool FHeld = false;
};

struct LockCase {
    const char *Label;
    int Operation;        // the lock the other process holds
    bool Writing;         // false: loading
    const char *Expected; // what the store raises; %s for the file name
};

void PrintTo(const LockCase &C, std::ostream *Out) { *Out << C.Label; }

class LockHeldElsewhere : public testing::TestWithParam<LockCase> {};

// A store that waited for the lock would get it when the holder gives up after 10 s, and then
// raise nothing: the refusal must come at once.
TEST_P(LockHeldElsewhere, IsRefusedAtOnce) {
    const LockCase &C = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    const std::string Old = "[S]\nk=old\n";
    WriteBytes(Path, Old);
    std::string Expected = C.Expected;
    // The case table cannot know the scratch path, so it is put in here. An empty expectation,
    // meaning that nothing is raised, has no mark and stays empty.
    if (const auto At = Expected.find("%s"); At != std::string::npos)
        Expected.replace(At, 2, Quoted(Path));

    // Loaded before the lock is taken, because an exclusive lock would refuse the loading too and
    // the writing cases could not start.
    TIniFile Ini(Path);
    {
        TLockHolder Holder(Path, C.Operation);
        ASSERT_TRUE(Holder.Held());
        if (C.Writing)
            EXPECT_EQ(Raised([&] { Ini.WriteString("S", "k", "new"); }), Expected);
        else
            EXPECT_EQ(Raised([&] { TIniFile Other(Path); }), Expected);
        EXPECT_EQ(ReadBytes(Path), Old);
        EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"screens.lay"});
    }
    if (C.Writing) {
        // The holder is gone at the end of the block above. This write changes only j, yet k=new
        // must appear as well: the refused change was kept.
        Ini.WriteString("S", "j", "1");
        EXPECT_EQ(ReadBytes(Path), "[S]\nk=new\nj=1\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, LockHeldElsewhere, testing::Values(
    LockCase{"exclusive stops loading", LOCK_EX, false, "EFOpenError: Unable to open file %s"},
    LockCase{"shared lets loading go", LOCK_SH, false, ""},
    LockCase{"exclusive stops writing", LOCK_EX, true, "EFCreateError: Unable to create file %s"},
    LockCase{"shared stops writing", LOCK_SH, true, "EFCreateError: Unable to create file %s"}));

// A disk that fills up: set up (in a child process), made full, and freed again. Set-up returns a
// reason to skip, or "".
struct FullDiskCase {
    const char *Label;
    std::string (*SetUp)(const std::string &Dir);
    void (*Fill)(const std::string &Dir);
    void (*Free)(const std::string &Dir);
};

void PrintTo(const FullDiskCase &C, std::ostream *Out) { *Out << C.Label; }

// Gives the calling process a mount namespace of its own, so the tmpfs vanishes with that process.
// Making every mount private first keeps the new one from spreading to the namespace it came from.
// Where this is not permitted, the reason is returned and the test is skipped.
std::string MountSmallTmpfs(const std::string &Dir) {
    if (::unshare(CLONE_NEWNS) < 0)
        return "mounting not permitted here (unshare: " + std::string(std::strerror(errno)) + ")";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
        ::mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=256k") < 0)
        return "mounting not permitted here (mount: " + std::string(std::strerror(errno)) + ")";
    return {};
}

void FillWithFiller(const std::string &Dir) {
    const int Fd = ::open((Dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string Block(4096, 'f');
    // Writes until the file system takes no more; a failed open ends the loop at once too, as
    // writing to -1 fails.
    while (::write(Fd, Block.data(), Block.size()) > 0) {
    }
    ::close(Fd);
}

void RemoveFiller(const std::string &Dir) { ::unlink((Dir + "/filler").c_str()); }

// By default SIGXFSZ kills a process that writes past its limit; once ignored, the write fails
// with an error that the store can report.
std::string IgnoreFileSizeSignal(const std::string &) {
    ::signal(SIGXFSZ, SIG_IGN);
    return {};
}

void LimitFileSize(const std::string &) {
    rlimit Limit{};
    ::getrlimit(RLIMIT_FSIZE, &Limit);
    // Only the soft limit is lowered. The hard limit stays, so LiftFileSizeLimit can raise the
    // soft one again without privilege.
    Limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &Limit);
}

void LiftFileSizeLimit(const std::string &) {
    rlimit Limit{};
    ::getrlimit(RLIMIT_FSIZE, &Limit);
    Limit.rlim_cur = Limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &Limit);
}

class DiskFull : public testing::TestWithParam<FullDiskCase> {};

TEST_P(DiskFull, RaisesWriteErrorAndKeepsOldContent) {
    const FullDiskCase &C = GetParam();
    TTempDir Dir;
    // Far above the 4096-byte limit, yet small enough for the 256k tmpfs once the filler is
    // removed, so the last write can succeed under both set-ups.
    const std::string Big(100000, 'x');
    // The mount, the ignored signal and the limit belong to a process, so they are set in a child
    // and cannot affect later tests.
    const std::string Report = RunInChild([&]() -> std::string {
        if (std::string Skip = C.SetUp(Dir.Path()); !Skip.empty())
            return "SKIP " + Skip;
        const std::string Path = Dir / "screens.lay";
        TIniFile Ini(Path);
        Ini.WriteString("S", "k", "old");
        const std::string Before = ReadBytes(Path);
        C.Fill(Dir.Path());
        std::string Report = Raised([&] { Ini.WriteString("S", "big", Big); }) + "\n";
        Report += ReadBytes(Path) == Before ? "intact\n" : "changed: " + ReadBytes(Path) + "\n";
        // Any temporary file left behind would add a line here; the filler is the test's own and
        // is passed over.
        for (const std::string &Name : Listing(Dir.Path()))
            if (Name != "filler")
                Report += Name + "\n";
        C.Free(Dir.Path());
        Report += Raised([&] { Ini.WriteString("S", "after", "1"); }) + "\n";
        Report += ReadBytes(Path) == "[S]\nk=old\nbig=" + Big + "\nafter=1\n" ? "carried" : "not carried";
        return Report;
    });
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);
    // In order: the error of the big write, the old bytes unchanged, the one file left, an empty
    // line because the write after freeing raised nothing, and the file holding all three keys.
    EXPECT_EQ(Report, "EWriteError: Stream write error\nintact\nscreens.lay\n\ncarried");
}

INSTANTIATE_TEST_SUITE_P(Limits, DiskFull, testing::Values(
    FullDiskCase{"small tmpfs", MountSmallTmpfs, FillWithFiller, RemoveFiller},
    FullDiskCase{"RLIMIT_FSIZE", IgnoreFileSizeSignal, LimitFileSize, LiftFileSizeLimit}));

struct UnprivilegedCase {
    const char *Label;
    mode_t DirectoryMode, FileMode;
    const char *Expected; // what the write raises; %s for the file name
    bool Changed;         // whether the file holds the new content afterwards
};

void PrintTo(const UnprivilegedCase &C, std::ostream *Out) { *Out << C.Label; }

class UnprivilegedWriter : public testing::TestWithParam<UnprivilegedCase> {};

// Permission bits stop only a writer that is not root: as root, the writing child becomes "nobody".
TEST_P(UnprivilegedWriter, FollowsPermissions) {
    const UnprivilegedCase &C = GetParam();
    TTempDir Dir;
    // mkdtemp makes the directory with mode 0700, which "nobody" could not pass through to reach
    // the room below.
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    const std::string Room = Dir / "room";
    const std::string Path = Room + "/screens.lay";
    ASSERT_EQ(::mkdir(Room.c_str(), 0755), 0);
    WriteBytes(Path, "[S]\nk=old\n");
    ASSERT_EQ(::chmod(Path.c_str(), C.FileMode), 0);
    // This mode is in force only for the child's run. The parent sets 0755 again afterwards, as
    // without root it could not list a 0333 directory, nor could the clean-up empty a 0555 one.
    ASSERT_EQ(::chmod(Room.c_str(), C.DirectoryMode), 0);

    const std::string Report = RunInChild([&]() -> std::string {
        // When the tests run without root, the mode bits already bind the process and no change of
        // user is needed.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) < 0 || ::setgid(65534) < 0 || ::setuid(65534) < 0))
            return "SKIP cannot become an unprivileged user";
        TIniFile Ini(Path);
        return Raised([&] { Ini.WriteString("S", "k", "new"); });
    });
    ::chmod(Room.c_str(), 0755);
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);

    std::string Expected = C.Expected;
    if (const auto At = Expected.find("%s"); At != std::string::npos)
        Expected.replace(At, 2, Quoted(Path));
    EXPECT_EQ(Report, Expected);
    EXPECT_EQ(ReadBytes(Path), C.Changed ? "[S]\nk=new\n" : "[S]\nk=old\n");
    EXPECT_EQ(Listing(Room), std::vector<std::string>{"screens.lay"});
    struct stat After {};
    ASSERT_EQ(::stat(Path.c_str(), &After), 0);
    // The mask drops the file type and keeps the permission bits, which must be the same whether
    // the file was replaced, rewritten in place or left alone.
    EXPECT_EQ(After.st_mode & 07777, C.FileMode);
}

// Mode 0555 lets no name be added, so the new bytes must go into the existing file. Mode 0333
// allows creating and renaming but not listing, so replacing must work without reading the
// directory. In the last case the directory would allow a replacement, but the read-only file must
// still be refused.
INSTANTIATE_TEST_SUITE_P(Modes, UnprivilegedWriter, testing::Values(
    UnprivilegedCase{"directory takes no new file: rewritten in place", 0555, 0666, "", true},
    UnprivilegedCase{"directory not readable: still replaced", 0333, 0666, "", true},
    UnprivilegedCase{"file not writable", 0777, 0444, "EFCreateError: Unable to create file %s", false}));

} // namespace
