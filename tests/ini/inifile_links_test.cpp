// What the rewrite replaces when the name is not a plain file: a symbolic link stays a link and
// the file it leads to is rewritten; a device stays a device.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <sys/stat.h>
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

TEST(Devices, StayDevicesAndAreWrittenInPlace) {
    TTempDir Dir;
    const std::string Path = Dir / "null";
    // A node of its own for the null device, so that a faulty rewrite replaces nothing outside.
    if (::mknod(Path.c_str(), S_IFCHR | 0666, makedev(1, 3)) < 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    TIniFile Ini(Path);
    Ini.WriteString("S", "k", "v");
    struct stat Status {};
    ASSERT_EQ(::lstat(Path.c_str(), &Status), 0);
    EXPECT_TRUE(S_ISCHR(Status.st_mode));
    EXPECT_EQ(Status.st_rdev, makedev(1, 3));
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"null"});
}

} // namespace
