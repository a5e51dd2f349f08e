// What the rewrite replaces when the name is not a plain file: a symbolic link stays a link and
// the file it leads to is rewritten; pipes and devices are refused.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string LinkTarget(const std::string &Path) {
    char Target[PATH_MAX];
    const ssize_t Length = ::readlink(Path.c_str(), Target, sizeof Target);
    return Length < 0 ? std::string("(no link)") : std::string(Target, static_cast<size_t>(Length));
}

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
    ASSERT_EQ(::symlink("screens.lay", Path.c_str()), 0);
    TIniFile Ini(Path);
    EXPECT_EQ(Raised([&] { Ini.WriteString("S", "k", "v"); }), "EFCreateError: Unable to create file \"" + Path + "\"");
    EXPECT_EQ(LinkTarget(Path), "screens.lay");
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
