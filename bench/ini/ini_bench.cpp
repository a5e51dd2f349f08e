// The INI store against references of its own and GLib's file writer, in one run:
// - loading (argument 0: a 10 MB file of rooms; 1: the real-world corpus of tests/ini/corpus
//   concatenated; 2: a lab's file of 1,000 rooms, about 1 MB): TIniFile from the file against the floor of any loader, the file read whole
//   and its line ends found;
// - saving a 40-tile room as the program does, its writes collected into one rewrite, first with no
//   file and then over the saved file, against one g_file_set_contents of the same bytes, plain and
//   asked to be durable;
// - saving a 40-tile room as the last room of a file of 1,000 rooms, over the file, against
//   g_file_set_contents_full asked to be durable, of the same bytes;
// - the 43 rewrites of a save made one by one against g_file_set_contents of the same 43 contents
//   (and, for comparison, g_file_set_contents_full flushing the directory too).
// Files go to a scratch directory under $TMPDIR (else /tmp): TMPDIR=/dev/shm measures a tmpfs.
// `--one-save` and `--one-load` make one save or load alone, for counting its system calls or
// instructions (see bench/ini/run.sh).
// bench/ini/run.sh runs it with interleaved repetitions and prints the ratios.
#include "inifile.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

const std::string &ScratchDir() {
    static const std::string Dir = [] {
        const char *Base = std::getenv("TMPDIR");
        std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/roomlayout-bench-XXXXXX";
        if (!::mkdtemp(Template.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return Template;
    }();
    return Dir;
}

std::string ReadBytes(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// About 10 MB of rooms: sections of 40 "Client" keys, a count and a "#" note (which the store keeps
// as a nameless entry).
const std::string &LargeFile() {
    static const std::string Path = [] {
        std::string Text;
        for (int Room = 0; Text.size() < 10'000'000; ++Room) {
            Text += "[r" + std::to_string(Room) + "]\n# room " + std::to_string(Room) + "\nAnzahl=40\n";
            for (int Tile = 1; Tile <= 40; ++Tile)
                Text += "Client" + std::to_string(Tile) + "=PC," + std::to_string(10 + 16 * Tile) + "," +
                        std::to_string(10 + Tile) + "\n";
            Text += "\n";
        }
        const std::string Path = ScratchDir() + "/large.ini";
        std::ofstream(Path, std::ios::binary) << Text;
        return Path;
    }();
    return Path;
}

// The corpus files, one after the other, each ending in a line end.
const std::string &CorpusFile() {
    static const std::string Path = [] {
        std::vector<std::filesystem::path> Files;
        for (const auto &Entry : std::filesystem::directory_iterator(ROOMLAYOUT_INI_CORPUS))
            if (Entry.is_regular_file() && Entry.path().filename() != "SOURCES.md")
                Files.push_back(Entry.path());
        std::sort(Files.begin(), Files.end());
        std::string Text;
        for (const auto &File : Files) {
            Text += ReadBytes(File);
            if (!Text.empty() && Text.back() != '\n')
                Text += '\n';
        }
        const std::string Path = ScratchDir() + "/corpus.ini";
        std::ofstream(Path, std::ios::binary) << Text;
        return Path;
    }();
    return Path;
}

// A lab's file: 1,000 rooms of 40 tiles, r0 to r999, each saved once by the program, r999 last.
const std::string &LabText() {
    static const std::string Text = [] {
        std::string Text = "[Raeume]\nAnzahl=1\nNamen=r999\n";
        for (int Room = 0; Room < 1000; ++Room) {
            Text += "\n[r" + std::to_string(Room) + "]\nAnzahl=40\n";
            for (int Tile = 1; Tile <= 40; ++Tile)
                Text += "Client" + std::to_string(Tile) + "=PC," + std::to_string((7 * Room + 16 * Tile) % 644) + "," +
                        std::to_string((3 * Room + Tile) % 480) + "\n";
        }
        return Text;
    }();
    return Text;
}

const std::string &LabFile() {
    static const std::string Path = [] {
        const std::string Path = ScratchDir() + "/lab.ini";
        std::ofstream(Path, std::ios::binary) << LabText();
        return Path;
    }();
    return Path;
}

const std::string &LoadedFile(int64_t Which) { return Which == 0 ? LargeFile() : Which == 1 ? CorpusFile() : LabFile(); }

void BM_LoadTIniFile(benchmark::State &State) {
    const std::string &Path = LoadedFile(State.range(0));
    size_t Sections = 0;
    for (auto _ : State) {
        TIniFile Ini(Path);
        Sections = Ini.SectionCount();
        benchmark::DoNotOptimize(Sections);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(Path)));
    State.counters["sections"] = static_cast<double>(Sections);
}

// The floor of any loader, written here: the file read whole and its line ends found. The number of
// lines, or none when the file cannot be read.
std::optional<size_t> ReadFloor(const std::string &Path) {
    gchar *Bytes = nullptr;
    gsize Size = 0;
    if (!g_file_get_contents(Path.c_str(), &Bytes, &Size, nullptr))
        return std::nullopt;
    size_t Lines = 0;
    for (const char *At = Bytes, *End = Bytes + Size; At < End; ++Lines) {
        const void *Eol = std::memchr(At, '\n', End - At);
        At = Eol ? static_cast<const char *>(Eol) + 1 : End;
    }
    g_free(Bytes);
    return Lines;
}

void BM_LoadFloor(benchmark::State &State) {
    const std::string &Path = LoadedFile(State.range(0));
    size_t Lines = 0;
    for (auto _ : State) {
        const std::optional<size_t> Read = ReadFloor(Path);
        if (!Read) {
            State.SkipWithError("the file could not be read");
            break;
        }
        Lines = *Read;
        benchmark::DoNotOptimize(Lines);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(Path)));
    State.counters["lines"] = static_cast<double>(Lines);
}

// The writes of one save of a room of 40 tiles, in the order the program makes them.
struct TWrite {
    std::string Section, Ident, Value;
};

std::vector<TWrite> RoomWrites(const std::string &Room) {
    std::vector<TWrite> Writes{{"Raeume", "Anzahl", "1"}, {"Raeume", "Namen", Room}, {Room, "Anzahl", "40"}};
    for (int Tile = 1; Tile <= 40; ++Tile)
        Writes.push_back({Room, "Client" + std::to_string(Tile),
                          "PC," + std::to_string(10 + 16 * Tile) + "," + std::to_string(10 + Tile)});
    return Writes;
}

const std::vector<TWrite> &RoomSave() {
    static const std::vector<TWrite> Writes = RoomWrites("r101");
    return Writes;
}

// The file's content after each write of the save, as the store writes it.
const std::vector<std::string> &RoomSaveContents() {
    static const std::vector<std::string> Contents = [] {
        const std::string Path = ScratchDir() + "/contents.lay";
        std::vector<std::string> Contents;
        TIniFile Ini(Path);
        for (const TWrite &W : RoomSave()) {
            Ini.WriteString(W.Section, W.Ident, W.Value);
            Contents.push_back(ReadBytes(Path));
        }
        ::unlink(Path.c_str());
        return Contents;
    }();
    return Contents;
}

// Each save starts with no file, as the first save of a room does. Like the program, the saves
// name the file "screens.lay" in the current directory, which is the scratch directory here.
void BM_SaveTIniFile(benchmark::State &State) {
    const std::string Path = "screens.lay";
    for (auto _ : State) {
        ::unlink(Path.c_str());
        TIniFile Ini(Path);
        for (const TWrite &W : RoomSave())
            Ini.WriteString(W.Section, W.Ident, W.Value);
    }
    if (ReadBytes(Path) != RoomSaveContents().back())
        State.SkipWithError("the store wrote other bytes");
    State.counters["rewrites"] = static_cast<double>(RoomSave().size());
}

// `Content` written through GLib: g_file_set_contents, which flushes the data only of a file that
// replaces one with content and never flushes the directory, or, `Durable`,
// g_file_set_contents_full asked to flush data and directory, as the store does.
bool SetContentsGLib(const std::string &Path, const std::string &Content, bool Durable, std::string &Failure) {
    GError *Error = nullptr;
    const gboolean Done =
        Durable ? g_file_set_contents_full(Path.c_str(), Content.data(), static_cast<gssize>(Content.size()),
                                           GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                 G_FILE_SET_CONTENTS_DURABLE),
                                           0666, &Error)
                : g_file_set_contents(Path.c_str(), Content.data(), static_cast<gssize>(Content.size()), &Error);
    if (!Done) {
        Failure = Error->message;
        g_error_free(Error);
    }
    return Done;
}

