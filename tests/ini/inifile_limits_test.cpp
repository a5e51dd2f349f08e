// The size limit of the files the store reads and replaces, and when the store decides that there
// is no file at all.
#include "filebytes.h"
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// What the store is built of, tested here.
using namespace Ini;

namespace {

std::string Quoted(const std::string &Text) { return "\"" + Text + "\""; }

// Bytes this process has read through read calls so far, or -1 where the kernel does not count.
long long BytesRead() {
    std::ifstream Io("/proc/self/io");
    std::string Name;
    long long Value = 0;
    while (Io >> Name >> Value)
        if (Name == "rchar:")
            return Value;
    return -1;
}

struct SizeCase {
    const char *Label;
    off_t Size; // of a sparse file of NULs
};

void PrintTo(const SizeCase &C, std::ostream *Out) { *Out << C.Label; }

class FileAboveTheLimit : public testing::TestWithParam<SizeCase> {};

// Loading and saving refuse the file before reading it: the process reads (almost) nothing.
TEST_P(FileAboveTheLimit, IsRefusedWithoutReading) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    const std::string Report = RunInChild([&]() -> std::string {
        TIniFile Ini(Path); // no file yet
        const int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY, 0644);
        if (Fd < 0 || ::ftruncate(Fd, GetParam().Size) < 0 || ::close(Fd) < 0)
            return "cannot make the sparse file";
        const long long Before = BytesRead();
        std::string Report = Raised([&] { TIniFile Loaded(Path); }) + "|";
        Report += Raised([&] { Ini.WriteString("S", "k", "v"); }) + "|";
        const long long Read = BytesRead() - Before;
        Report += Before < 0 || Read < (1 << 20) ? "nothing read" : "read " + std::to_string(Read) + " bytes";
        return Report;
    });
    EXPECT_EQ(Report, "EFOpenError: Unable to open file " + Quoted(Path) + "|EFCreateError: Unable to create file " +
                          Quoted(Path) + "|nothing read");
    struct stat Status {};
    ASSERT_EQ(::stat(Path.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_size, GetParam().Size);
    EXPECT_LT(Status.st_blocks, 64); // still sparse: not a byte written
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"screens.lay"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileAboveTheLimit, testing::Values(
    SizeCase{"one byte above", MaxFileSize + 1},
    SizeCase{"3 GiB", off_t{3} << 30}));

// A file of exactly the limit still loads and saves.
TEST(FileAtTheLimit, LoadsAndSaves) {
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    WriteBytes(Path, "[S]\nk=v\n");
    ASSERT_EQ(::truncate(Path.c_str(), MaxFileSize), 0);
    TIniFile Ini(Path);
    EXPECT_EQ(Ini.ReadString("S", "k", "dflt"), "v");
    EXPECT_EQ(Raised([&] { Ini.WriteString("S", "k", "w"); }), "");
    EXPECT_EQ(ReadBytes(Path), "[S]\nk=w\n"); // the NULs count as blanks and are dropped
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

class ContentAboveTheLimit : public testing::TestWithParam<bool> {};

// A save whose new content would be larger than the store reads is refused before a byte is
// written, by rename and in place (a second hard link): the file stays as it was, loadable. The
// file is at the limit and sparse: one value whose bytes are NULs between its first and last, which
// the rewrite keeps, so one more entry takes the content past the limit.
TEST_P(ContentAboveTheLimit, IsRefusedBeforeWriting) {
    const bool HardLinked = GetParam();
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    const std::string Head = "[S]\nk=a", Tail = "b\n";
    const int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::pwrite(Fd, Head.data(), Head.size(), 0), static_cast<ssize_t>(Head.size()));
    ASSERT_EQ(::pwrite(Fd, Tail.data(), Tail.size(), MaxFileSize - static_cast<off_t>(Tail.size())),
              static_cast<ssize_t>(Tail.size()));
    ASSERT_EQ(::close(Fd), 0);
    if (HardLinked) {
        ASSERT_EQ(::link(Path.c_str(), (Dir / "second").c_str()), 0);
    }
    struct stat Before {};
    ASSERT_EQ(::stat(Path.c_str(), &Before), 0);
    const std::string Report = RunInChild([&]() -> std::string {
        TIniFile Ini(Path);
        const long long Start = BytesWritten();
        std::string Report = Raised([&] { Ini.WriteString("S", "j", "1"); });
        const long long Written = BytesWritten() - Start;
        Report += "|" + std::string(Start < 0 || Written < (1 << 20) ? "nothing written" : std::to_string(Written) + " bytes written");
        return Report + "|" + std::to_string(Ini.ReadString("S", "k", "").size());
    });
    const off_t ValueSize = MaxFileSize - 7; // all the file but "[S]\nk=" and the last line end
    EXPECT_EQ(Report, "EWriteError: Stream write error|nothing written|" + std::to_string(ValueSize));
    struct stat After {};
    ASSERT_EQ(::stat(Path.c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino);
    EXPECT_EQ(After.st_size, MaxFileSize);
    EXPECT_EQ(After.st_blocks, Before.st_blocks); // still sparse: no byte reserved or written
    EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
    EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
    EXPECT_EQ(Listing(Dir.Path()), HardLinked ? (std::vector<std::string>{"screens.lay", "second"})
                                              : std::vector<std::string>{"screens.lay"});
}

INSTANTIATE_TEST_SUITE_P(Paths, ContentAboveTheLimit, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &Info) { return Info.param ? "InPlace" : "ByRename"; });

