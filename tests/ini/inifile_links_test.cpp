// What the rewrite replaces when the name is not a plain file: a symbolic link stays a link and
// the file it leads to is rewritten, but only a link the kernel would follow for the saver in a
// directory others may write; pipes and devices are refused.
#include "ini_test_support.h"
#include "inifile.h"
#include "save_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What the store is built of, tested here.
using namespace Ini;

namespace {

std::string LinkTarget(const std::string &Path) {
    char Target[PATH_MAX];
    const ssize_t Length = ::readlink(Path.c_str(), Target, sizeof Target);
    return Length < 0 ? std::string("(no link)") : std::string(Target, static_cast<size_t>(Length));
}

// New content of a fixed text, whatever the file held.
class TFixedContent final : public TTestContent {
public:
    explicit TFixedContent(std::string Text) : FText(std::move(Text)) {}
    void Rebase(const std::optional<TFileBytes> &) override {}
    uint64_t Bound() const noexcept override { return FText.size(); }
    bool Write(TFileSink &Sink) const override { return Sink.Put(FText); }

private:
    std::string FText;
};

TEST(SymbolicLinks, ChainOfRelativeLinksLeadsToTheFileRewritten) {
    TTempDir Dir;
    ASSERT_EQ(::mkdir((Dir / "conf").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((Dir / "data").c_str(), 0755), 0);
    WriteBytes(Dir / "data/real.ini", "[S]\nk=old\n");
    // Each relative target is taken from the directory of its own link.
    ASSERT_EQ(::symlink("next.ini", (Dir / "conf/screens.lay").c_str()), 0);
    ASSERT_EQ(::symlink("../data/real.ini", (Dir / "conf/next.ini").c_str()), 0);

    TIniFile Ini(Dir / "conf/screens.lay");
    EXPECT_EQ(Ini.ReadString("S", "k", "dflt"), "old");
    Ini.WriteString("S", "k", "new");

    EXPECT_EQ(ReadBytes(Dir / "data/real.ini"), "[S]\nk=new\n");
    EXPECT_EQ(LinkTarget(Dir / "conf/screens.lay"), "next.ini");
    EXPECT_EQ(LinkTarget(Dir / "conf/next.ini"), "../data/real.ini");
    EXPECT_EQ(Listing(Dir / "conf"), (std::vector<std::string>{"next.ini", "screens.lay"}));
    EXPECT_EQ(Listing(Dir / "data"), std::vector<std::string>{"real.ini"});
}

TEST(SymbolicLinks, DanglingLinkGetsItsFile) {
    TTempDir Dir;
    ASSERT_EQ(::symlink("new.ini", (Dir / "screens.lay").c_str()), 0);
    TIniFile Ini(Dir / "screens.lay");
    EXPECT_TRUE(Ini.Sections().empty());
    Ini.WriteString("S", "k", "v");
    EXPECT_EQ(LinkTarget(Dir / "screens.lay"), "new.ini");
    EXPECT_EQ(ReadBytes(Dir / "new.ini"), "[S]\nk=v\n");
}

TEST(SymbolicLinks, LoopRaisesCreateError) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    TIniFile Ini(Path); // made while the name is free
    ASSERT_EQ(::symlink("screens.lay", Path.c_str()), 0);
    // A loop is no missing file: loading says it cannot open it.
    EXPECT_EQ(Raised([&] { TIniFile Loaded(Path); }), "EFOpenError: Unable to open file \"" + Path + "\"");
    EXPECT_EQ(Raised([&] { Ini.WriteString("S", "k", "v"); }), "EFCreateError: Unable to create file \"" + Path + "\"");
    EXPECT_EQ(LinkTarget(Path), "screens.lay");
}

// A link in a directory that other users may write, met by a load or a save of another user (root
// included): followed only where the kernel's protected_symlinks rule lets that user follow it,
// whatever the system's own setting. Where it may not, the load and the save are refused and the
// file the link names is neither read, written nor created.
struct PlantedCase {
    const char *Label;
    mode_t SharedMode; // of the directory "shared" that holds the link
    uid_t SharedOwner;
    uid_t LinkOwner;
    uid_t Actor;       // who loads and saves
    const char *Link;  // the link's name in "shared"
    const char *Target;
    const char *Name;  // the name loaded and saved, below the scratch directory
    bool Followed;
};

void PrintTo(const PlantedCase &C, std::ostream *Out) { *Out << C.Label; }

class PlantedLink : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLink, IsFollowedOnlyAsTheKernelWould) {
    const PlantedCase &C = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test needs root, to act as several users";
    TTempDir Dir;
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    const std::string Victim = Dir / "victim", Shared = Dir / "shared", Path = Dir / C.Name;
    ASSERT_EQ(::mkdir(Victim.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Shared.c_str(), 0755), 0);
    WriteBytes(Victim + "/passwd", "[S]\nk=old\n");
    ASSERT_EQ(::chmod((Victim + "/passwd").c_str(), 0666), 0); // the kernel's rule refuses, not the mode
    ASSERT_EQ(::link((Victim + "/passwd").c_str(), (Victim + "/passwd.2").c_str()), 0);
    ASSERT_EQ(::chown(Shared.c_str(), C.SharedOwner, C.SharedOwner), 0);
    ASSERT_EQ(::chmod(Shared.c_str(), C.SharedMode), 0);
    const std::string Link = Shared + "/" + C.Link;
    ASSERT_EQ(::symlink(C.Target, Link.c_str()), 0);
    ASSERT_EQ(::lchown(Link.c_str(), C.LinkOwner, C.LinkOwner), 0);
    if (C.Actor != 0) {
        ASSERT_EQ(::chmod(Victim.c_str(), 0777), 0); // a dangling link's file could be created
    }