// Argument 0: g_file_set_contents itself; 1: asked to be durable.
void BM_SaveGFileSetContents(benchmark::State &State) {
    const std::string Path = "screens-glib.lay";
    std::string Failure;
    for (auto _ : State) {
        ::unlink(Path.c_str());
        for (const std::string &Content : RoomSaveContents())
            if (!SetContentsGLib(Path, Content, State.range(0) != 0, Failure)) {
                State.SkipWithError(Failure.c_str());
                return;
            }
    }
    State.counters["rewrites"] = static_cast<double>(RoomSaveContents().size());
}

// One save as the program makes it: its writes collected, one rewrite.
void SaveRoom(const std::string &Path, const std::vector<TWrite> &Writes = RoomSave()) {
    TIniFile Ini(Path);
    Ini.SetCacheUpdates(true);
    for (const TWrite &W : Writes)
        Ini.WriteString(W.Section, W.Ident, W.Value);
    Ini.UpdateFile();
}

const std::vector<TWrite> &LastRoomSave() {
    static const std::vector<TWrite> Writes = RoomWrites("r999");
    return Writes;
}

// The lab's file after the last room's save, as the store writes it.
const std::string &LastRoomSaved() {
    static const std::string Bytes = [] {
        const std::string Path = ScratchDir() + "/lab.lay";
        std::ofstream(Path, std::ios::binary) << LabText();
        SaveRoom(Path, LastRoomSave());
        std::string Bytes = ReadBytes(Path);
        ::unlink(Path.c_str());
        return Bytes;
    }();
    return Bytes;
}

