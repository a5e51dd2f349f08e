// The INI store against GLib as a reference, in one run:
// - loading a 10 MB file: TIniFile from the file against g_key_file_load_from_data on the same
//   bytes already in memory;
// - saving a 40-tile room: the 43 durable rewrites of one save against g_file_set_contents of the
//   same 43 contents (and, for comparison, g_file_set_contents_full flushing the directory too).
// Files go to a scratch directory under $TMPDIR (else /tmp): TMPDIR=/dev/shm measures a tmpfs.
#include "inifile.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// About 10 MB of rooms: sections of 40 "Client" keys, a count and a "#" note, which both stores
// read (GKeyFile takes "#" lines as comments, the store as nameless entries).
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

void BM_LoadTIniFile(benchmark::State &State) {
    const std::string &Path = LargeFile();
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

void BM_LoadGKeyFile(benchmark::State &State) {
    const std::string Bytes = ReadBytes(LargeFile());
    gsize Groups = 0;
    for (auto _ : State) {
        GKeyFile *Keys = g_key_file_new();
        GError *Error = nullptr;
        if (!g_key_file_load_from_data(Keys, Bytes.data(), Bytes.size(), G_KEY_FILE_NONE, &Error)) {
            State.SkipWithError(Error->message);
            g_error_free(Error);
            g_key_file_free(Keys);
            break;
        }
        g_strfreev(g_key_file_get_groups(Keys, &Groups));
        g_key_file_free(Keys);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Bytes.size()));
    State.counters["sections"] = static_cast<double>(Groups);
}

// The writes of one save of a room of 40 tiles, in the order the program makes them.
struct TWrite {
    std::string Section, Ident, Value;
};

const std::vector<TWrite> &RoomSave() {
    static const std::vector<TWrite> Writes = [] {
        std::vector<TWrite> Writes{{"Raeume", "Anzahl", "1"}, {"Raeume", "Namen", "r101"}, {"r101", "Anzahl", "40"}};
        for (int Tile = 1; Tile <= 40; ++Tile)
            Writes.push_back({"r101", "Client" + std::to_string(Tile),
                              "PC," + std::to_string(10 + 16 * Tile) + "," + std::to_string(10 + Tile)});
        return Writes;
    }();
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

void BM_SaveGFileSetContents(benchmark::State &State) {
    const std::string Path = "screens-glib.lay";
    const GFileSetContentsFlags Flags =
        State.range(0) ? GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE)
                       : G_FILE_SET_CONTENTS_NONE;
    for (auto _ : State) {
        ::unlink(Path.c_str());
        for (const std::string &Content : RoomSaveContents()) {
            GError *Error = nullptr;
            // Argument 0: g_file_set_contents itself; 1: the same, flushing the directory as well.
            const gboolean Done =
                State.range(0) ? g_file_set_contents_full(Path.c_str(), Content.data(), Content.size(), Flags, 0666, &Error)
                               : g_file_set_contents(Path.c_str(), Content.data(), Content.size(), &Error);
            if (!Done) {
                State.SkipWithError(Error->message);
                g_error_free(Error);
                return;
            }
        }
    }
    State.counters["rewrites"] = static_cast<double>(RoomSaveContents().size());
}

BENCHMARK(BM_LoadTIniFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGKeyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTIniFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveGFileSetContents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string Started = std::filesystem::current_path();
    if (::chdir(ScratchDir().c_str()) < 0) {
        std::perror("chdir");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (::chdir(Started.c_str()) < 0)
        std::perror("chdir");
    std::filesystem::remove_all(ScratchDir());
    return 0;
}