    const std::string Report = RunInChild([&]() -> std::string {
        if (std::string Skip = C.Actor ? BecomeUser(C.Actor) : ""; !Skip.empty())
            return Skip;
        std::string Loaded;
        std::string Report = Raised([&] { Loaded = std::string(ReadExisting(Path).View()); });
        Report += "|" + Loaded + "|";
        TFixedContent Content("[S]\nk=new\n");
        return Report + Raised([&] { SaveSteps(Path, TFileStamp{}, Content); });
    });
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);
    const std::string Quoted = "\"" + Path + "\"";
    const bool Dangling = std::string(C.Target).ends_with("/new");
    const std::string Written = Victim + (Dangling ? "/new" : "/passwd");
    std::vector<std::string> VictimFiles = {"passwd", "passwd.2"};
    if (C.Followed) {
        EXPECT_EQ(Report, Dangling ? "EFOpenError: Unable to open file " + Quoted + "||" : "|[S]\nk=old\n|");
        EXPECT_EQ(ReadBytes(Written), "[S]\nk=new\n");
        if (Dangling)
            VictimFiles.insert(VictimFiles.begin(), "new");
    } else {
        EXPECT_EQ(Report, "EFOpenError: Unable to open file " + Quoted + "||EFCreateError: Unable to create file " + Quoted);
        EXPECT_EQ(ReadBytes(Victim + "/passwd"), "[S]\nk=old\n");
    }
    EXPECT_EQ(Listing(Victim), VictimFiles);
    EXPECT_EQ(LinkTarget(Link), C.Target);
    EXPECT_EQ(Listing(Shared), std::vector<std::string>{C.Link});
}

