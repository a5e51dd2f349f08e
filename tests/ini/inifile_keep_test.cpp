// What a rewrite keeps of the file it replaces: owner, group, ACLs and extended attributes, the
// other names of a hard-linked file, the right to save in a shared sticky directory, the old content
// on a full disk even when the file is written in place, and the changes other writers made
// meanwhile. Also the temporary files of writers that are gone. Permission checks are made by a
// child that drops root; full disks are small tmpfs mounts in a private mount namespace.
#include "ini_test_support.h"
#include "exceptions.h"
#include "inifile.h"
#include "save_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// What the store is built of, tested here.
using namespace Ini;

namespace {

struct stat StatOf(const std::string &Path) {
    struct stat Status {};
    if (::lstat(Path.c_str(), &Status) < 0)
        throw std::runtime_error("lstat " + Path + ": " + std::strerror(errno));
    return Status;
}

// The value of an extended attribute, or "(none)".
std::string Attribute(const std::string &Path, const char *Name) {
    char Value[4096];
    const ssize_t Got = ::getxattr(Path.c_str(), Name, Value, sizeof Value);
    return Got < 0 ? std::string("(none)") : std::string(Value, static_cast<size_t>(Got));
}

// Whatever a test with a TSharedFile needs: root, to give the file to another user.
#define SKIP_UNLESS_ROOT()                                                                                             \
    if (::geteuid() != 0)                                                                                              \
    GTEST_SKIP() << "the test needs root, to give a file to another user"

// A scratch directory every user may enter, holding "screens.lay" owned by `Owner`.
struct TSharedFile {
    explicit TSharedFile(uid_t Owner, mode_t DirMode = 0755, mode_t FileMode = 0666) {
        ::chmod(Dir.Path().c_str(), 0755);
        ::mkdir(Room.c_str(), 0755);
        WriteBytes(Path, "[S]\nk=old\n");
        if (::chown(Path.c_str(), Owner, Owner) < 0 || ::chmod(Path.c_str(), FileMode) < 0 ||
            ::chmod(Room.c_str(), DirMode) < 0)
            throw std::runtime_error("cannot set up " + Path);
    }
    TTempDir Dir;
    std::string Room = Dir / "room";
    std::string Path = Room + "/screens.lay";
};

// Saves k=new as `Uid` in a child; the error text, or "".
std::string SaveAs(uid_t Uid, const std::string &Path) {
    return RunInChild([&]() -> std::string {
        if (std::string Skip = BecomeUser(Uid); !Skip.empty())
            return Skip;
        TIniFile Ini(Path);
        return Raised([&] { Ini.WriteString("S", "k", "new"); });
    });
}

TEST(KeepsWhatTheFileHad, AclAndAttributesSurviveASaveByRoot) {
    SKIP_UNLESS_ROOT();
    TSharedFile F(0, 0755, 0644);
    if (std::system(("setfacl -m u:nobody:rw '" + F.Path + "'").c_str()) != 0)
        GTEST_SKIP() << "setfacl is missing or ACLs are not supported here";
    if (::setxattr(F.Path.c_str(), "user.tag", "blue", 4, 0) < 0)
        GTEST_SKIP() << "user attributes are not supported here: " << std::strerror(errno);
    const std::string Acl = Attribute(F.Path, "system.posix_acl_access");
    ASSERT_NE(Acl, "(none)");
    const struct stat Before = StatOf(F.Path);

    TIniFile Ini(F.Path);
    Ini.WriteString("S", "k", "root");
    EXPECT_EQ(ReadBytes(F.Path), "[S]\nk=root\n");
    EXPECT_NE(StatOf(F.Path).st_ino, Before.st_ino); // a new file, given all the old one had
    EXPECT_EQ(Attribute(F.Path, "system.posix_acl_access"), Acl);
    EXPECT_EQ(Attribute(F.Path, "user.tag"), "blue");
    EXPECT_EQ(StatOf(F.Path).st_mode, Before.st_mode);

    // The ACL still lets nobody write, although the mode alone would not.
    EXPECT_EQ(SaveAs(Nobody, F.Path), "");
    EXPECT_EQ(ReadBytes(F.Path), "[S]\nk=new\n");
    EXPECT_EQ(Attribute(F.Path, "user.tag"), "blue");
    EXPECT_EQ(Listing(F.Room), std::vector<std::string>{"screens.lay"});
}

TEST(KeepsWhatTheFileHad, AnAclInheritedFromTheDirectoryIsNotAdded) {
    SKIP_UNLESS_ROOT();
    TSharedFile F(0, 0755, 0644);
    if (std::system(("setfacl -d -m u:nobody:rwx '" + F.Room + "'").c_str()) != 0)
        GTEST_SKIP() << "setfacl is missing or ACLs are not supported here";
    ASSERT_EQ(Attribute(F.Path, "system.posix_acl_access"), "(none)");
    TIniFile Ini(F.Path);
    Ini.WriteString("S", "k", "root");
    EXPECT_EQ(Attribute(F.Path, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(StatOf(F.Path).st_mode & 07777, 0644u);
}

struct OwnerCase {
    const char *Label;
    uid_t Saver;
    mode_t DirMode;
    bool SameInode; // written in place
};

void PrintTo(const OwnerCase &C, std::ostream *Out) { *Out << C.Label; }

class SomeoneElsesFile : public testing::TestWithParam<OwnerCase> {};

// A writable file of another user keeps its owner and group, whoever saves it; a saver that cannot
// give a new file that owner, or may not replace the name, writes in place.
TEST_P(SomeoneElsesFile, KeepsOwnerAndGroup) {
    const OwnerCase &C = GetParam();
    SKIP_UNLESS_ROOT();
    TSharedFile F(Other, C.DirMode);
    const ino_t Inode = StatOf(F.Path).st_ino;
    const std::string Outcome = SaveAs(C.Saver, F.Path);
    if (Outcome.starts_with("SKIP "))
        GTEST_SKIP() << Outcome.substr(5);
    EXPECT_EQ(Outcome, "");
    EXPECT_EQ(ReadBytes(F.Path), "[S]\nk=new\n");
    const struct stat After = StatOf(F.Path);
    EXPECT_EQ(After.st_uid, Other);
    EXPECT_EQ(After.st_gid, Other);
    EXPECT_EQ(After.st_mode & 07777, 0666u);
    EXPECT_EQ(After.st_ino == Inode, C.SameInode);
    ::chmod(F.Room.c_str(), 0755);
    EXPECT_EQ(Listing(F.Room), std::vector<std::string>{"screens.lay"});
}

INSTANTIATE_TEST_SUITE_P(Savers, SomeoneElsesFile, testing::Values(
    OwnerCase{"root replaces it", 0, 0755, false},
    OwnerCase{"another user writes it in place", Nobody, 0777, true},
    OwnerCase{"in a sticky directory it is written in place", Nobody, 01777, true}));

TEST(HardLinks, EveryNameSeesTheSave) {
    TTempDir Dir;
    WriteBytes(Dir / "screens.lay", "[S]\nk=old\n");
    ASSERT_EQ(::link((Dir / "screens.lay").c_str(), (Dir / "backup.lay").c_str()), 0);
    TIniFile Ini(Dir / "screens.lay");
    Ini.WriteString("S", "k", "new");
    EXPECT_EQ(ReadBytes(Dir / "backup.lay"), "[S]\nk=new\n");
    EXPECT_EQ(StatOf(Dir / "screens.lay").st_ino, StatOf(Dir / "backup.lay").st_ino);
    EXPECT_EQ(StatOf(Dir / "screens.lay").st_nlink, 2u);
}

// A small tmpfs over `Dir` in a mount namespace of the calling (child) process; a reason to skip,
// or "".
std::string MountSmallTmpfs(const std::string &Dir, const char *Size) {
    if (::unshare(CLONE_NEWNS) < 0)
        return "mounting not permitted here (unshare: " + std::string(std::strerror(errno)) + ")";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
        ::mount("tmpfs", Dir.c_str(), "tmpfs", 0, (std::string("size=") + Size).c_str()) < 0)
        return "mounting not permitted here (mount: " + std::string(std::strerror(errno)) + ")";
    return {};
}

// Why a save goes in place, set up as root on the small disk in `Dir` holding `Path`; the saver
// is then `Saver`.
struct InPlaceCase {
    const char *Label;
    void (*SetUp)(const std::string &Dir, const std::string &Path);
    uid_t Saver;
};

void PrintTo(const InPlaceCase &C, std::ostream *Out) { *Out << C.Label; }

class InPlaceOnAFullDisk : public testing::TestWithParam<InPlaceCase> {};

// The rewrite in place reserves the new size first: a full disk fails it before a byte changes, and
// the same save goes through once there is room.
TEST_P(InPlaceOnAFullDisk, FailsBeforeTheOldContentChanges) {
    const InPlaceCase &C = GetParam();
    TTempDir Dir;
    ::chmod(Dir.Path().c_str(), 0755);
    const std::string Report = RunInChild([&]() -> std::string {
        if (std::string Skip = MountSmallTmpfs(Dir.Path(), "256k"); !Skip.empty())
            return "SKIP " + Skip;
        ::chmod(Dir.Path().c_str(), 0755);
        const std::string Path = Dir / "screens.lay";
        {
            TIniFile Ini(Path);
            Ini.SetCacheUpdates(true);
            for (int N = 1; N <= 5; ++N)
                Ini.WriteString("r1", "Client" + std::to_string(N), "PC," + std::to_string(N * 10) + ",10");
            Ini.UpdateFile();
        }
        const std::string Before = ReadBytes(Path);
        const int Filler = ::open((Dir / ".filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string Block(4096, 'f');
        while (::write(Filler, Block.data(), Block.size()) > 0) {
        }
        ::close(Filler);
        C.SetUp(Dir.Path(), Path);
        const ino_t Inode = StatOf(Path).st_ino;

        const auto Save = [&] {
            return RunInChild([&]() -> std::string {
                if (std::string Skip = C.Saver ? BecomeUser(C.Saver) : ""; !Skip.empty())
                    return Skip;
                TIniFile Ini(Path);
                Ini.SetCacheUpdates(true);
                for (int N = 1; N <= 40; ++N)
                    Ini.WriteString("r1", "Client" + std::to_string(N), "PC," + std::string(200, 'x'));
                return Raised([&] { Ini.UpdateFile(); });
            });
        };
        std::string Report = Save() + "\n";
        Report += ReadBytes(Path) == Before ? "intact\n" : "changed to " + std::to_string(ReadBytes(Path).size()) + " bytes\n";
        ::unlink((Dir / ".filler").c_str());
        Report += Save() + "\n";
        Report += ReadBytes(Path).find("Client40=PC,xx") != std::string::npos ? "saved" : "not saved";
        Report += StatOf(Path).st_ino == Inode ? " in place" : " by rename";
        return Report;
    });
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);
    EXPECT_EQ(Report, "EWriteError: Stream write error\nintact\n\nsaved in place");
}

INSTANTIATE_TEST_SUITE_P(Reasons, InPlaceOnAFullDisk, testing::Values(
    InPlaceCase{"a second hard link",
                [](const std::string &Dir, const std::string &Path) { ::link(Path.c_str(), (Dir + "/other.lay").c_str()); },
                0},
    InPlaceCase{"a directory that takes no new file",
                [](const std::string &Dir, const std::string &Path) {
                    ::chmod(Path.c_str(), 0666);
                    ::chmod(Dir.c_str(), 0555);
                },
                Nobody}));

// Where the file system cannot reserve space, the part beyond the old end is written first instead
// (ctest's ini_test_without_fallocate runs the cases above so): this checks that such a run really
// has no fallocate.
TEST(NoFallocate, IsInEffectWhereAsked) {
    if (!std::getenv("ROOMLAYOUT_NO_FALLOCATE"))
        GTEST_SKIP() << "fallocate is the system's own here";
    TTempDir Dir;
    const int Fd = ::open((Dir / "probe").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(Fd, 0);
    const int Reserved = ::fallocate(Fd, FALLOC_FL_KEEP_SIZE, 0, 4096);
    const int Error = errno;
    ::close(Fd);
    EXPECT_EQ(Reserved, -1);
    EXPECT_EQ(Error, EOPNOTSUPP);
}

// Temporary files of writers that are gone are removed by the next save; one whose writer still
// holds it, and every name of another pattern, stays.
TEST(LeftoverTemporaryFiles, OnlyThoseNoWriterHoldsAreRemoved) {
    TTempDir Dir;
    const std::vector<std::string> Kept = {
        ".screens.lay.0123456789ab.tmp.x", ".screens.lay.0123456789a.tmp", ".screens.lay.0123456789AB.tmp",
        ".screens.lay.01234567890g.tmp",   ".other.lay.0123456789ab.tmp",  "screens.lay.0123456789ab.tmp",
        ".screens.lay.ffffffffffff.tmp"}; // the last one is held by a writer
    for (const std::string &Name : Kept)
        WriteBytes(Dir / Name, "x");
    WriteBytes(Dir / ".screens.lay.0123456789ab.tmp", std::string(100000, 'l'));
    WriteBytes(Dir / ".screens.lay.a0a0a0a0a0a0.tmp", "");
    const int Held = ::open((Dir / Kept.back()).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(Held, LOCK_EX), 0);

    TIniFile Ini(Dir / "screens.lay");
    Ini.WriteString("S", "k", "v");
    ::close(Held);
    std::vector<std::string> Expected = Kept;
    Expected.push_back("screens.lay");
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Listing(Dir.Path()), Expected);
    EXPECT_EQ(ReadBytes(Dir / "screens.lay"), "[S]\nk=v\n");
}

// A save removes only leftovers of its own user, as its own temporary files are: a file of that
// name that belongs to someone else stays, whoever saves and whatever the directory permits.
struct LeftoverCase {
    const char *Label;
    uid_t Saver;
    mode_t DirMode;
    uid_t LeftoverOwner;
    bool Removed;
};

void PrintTo(const LeftoverCase &C, std::ostream *Out) { *Out << C.Label; }

class LeftoverOfAUser : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverOfAUser, IsRemovedOnlyByItsOwnersSave) {
    SKIP_UNLESS_ROOT();
    const LeftoverCase &C = GetParam();
    TSharedFile F(C.Saver, C.DirMode, 0644);
    const std::string Leftover = F.Room + "/.screens.lay.0123456789ab.tmp";
    WriteBytes(Leftover, "theirs");
    ASSERT_EQ(::chown(Leftover.c_str(), C.LeftoverOwner, C.LeftoverOwner), 0);
    const std::string Outcome = SaveAs(C.Saver, F.Path);
    if (Outcome.starts_with("SKIP "))
        GTEST_SKIP() << Outcome.substr(5);
    EXPECT_EQ(Outcome, "");
    EXPECT_EQ(ReadBytes(F.Path), "[S]\nk=new\n");
    std::vector<std::string> Expected = {"screens.lay"};
    if (!C.Removed)
        Expected.insert(Expected.begin(), ".screens.lay.0123456789ab.tmp");
    EXPECT_EQ(Listing(F.Room), Expected);
}

INSTANTIATE_TEST_SUITE_P(Owners, LeftoverOfAUser, testing::Values(
    LeftoverCase{"root keeps nobody's file", 0, 0755, Nobody, false},
    LeftoverCase{"root keeps nobody's file in a sticky directory", 0, 01777, Nobody, false},
    LeftoverCase{"nobody keeps another user's file in a directory all may write", Nobody, 0777, Other, false},
    LeftoverCase{"nobody keeps another user's file in a sticky directory", Nobody, 01777, Other, false},
    LeftoverCase{"nobody removes its own", Nobody, 01777, Nobody, true},
    LeftoverCase{"root removes its own", 0, 01777, 0, true}));

// The new content, and the file as the save found it each time it had changed.
class TRecordingContent final : public TTestContent {
public:
    explicit TRecordingContent(std::string Text) : FText(std::move(Text)) {}
    void Rebase(const std::optional<TFileBytes> &Now) override { Rebased.push_back(Now ? std::string(Now->View()) : "(gone)"); }
    uint64_t Bound() const noexcept override { return FText.size(); }
    bool Write(TFileSink &Sink) const override { return Sink.Put(FText); }
    std::vector<std::string> Rebased;

private:
    std::string FText;
};

// Within one tick of the file system's clock, a change in place can leave inode, size and times as
// they were; a racy stamp is compared by content then.
TEST(RacyStamps, AChangeOfContentAloneIsSeen) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, "[S]\nk=aaa\n");
    TFileStamp Loaded;
    ReadExisting(Path, &Loaded);
    ASSERT_TRUE(Loaded.Racy); // written just now
    const TFileStamp AsLoaded = Loaded;

