// Saving on a FAT file system mounted through FUSE (Debian's fusefat), as on a USB stick: no hard
// links, no rename that refuses to replace, no space reservation and no ftruncate. The first save in
// an empty directory then goes in place on a file it creates. Needs /dev/fuse, fusefat, mkfs.fat
// and fusermount; skips with the reason where one is missing or the mount is refused.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool OnPath(const std::string &Program) {
    return std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) == 0;
}

bool IsMountPoint(const std::string &Path) {
    std::ifstream Mounts("/proc/self/mountinfo");
    for (std::string Line; std::getline(Mounts, Line);)
        if (Line.find(" " + Path + " ") != std::string::npos)
            return true;
    return false;
}

// A FAT image of 1 MiB mounted read-write at a directory by a fusefat of our own (in the
// foreground, so that a file system that hangs can be stopped), unmounted at the end.
class TFatMount {
public:
    explicit TFatMount(const TTempDir &Dir) : FImage(Dir / "fat.img"), FPath(Dir / "mnt") {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            FSkip = "no usable /dev/fuse here";
            return;
        }
        for (const char *Program : {"mkfs.fat", "fusefat", "fusermount"})
            if (!OnPath(Program)) {
                FSkip = std::string(Program) + " is not installed (packages dosfstools, fusefat, fuse)";
                return;
            }
        if (::mkdir(FPath.c_str(), 0755) != 0 ||
            std::system(("mkfs.fat -C " + FImage + " 1024 >/dev/null 2>&1").c_str()) != 0) {
            FSkip = "cannot make the FAT image";
            return;
        }
        FServer = ::fork();
        if (FServer == 0) {
            const int Null = ::open("/dev/null", O_RDWR);
            ::dup2(Null, 1);
            ::dup2(Null, 2);
            ::execlp("fusefat", "fusefat", "-f", "-s", "-o", "rw+", FImage.c_str(), FPath.c_str(), nullptr);
            ::_exit(127);
        }
        // Until the file system is mounted, or its server gave up (mounting not permitted).
        int Status = 0;
        for (int Tries = 0; Tries < 100 && FServer > 0 && !IsMountPoint(FPath); ++Tries) {
            if (::waitpid(FServer, &Status, WNOHANG) == FServer)
                FServer = -1;
            else
                ::usleep(100'000);
        }
        if (FServer < 0 || !IsMountPoint(FPath))
            FSkip = "mounting through FUSE is not permitted here";
    }
    ~TFatMount() {
        if (FServer <= 0)
            return;
        if (std::system(("fusermount -u " + FPath + " >/dev/null 2>&1").c_str()) != 0) {
            ::kill(FServer, SIGKILL); // hung: the mount is cut off and goes when no longer in use
            [[maybe_unused]] const int Ignored = std::system(("fusermount -u -z " + FPath + " >/dev/null 2>&1").c_str());
        }
        int Status = 0;
        ::waitpid(FServer, &Status, 0);
    }
    TFatMount(const TFatMount &) = delete;
    TFatMount &operator=(const TFatMount &) = delete;

    const std::string &Skip() const noexcept { return FSkip; }
    const std::string &Path() const noexcept { return FPath; }

private:
    std::string FImage, FPath, FSkip;
    pid_t FServer = -1;
};

#define SKIP_WITHOUT_FAT(Mount)                                                                                        \
    do {                                                                                                               \
        if (!(Mount).Skip().empty())                                                                                   \
            GTEST_SKIP() << (Mount).Skip();                                                                            \
    } while (false)

// The saves of the program on such a mount, one after another in a folder of the stick: the first
// save in an empty folder, a second save over the file, a merge into a file edited by hand
// meanwhile, and a save that makes the file shorter. Every step on the mount runs in a child that a
// hanging file system cannot hold for ever.
TEST(FatThroughFuse, SavesAndLoads) {
    TTempDir Dir;
    const TFatMount Mount(Dir);
    SKIP_WITHOUT_FAT(Mount);
    const std::string Folder = Mount.Path() + "/rooms";
    const std::string Path = Folder + "/screens.lay";
    ASSERT_EQ(RunInChild([&] { return std::to_string(::mkdir(Folder.c_str(), 0755)); }), "0");
    struct Step {
        const char *Label;
        const char *HandMade; // the file as made by hand before the store loads it, or null
        const char *Section, *Ident, *Value;
        const char *Expected;
    };
    const std::vector<Step> Steps = {
        {"first save", nullptr, "Raeume", "Namen", "r101", "[Raeume]\nNamen=r101\n"},
        {"second save", nullptr, "r101", "Anzahl", "5", "[Raeume]\nNamen=r101\n\n[r101]\nAnzahl=5\n"},
        {"merge into a hand-edited file", "[Raeume]\nNamen=r101\n\n[r101]\n; by hand\nAnzahl=5\n", "r101", "Client1",
         "PC,10,10", "[Raeume]\nNamen=r101\n\n[r101]\n; by hand\nAnzahl=5\nClient1=PC,10,10\n"},
        {"shorter", "[Raeume]\nNamen=a long name that the next save replaces\n", "Raeume", "Namen", "r2",
         "[Raeume]\nNamen=r2\n"},
    };
    for (const Step &S : Steps) {
        const std::string Report = RunInChild([&]() -> std::string {
            ::alarm(60);
            if (S.HandMade) { // made anew, as an editor saving under a new name would
                WriteBytes(Folder + "/edited", S.HandMade);
                if (::rename((Folder + "/edited").c_str(), Path.c_str()) != 0)
                    return "cannot make the hand-made file";
            }
            std::string Report = Raised([&] {
                TIniFile Ini(Path);
                Ini.WriteString(S.Section, S.Ident, S.Value);
            });
            Report += "|" + ReadBytes(Path) + "|";
            for (const std::string &Name : Listing(Folder))
                Report += Name + " ";
            TIniFile Loaded(Path);
            return Report + "|" + Loaded.ReadString(S.Section, S.Ident, "none");
        });
        EXPECT_EQ(Report, "|" + std::string(S.Expected) + "|screens.lay |" + S.Value) << S.Label;
    }
}

} // namespace