// The same bytes through GLib.
bool SaveRoomGLib(const std::string &Path, bool Durable, std::string &Failure) {
    return SetContentsGLib(Path, RoomSaveContents().back(), Durable, Failure);
}

// Argument 0: the first save, with no file yet; 1: the same room saved again over the file, which
// the store loads first, as the program does.
void BM_SaveRoomTIniFile(benchmark::State &State) {
    const std::string Path = "screens-once.lay";
    const bool Over = State.range(0) != 0;
    ::unlink(Path.c_str());
    for (auto _ : State) {
        if (!Over)
            ::unlink(Path.c_str());
        SaveRoom(Path);
    }
    if (ReadBytes(Path) != RoomSaveContents().back())
        State.SkipWithError("the store wrote other bytes");
}

// Argument 0 as above; argument 1: 0 plain, 1 durable.
void BM_SaveRoomGFileSetContents(benchmark::State &State) {
    const std::string Path = "screens-once-glib.lay";
    const bool Over = State.range(0) != 0, Durable = State.range(1) != 0;
    ::unlink(Path.c_str());
    std::string Failure;
    for (auto _ : State) {
        if (!Over)
            ::unlink(Path.c_str());
        if (!SaveRoomGLib(Path, Durable, Failure)) {
            State.SkipWithError(Failure.c_str());
            return;
        }
    }
}

// The last room of the lab's file saved again over it, each time with the same writes, so that
// every save after the first leaves the same bytes.
void BM_SaveLastRoomTIniFile(benchmark::State &State) {
    const std::string Path = "lab-store.lay";
    std::ofstream(Path, std::ios::binary) << LabText();
    for (auto _ : State)
        SaveRoom(Path, LastRoomSave());
    if (ReadBytes(Path) != LastRoomSaved())
        State.SkipWithError("the store wrote other bytes");
}

// The same bytes over the same file through GLib, asked to be durable.
void BM_SaveLastRoomGFileSetContents(benchmark::State &State) {
    const std::string Path = "lab-glib.lay";
    std::ofstream(Path, std::ios::binary) << LabText();
    std::string Failure;
    for (auto _ : State)
        if (!SetContentsGLib(Path, LastRoomSaved(), true, Failure)) {
            State.SkipWithError(Failure.c_str());
            return;
        }
}