    // The same stamp, but taken from other bytes: as if the file changed in place within the tick.
    WriteBytes(Dir / "same-size", "[S]\nk=bbb\n");
    TFileStamp OfOther;
    ReadExisting(Dir / "same-size", &OfOther);
    Loaded.Hash = OfOther.Hash;
    TRecordingContent Changed("[T]\n");
    SaveSteps(Path, Loaded, Changed);
    EXPECT_EQ(Changed.Rebased, std::vector<std::string>{"[S]\nk=aaa\n"});

    // The same bytes: nothing to rebase on.
    TFileStamp Now;
    ReadExisting(Path, &Now);
    TRecordingContent Unchanged("[U]\n");
    SaveSteps(Path, Now, Unchanged);
    EXPECT_TRUE(Unchanged.Rebased.empty());
    EXPECT_NE(AsLoaded.Hash, OfOther.Hash);
}

// Two processes save different rooms into one file as fast as they can, as two windows would. A
// save may be refused while the other holds the lock (it says so), but no save that returned is
// lost: each process finds its own last save in the file after every save, and the other's room,
// once seen, never goes back.
TEST(TwoWriters, NeitherLosesTheOthersRoom) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    {
        TIniFile Ini(Path);
        Ini.SetCacheUpdates(true);
        for (int N = 0; N < 3000; ++N) // a large file, for long saves
            Ini.WriteString("Pad", "Line" + std::to_string(N), std::string(60, 'p'));
        Ini.UpdateFile();
    }
    constexpr int Rounds = 300;
    int Start[2];
    ASSERT_EQ(::pipe(Start), 0);
    // Each writer runs in a child of its own, waits for the start (the pipe's end), saves its room
    // again and again, and leaves its report in a file: "saved <last round saved> refused <count>".
    const auto Fork = [&](const std::string &Mine, const std::string &Theirs) {
        const pid_t Child = ::fork();
        if (Child != 0)
            return Child;
        ::alarm(600); // a hang guard only
        ::close(Start[1]);
        char Go;
        std::string Report = ::read(Start[0], &Go, 1) == 0 ? "" : "no start";
        int Saved = 0, Refused = 0, TheirsSeen = 0;
        std::string LastError;
        for (int Round = 1; Round <= Rounds && Report.empty(); ++Round) {
            // A refused save is tried again: a refusal comes at once, and would use up the rounds.
            try {
                TIniFile Ini(Path);
                Ini.SetCacheUpdates(true);
                Ini.WriteInteger("Raeume", "Anzahl", 1);
                Ini.WriteString("Raeume", "Namen", Mine);
                Ini.WriteInteger(Mine, "Round", Round);
                Ini.UpdateFile();
                Saved = Round;
            } catch (const Exception &E) {
                LastError = E.Message();
                if (++Refused > 1000000)
                    Report = Mine + " was refused too often: " + LastError;
                --Round;
                continue;
            }
            // Read back, as soon as the other writer lets us.
            for (int Try = 0;; ++Try) {
                try {
                    TIniFile Check(Path);
                    const int Own = Check.ReadInteger(Mine, "Round", 0), Seen = Check.ReadInteger(Theirs, "Round", 0);
                    if (Own != Saved)
                        Report = Mine + " lost its save " + std::to_string(Saved) + ": the file holds " + std::to_string(Own);
                    else if (Seen < TheirsSeen)
                        Report = Mine + " saw " + Theirs + " go back from " + std::to_string(TheirsSeen) + " to " +
                                 std::to_string(Seen);
                    else if (Check.ReadString("Pad", "Line2999", "") != std::string(60, 'p'))
                        Report = Mine + " lost the padding";
                    TheirsSeen = Seen;
                    break;
                } catch (const Exception &) {
                    if (Try > 100000) {
                        Report = Mine + " could not read the file";
                        break;
                    }
                }
            }
        }
        if (Report.empty())
            Report = "saved " + std::to_string(Saved) + " refused " + std::to_string(Refused) + " (" + LastError + ")";
        WriteBytes(Dir / (Mine + ".report"), Report);
        ::_exit(0);
    };
    const pid_t A = Fork("A", "B"), B = Fork("B", "A");
    ::close(Start[0]);
    ::close(Start[1]); // the start
    for (const pid_t Child : {A, B}) {
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        EXPECT_TRUE(WIFEXITED(Status)) << "a writer died: status " << Status;
    }
    TIniFile Final(Path);
    for (const char *Mine : {"A", "B"}) {
        const std::string Report = ReadBytes(Dir / (std::string(Mine) + ".report"));
        RecordProperty(Mine, Report);
        int Saved = -1, Refused = -1;
        ASSERT_EQ(std::sscanf(Report.c_str(), "saved %d refused %d", &Saved, &Refused), 2) << Report;
        EXPECT_GT(Saved, 0) << Report;
        EXPECT_EQ(Final.ReadInteger(Mine, "Round", 0), Saved) << Mine << ": " << Report;
    }
}

} // namespace