struct PresenceCase {
    const char *Label;
    mode_t DirectoryMode;   // of the working directory, once the store's user is in it
    const char *Name;       // as given to the store, relative to the working directory
    bool Present;           // whether screens.lay is there
    const char *Expected;   // what loading raises; %s for the name
};

void PrintTo(const PresenceCase &C, std::ostream *Out) { *Out << C.Label; }

class FileNotThere : public testing::TestWithParam<PresenceCase> {};

// Only a file that is known to be absent gives an empty store. A working directory that may not be
// searched hides whether the file is there: loading must say it cannot open it, not show nothing.
// Permission bits stop only a user who is not root: the loading child becomes "nobody".
TEST_P(FileNotThere, OnlyWhenKnownToBeAbsent) {
    const PresenceCase &C = GetParam();
    TTempDir Dir;
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    const std::string Work = Dir / "work";
    ASSERT_EQ(::mkdir(Work.c_str(), 0755), 0);
    WriteBytes(Work + "/plain", "no directory");
    if (C.Present)
        WriteBytes(Work + "/screens.lay", "[S]\nk=v\n");
    const std::string Report = RunInChild([&]() -> std::string {
        if (::chdir(Work.c_str()) < 0 || ::chmod(Work.c_str(), C.DirectoryMode) < 0)
            return "cannot enter the working directory";
        if (::geteuid() == 0 && (::setgroups(0, nullptr) < 0 || ::setgid(65534) < 0 || ::setuid(65534) < 0))
            return "SKIP cannot become an unprivileged user";
        std::string Sections = "none";
        std::string Report = Raised([&] {
            TIniFile Ini(C.Name);
            Sections = std::to_string(ModelOf(Ini).size());
        });
        return Report + "|" + Sections;
    });
    ::chmod(Work.c_str(), 0755);
    if (Report.starts_with("SKIP "))
        GTEST_SKIP() << Report.substr(5);
    std::string Expected = C.Expected;
    if (const auto At = Expected.find("%s"); At != std::string::npos)
        Expected.replace(At, 2, Quoted(C.Name));
    EXPECT_EQ(Report, Expected);
}

INSTANTIATE_TEST_SUITE_P(Directories, FileNotThere, testing::Values(
    PresenceCase{"absent", 0755, "screens.lay", false, "|0"},
    PresenceCase{"present", 0755, "screens.lay", true, "|1"},
    PresenceCase{"a part of the path is a file", 0755, "plain/screens.lay", false, "|0"},
    PresenceCase{"a missing directory on the path", 0755, "gone/screens.lay", false, "|0"},
    PresenceCase{"unsearchable directory, file present", 0, "screens.lay", true, "EFOpenError: Unable to open file %s|none"},
    PresenceCase{"unsearchable directory, file absent", 0, "screens.lay", false, "EFOpenError: Unable to open file %s|none"}));

} // namespace
