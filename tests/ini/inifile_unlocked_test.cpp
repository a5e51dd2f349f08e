// Programs that take no lock (cp, cp -p, mv, an editor that saves by rename, a write in place of
// the same size) may change the file while a save writes its new content. The save looks once more
// before it renames or writes in place, and when the file is no longer the one its content was
// composed against, it composes the content anew on what the file holds now and writes again: the
// other program's change is kept. A file changed under every try is given up with the save's error.
#include "ini_test_support.h"
#include "save_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the store is built of, tested here.
using namespace Ini;

namespace {

const std::string Original = "[A]\nk=old\n";
const std::string Theirs = "[A]\nk=cp1\n"; // the same size: only times, inode or bytes tell
const std::string Ours = "[S]\nk=new\n";

// The file's content with a section of ours after it, as a save that adds a section composes it.
// The other program runs when the content is first composed: to be counted (the rewrite in place
// counts it before it writes) or written (the temporary file is being written), or at every time.
class TIntrudedContent final : public TTestContent {
public:
    TIntrudedContent(std::string Base, std::function<void()> Intruder, bool Always)
        : FBase(std::move(Base)), FIntruder(std::move(Intruder)), FAlways(Always) {}

    void Rebase(const std::optional<TFileBytes> &Now) override {
        FBase = Now ? std::string(Now->View()) : std::string();
        Rebased.push_back(FBase);
        FIntruded = false;
    }
    uint64_t Bound() const noexcept override { return FBase.size() + Ours.size(); }
    bool Write(TFileSink &Sink) const override {
        Intrude();
        return Sink.Put(FBase) && Sink.Put(Ours);
    }
    std::vector<std::string> Rebased;

private:
    void Intrude() const {
        if (FIntruded || (Times > 0 && !FAlways))
            return;
        FIntruded = true;
        ++Times;
        FIntruder();
    }
    std::string FBase;
    std::function<void()> FIntruder;
    bool FAlways;
    mutable bool FIntruded = false;
    mutable int Times = 0;
};

void Run(const std::string &Command) {
    if (std::system(Command.c_str()) != 0)
        throw std::runtime_error("failed: " + Command);
}

struct WriterCase {
    const char *Label;
    // Changes "screens.lay" in `Dir`, where "theirs" holds Theirs.
    void (*Change)(const std::string &Dir);
};

void PrintTo(const WriterCase &C, std::ostream *Out) { *Out << C.Label; }

const WriterCase Writers[] = {
    {"cp", [](const std::string &Dir) { Run("cp '" + Dir + "/theirs' '" + Dir + "/screens.lay'"); }},
    // The copy keeps the times of its source, which are those of the file as it was loaded.
    {"cp -p", [](const std::string &Dir) {
         Run("touch -r '" + Dir + "/screens.lay' '" + Dir + "/theirs' && cp -p '" + Dir + "/theirs' '" + Dir + "/screens.lay'");
     }},
    {"mv", [](const std::string &Dir) { Run("cp '" + Dir + "/theirs' '" + Dir + "/next' && mv '" + Dir + "/next' '" + Dir + "/screens.lay'"); }},
    {"a write in place of the same size", [](const std::string &Dir) {
         const int Fd = ::open((Dir + "/screens.lay").c_str(), O_WRONLY);
         if (Fd < 0 || ::pwrite(Fd, Theirs.data(), Theirs.size(), 0) != static_cast<ssize_t>(Theirs.size()))
             throw std::runtime_error("cannot write in place");
         ::close(Fd);
     }},
};

struct Scene {
    TTempDir Dir;
    std::string Path = Dir / "screens.lay";
    TFileStamp Loaded;