INSTANTIATE_TEST_SUITE_P(Owners, PlantedLink, testing::Values(
    // Refused: the link belongs neither to the follower nor to the owner of the sticky directory
    // that all may write.
    PlantedCase{"nobody's link followed by root", 01777, 0, Nobody, 0, "screens.lay", "../victim/passwd",
                "shared/screens.lay", false},
    PlantedCase{"nobody's link to a file of two names", 01777, 0, Nobody, 0, "screens.lay", "../victim/passwd.2",
                "shared/screens.lay", false},
    PlantedCase{"nobody's dangling link", 01777, 0, Nobody, 0, "screens.lay", "../victim/new", "shared/screens.lay", false},
    PlantedCase{"nobody's link to a directory on the way", 01777, 0, Nobody, 0, "sub", "../victim", "shared/sub/passwd",
                false},
    PlantedCase{"another user's link followed by nobody", 01777, 0, Other, Nobody, "screens.lay", "../victim/passwd",
                "shared/screens.lay", false},
    // Followed, as the kernel would.
    PlantedCase{"the follower's own link", 01777, 0, 0, 0, "screens.lay", "../victim/passwd", "shared/screens.lay", true},
    PlantedCase{"nobody's own link followed by nobody", 01777, 0, Nobody, Nobody, "screens.lay", "../victim/passwd",
                "shared/screens.lay", true},
    PlantedCase{"a link of the directory's owner", 01777, Nobody, Nobody, 0, "screens.lay", "../victim/passwd",
                "shared/screens.lay", true},
    PlantedCase{"a dangling link of the directory's owner", 01777, Nobody, Nobody, 0, "screens.lay", "../victim/new",
                "shared/screens.lay", true},
    PlantedCase{"a directory all may write but not sticky", 0777, 0, Nobody, 0, "screens.lay", "../victim/passwd",
                "shared/screens.lay", true},
    PlantedCase{"a sticky directory not all may write", 01775, 0, Nobody, 0, "screens.lay", "../victim/passwd",
                "shared/screens.lay", true},
    PlantedCase{"a link to a directory on the way, of the directory's owner", 01777, Nobody, Nobody, 0, "sub", "../victim",
                "shared/sub/passwd", true}));