// The save between the marks, in a function of its own that a profiler can be told to count alone:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*MarkedSave*' ini_bench --one-save ...
[[gnu::noinline]] bool MarkedSave(const std::function<bool()> &Save) {
    ::syscall(SYS_getppid);
    const bool Done = Save();
    ::syscall(SYS_getppid);
    return Done;
}

// `--one-save WHO CASE`: one save and no benchmark, for counting its system calls. WHO is store,
// glib or glib-durable; CASE is first, over (the room's own file) or last (the last room of the lab's
// file, over it). The save is marked off by a getppid call before and
// after it, which nothing else here makes.
int OneSave(const std::string &Who, const std::string &Case) {
    const std::string Path = "screens-one.lay";
    std::string Failure;
    if ((Who != "store" && Who != "glib" && Who != "glib-durable") || (Case != "first" && Case != "over" && Case != "last")) {
        std::fprintf(stderr, "--one-save store|glib|glib-durable first|over|last\n");
        return 2;
    }
    const bool Last = Case == "last";
    const std::string &Expected = Last ? LastRoomSaved() : RoomSaveContents().back(); // made before the marks
    const auto Save = [&] {
        if (Who == "store")
            return SaveRoom(Path, Last ? LastRoomSave() : RoomSave()), true;
        return SetContentsGLib(Path, Expected, Who == "glib-durable", Failure);
    };
    if (Last)
        std::ofstream(Path, std::ios::binary) << LabText();
    else if (Case == "over" && !Save()) {
        std::fprintf(stderr, "%s\n", Failure.c_str());
        return 1;
    }
    const bool Done = MarkedSave(Save);
    if (!Done || ReadBytes(Path) != Expected) {
        std::fprintf(stderr, "the save failed: %s\n", Failure.c_str());
        return 1;
    }
    return 0;
}

// The load in a function of its own, which a profiler can be told to count alone:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*MarkedLoad*' ini_bench --one-load ...
[[gnu::noinline]] size_t MarkedLoad(const std::function<size_t()> &Load) { return Load(); }

// `--one-load WHO FILE`: one load and no benchmark, for counting its instructions. WHO is store or
// floor (the file read whole and its line ends found); FILE is rooms (the 10 MB file) or corpus.
int OneLoad(const std::string &Who, const std::string &File) {
    if ((Who != "store" && Who != "floor") || (File != "rooms" && File != "corpus")) {
        std::fprintf(stderr, "--one-load store|floor rooms|corpus\n");
        return 2;
    }
    const std::string &Path = LoadedFile(File == "rooms" ? 0 : 1); // made before the load
    const size_t Count = MarkedLoad([&]() -> size_t {
        if (Who == "floor")
            return ReadFloor(Path).value_or(0);
        TIniFile Ini(Path);
        return Ini.SectionCount();
    });
    if (Count == 0) {
        std::fprintf(stderr, "the load gave nothing\n");
        return 1;
    }
    return 0;
}

BENCHMARK(BM_LoadTIniFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRoomTIniFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveRoomGFileSetContents)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveLastRoomTIniFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveLastRoomGFileSetContents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTIniFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveGFileSetContents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    const bool OneSaveOnly = argc == 4 && std::string(argv[1]) == "--one-save";
    const bool OneLoadOnly = argc == 4 && std::string(argv[1]) == "--one-load";
    if (!OneSaveOnly && !OneLoadOnly) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
    }
    const std::string Started = std::filesystem::current_path();
    if (::chdir(ScratchDir().c_str()) < 0) {
        std::perror("chdir");
        return 1;
    }
    int Status = 0;
    if (OneSaveOnly) {
        Status = OneSave(argv[2], argv[3]);
    } else if (OneLoadOnly) {
        Status = OneLoad(argv[2], argv[3]);
    } else {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (::chdir(Started.c_str()) < 0)
        std::perror("chdir");
    std::filesystem::remove_all(ScratchDir());
    return Status;
}