    // `Names` > 1: the file has that many hard links, and is written in place.
    explicit Scene(int Names) {
        WriteBytes(Path, Original);
        WriteBytes(Dir / "theirs", Theirs);
        for (int N = 2; N <= Names; ++N)
            ::link(Path.c_str(), (Dir / ("name" + std::to_string(N))).c_str());
        ReadExisting(Path, &Loaded);
    }
};

class WriterWithoutLock : public testing::TestWithParam<WriterCase> {};

TEST_P(WriterWithoutLock, WhileTheTemporaryFileIsWrittenKeepsItsChange) {
    Scene S(1);
    TIntrudedContent Content(Original, [&] { GetParam().Change(S.Dir.Path()); }, false);
    const TFileStamp Written = SaveSteps(S.Path, S.Loaded, Content);
    EXPECT_EQ(ReadBytes(S.Path), Theirs + Ours);
    EXPECT_EQ(Content.Rebased, std::vector<std::string>{Theirs});
    struct stat Now {};
    ASSERT_EQ(::stat(S.Path.c_str(), &Now), 0);
    EXPECT_EQ(Written.Inode, Now.st_ino);
    EXPECT_EQ(Listing(S.Dir.Path()), (std::vector<std::string>{"screens.lay", "theirs"}));
}

// A file of two names is written in place: the other program acts before the first byte changes.
TEST_P(WriterWithoutLock, BeforeTheWriteInPlaceKeepsItsChange) {
    Scene S(2);
    TIntrudedContent Content(Original, [&] { GetParam().Change(S.Dir.Path()); }, false);
    SaveSteps(S.Path, S.Loaded, Content);
    EXPECT_EQ(ReadBytes(S.Path), Theirs + Ours);
    EXPECT_EQ(Content.Rebased, std::vector<std::string>{Theirs});
    // mv gave the name a file of its own; the others changed the file both names share.
    const bool Moved = std::string(GetParam().Label) == "mv";
    EXPECT_EQ(ReadBytes(S.Dir / "name2"), Moved ? Original : Theirs + Ours);
    EXPECT_EQ(Listing(S.Dir.Path()), (std::vector<std::string>{"name2", "screens.lay", "theirs"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, WriterWithoutLock, testing::ValuesIn(Writers));

// A file that has not changed for some seconds is compared by what the file system tells alone (its
// bytes are not read again before the rename or the write in place): device, inode, size and times
// must tell each program's change, cp -p's copy that keeps the modification time included.
TEST(WriterWithoutLockOnAnOlderFile, KeepsItsChange) {
    std::vector<std::unique_ptr<Scene>> Scenes;
    for (const int Names : {1, 2})
        for (size_t Writer = 0; Writer < std::size(Writers); ++Writer)
            Scenes.push_back(std::make_unique<Scene>(Names));
    // Loaded again once no file counts as changed in the last seconds.
    for (int Tries = 0; Tries < 100; ++Tries) {
        bool Older = true;
        for (const auto &S : Scenes) {
            ReadExisting(S->Path, &S->Loaded);
            Older = Older && !S->Loaded.Racy;
        }
        if (Older)
            break;
        ::usleep(100'000);
    }
    size_t Next = 0;
    for (const int Names : {1, 2})
        for (const WriterCase &Writer : Writers) {
            SCOPED_TRACE(std::string(Writer.Label) + (Names == 1 ? ", by rename" : ", in place"));
            Scene &S = *Scenes[Next++];
            ASSERT_FALSE(S.Loaded.Racy);
            TIntrudedContent Content(Original, [&] { Writer.Change(S.Dir.Path()); }, false);
            SaveSteps(S.Path, S.Loaded, Content);
            EXPECT_EQ(ReadBytes(S.Path), Theirs + Ours);
            EXPECT_EQ(Content.Rebased, std::vector<std::string>{Theirs});
        }
}

// A file changed again at every try (each time to other bytes, as cp would copy them): the save
// gives up after a few, says so and leaves the other program's content and no temporary file.
TEST(WriterWithoutLockAtEveryTry, GivesUpWithTheSavesError) {
    for (const int Names : {1, 2}) {
        SCOPED_TRACE(Names == 1 ? "by rename" : "in place");
        Scene S(Names);
        int Changes = 0;
        const auto Copy = [&] { return "[A]\nk=cp" + std::to_string(Changes) + "\n"; };
        TIntrudedContent Content(Original, [&] { ++Changes, WriteBytes(S.Path, Copy()); }, true);
        EXPECT_EQ(Raised([&] { SaveSteps(S.Path, S.Loaded, Content); }),
                  "EFCreateError: Unable to create file \"" + S.Path + "\"");
        EXPECT_EQ(ReadBytes(S.Path), Copy());
        EXPECT_GE(Changes, 2);
        EXPECT_LE(Changes, 16);
        EXPECT_EQ(Content.Rebased.size(), static_cast<size_t>(Changes - 1));
        std::vector<std::string> Files = {"screens.lay", "theirs"};
        if (Names == 2)
            Files.insert(Files.begin(), "name2");
        EXPECT_EQ(Listing(S.Dir.Path()), Files);
    }
}

} // namespace