// Missing directories of a name are made where the walk reaches them, through a link only where it
// may be followed: nobody's link in a sticky directory makes nothing appear where it leads.
TEST(PlantedLinkOnTheWay, MakesNoDirectoryWhereItLeads) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test needs root, to act as two users";
    for (const uid_t LinkOwner : {Nobody, uid_t{0}}) {
        SCOPED_TRACE(LinkOwner ? "nobody's link" : "root's own link");
        TTempDir Dir;
        const std::string Victim = Dir / "victim", Shared = Dir / "shared";
        ASSERT_EQ(::mkdir(Victim.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Shared.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
        ASSERT_EQ(::symlink("../victim", (Shared + "/sub").c_str()), 0);
        ASSERT_EQ(::lchown((Shared + "/sub").c_str(), LinkOwner, LinkOwner), 0);
        const std::string Path = Shared + "/sub/deeper/screens.lay";
        TIniFile Ini(Path);
        const std::string Outcome = Raised([&] { Ini.WriteString("S", "k", "v"); });
        if (LinkOwner) {
            EXPECT_EQ(Outcome, "EInOutError: Could not create directory \"" + Shared + "/sub/deeper\"");
            EXPECT_EQ(Listing(Victim), std::vector<std::string>{});
        } else {
            EXPECT_EQ(Outcome, "");
            EXPECT_EQ(ReadBytes(Victim + "/deeper/screens.lay"), "[S]\nk=v\n");
        }
        EXPECT_EQ(Listing(Shared), std::vector<std::string>{"sub"});
    }
}

// Another user swaps its own file for a link between the save's (or the load's) look at the name
// and its open: the open follows no link it did not check. A preloaded library makes the swap at the
// first open of the name (ctest's ini_test_with_swaps runs this so); without it the test is skipped.
TEST(LinkSwappedIn, BetweenTheCheckAndTheOpenIsNotFollowed) {
    if (!std::getenv("ROOMLAYOUT_SWAP_SHIM"))
        GTEST_SKIP() << "runs with the swapping library preloaded (ctest -R ini_test_with_swaps)";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test needs root, to act as two users";
    for (const bool Saving : {false, true}) {
        SCOPED_TRACE(Saving ? "save" : "load");
        TTempDir Dir;
        ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
        const std::string Victim = Dir / "victim", Shared = Dir / "shared", Path = Shared + "/screens.lay";
        ASSERT_EQ(::mkdir(Victim.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Shared.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
        WriteBytes(Victim + "/passwd", "[S]\nk=secret\n");
        ASSERT_EQ(::link((Victim + "/passwd").c_str(), (Victim + "/passwd.2").c_str()), 0);
        WriteBytes(Path, "[S]\nk=mine\n");
        ASSERT_EQ(::chown(Path.c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
        ASSERT_EQ(::symlink("../victim/passwd", (Shared + "/.swap").c_str()), 0);
        ASSERT_EQ(::lchown((Shared + "/.swap").c_str(), Nobody, Nobody), 0);

        const std::string Report = RunInChild([&]() -> std::string {
            TIniFile Ini(Path); // nobody's file, loaded before the swap
            ::setenv("ROOMLAYOUT_SWAP_FROM", (Shared + "/.swap").c_str(), 1);
            ::setenv("ROOMLAYOUT_SWAP_TO", Path.c_str(), 1);
            if (Saving)
                return Raised([&] { Ini.WriteString("S", "k", "root"); });
            std::string Loaded;
            return Raised([&] { Loaded = std::string(ReadExisting(Path).View()); }) + Loaded;
        });
        const std::string Quoted = "\"" + Path + "\"";
        EXPECT_EQ(Report, Saving ? "EFCreateError: Unable to create file " + Quoted : "EFOpenError: Unable to open file " + Quoted);
        EXPECT_EQ(LinkTarget(Path), "../victim/passwd"); // the swap was made
        EXPECT_EQ(ReadBytes(Victim + "/passwd"), "[S]\nk=secret\n");
        EXPECT_EQ(Listing(Shared), std::vector<std::string>{"screens.lay"});
    }
}

// Anything but a regular file (after links are followed) is refused at once by loading and by
// saving, and stays as it was: a pipe without a writer makes no open wait, a device that never ends
// is not read.
struct SpecialCase {
    const char *Label;
    // Makes the entry "screens.lay" in `Dir`; a reason to skip, or "".
    std::string (*Make)(const std::string &Dir);
    mode_t Type; // of the entry itself, as lstat tells
};

void PrintTo(const SpecialCase &C, std::ostream *Out) { *Out << C.Label; }

std::string Reason(const char *What) { return std::string(What) + ": " + std::strerror(errno); }

class SpecialFiles : public testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialFiles, AreRefusedAtOnceAndLeftAlone) {
    const SpecialCase &C = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    // The store is made while the name is free, so that the save meets the special file too.
    const std::string Report = RunInChild([&]() -> std::string {
        ::alarm(120); // a hang guard only: a call that waits is killed and the child reported dead
        TIniFile Early(Path);
        if (std::string Skip = C.Make(Dir.Path()); !Skip.empty())
            return "SKIP " + Skip;
        std::string Report = Raised([&] { TIniFile Ini(Path); }) + "\n";
        Report += Raised([&] { Early.WriteString("S", "k", "v"); });
        return Report;
    });
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);
    const std::string Quoted = "\"" + Path + "\"";
    EXPECT_EQ(Report, "EFOpenError: Unable to open file " + Quoted + "\nEFCreateError: Unable to create file " + Quoted);
    struct stat Status {};
    ASSERT_EQ(::lstat(Path.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & S_IFMT, C.Type);
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"screens.lay"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFiles, testing::Values(
    SpecialCase{"pipe without a writer",
                [](const std::string &Dir) { return ::mkfifo((Dir + "/screens.lay").c_str(), 0666) < 0 ? Reason("mkfifo") : ""; },
                S_IFIFO},
    SpecialCase{"link to /dev/zero",
                [](const std::string &Dir) { return ::symlink("/dev/zero", (Dir + "/screens.lay").c_str()) < 0 ? Reason("symlink") : ""; },
                S_IFLNK},
    SpecialCase{"link to /dev/full",
                [](const std::string &Dir) { return ::symlink("/dev/full", (Dir + "/screens.lay").c_str()) < 0 ? Reason("symlink") : ""; },
                S_IFLNK},
    // A node of its own for the null device, so that a faulty save replaces nothing outside.
    SpecialCase{"null device node",
                [](const std::string &Dir) {
                    return ::mknod((Dir + "/screens.lay").c_str(), S_IFCHR | 0666, makedev(1, 3)) < 0 ? Reason("mknod") : "";
                },
                S_IFCHR}));

} // namespace
