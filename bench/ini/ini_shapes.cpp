// Peak memory and time of the INI store on files of hostile shapes, at a given size:
//   ini_shapes SHAPE MEGABYTES
// prints one line "SHAPE MB load=<x> save=<x> split=<x> load_ms_per_mb=<t> save_ms_per_mb=<t>
// split_ms_per_mb=<t>", where <x> is the peak memory that the work added in multiples of the
// file's size: a load; a load and a save of a room with its writes collected; a load, a read of the
// first record and its split; <t> is processor time. Each runs in a child whose peak is reset first.
#include "inifile.h"
#include "peak_memory.h"
#include "stringlist.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <string_view>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Repeat(std::string_view Head, std::string_view Unit, size_t Size) {
    std::string Bytes(Head);
    Bytes.reserve(Size + Unit.size());
    while (Bytes.size() < Size)
        Bytes += Unit;
    return Bytes;
}

std::string Make(const std::string &Shape, size_t Size) {
    if (Shape == "long-line")
        return "[Raeume]\nNamen=R\n[R]\nAnzahl=1\nClient1=PC,1," + std::string(Size, '9') + "\n";
    if (Shape == "equals-lines")
        return Repeat("[R]\n", "=\n", Size);
    if (Shape == "letter-lines")
        return Repeat("[R]\n", "a\n", Size);
    if (Shape == "header-lines")
        return Repeat("", "[]\n", Size);
    if (Shape == "letter-cr-lines")
        return Repeat("[R]\r", "a\r", Size);
    if (Shape == "comma-record")
        return Repeat("[Raeume]\nNamen=R\n[R]\nAnzahl=1\nClient1=PC", ",", Size) + "\n";
    if (Shape == "nuls")
        return "[R]\n" + std::string(Size, '\0');
    if (Shape == "random") {
        std::mt19937_64 Random(7);
        std::string Bytes(Size, '\0');
        for (char &Byte : Bytes)
            Byte = static_cast<char>(Random());
        return Bytes;
    }
    if (Shape == "rooms") {
        std::string Bytes = "[Raeume]\nNamen=R\n";
        for (int Room = 0; Bytes.size() < Size; ++Room) {
            Bytes += "[r" + std::to_string(Room) + "]\nAnzahl=40\n";
            for (int Tile = 1; Tile <= 40; ++Tile)
                Bytes += "Client" + std::to_string(Tile) + "=PC," + std::to_string(Tile * 16) + "," + std::to_string(Tile) + "\n";
        }
        return Bytes;
    }
    std::fprintf(stderr, "unknown shape %s\n", Shape.c_str());
    std::exit(2);
}

// The processor time of this process (user and system): on a busy machine it tells the work's
// own cost where the wall clock also counts the waits for a core.
double CpuSeconds() {
    timespec Now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) / 1e9;
}

struct TResult {
    double Added = -1, Seconds = -1;
};

// Runs `Work` in a child; what it added to the peak and how long it took.
TResult Measure(const std::function<void()> &Work) {
    int Pipe[2];
    if (::pipe(Pipe) < 0)
        std::exit(1);
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        ::malloc_trim(0);
        TResult Result;
        if (ResetPeak()) {
            const long Before = StatusBytes("VmRSS");
            const double Start = CpuSeconds();
            try {
                Work();
            } catch (const std::exception &E) {
                std::fprintf(stderr, "raised: %s\n", E.what());
            }
            Result.Seconds = CpuSeconds() - Start;
            Result.Added = static_cast<double>(StatusBytes("VmHWM") - Before);
        }
        if (::write(Pipe[1], &Result, sizeof Result) != sizeof Result)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(Pipe[1]);
    TResult Result;
    if (::read(Pipe[0], &Result, sizeof Result) != sizeof Result)
        Result = {};
    ::close(Pipe[0]);
    ::waitpid(Child, nullptr, 0);
    return Result;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ini_shapes SHAPE MEGABYTES\n");
        return 2;
    }
    const std::string Shape = argv[1];
    const size_t Megabytes = std::strtoul(argv[2], nullptr, 10);
    const char *Tmp = std::getenv("TMPDIR");
    std::string Dir = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/roomlayout-shapes-XXXXXX";
    if (!::mkdtemp(Dir.data()))
        return 1;
    const std::string Path = Dir + "/screens.lay";
    const size_t Size = [&] {
        const std::string Bytes = Make(Shape, Megabytes << 20);
        std::ofstream(Path, std::ios::binary) << Bytes;
        return Bytes.size();
    }();

    const TResult Load = Measure([&] { TIniFile Ini(Path); });
    const TResult Split = Measure([&] {
        TIniFile Ini(Path);
        TStringList Items;
        Items.SetCommaText(Ini.ReadString("R", "Client1", ""));
    });
    // The save last: it rewrites the file.
    const TResult Save = Measure([&] {
        TIniFile Ini(Path);
        Ini.SetCacheUpdates(true);
        Ini.WriteInteger("Raeume", "Anzahl", 1);
        Ini.WriteString("Raeume", "Namen", "R");
        Ini.WriteInteger("R", "Anzahl", 2);
        Ini.WriteString("R", "Client1", "PC,10,10");
        Ini.WriteString("R", "Client2", "PC,138,20");
        Ini.UpdateFile();
    });
    ::unlink(Path.c_str());
    ::rmdir(Dir.c_str());
    const double Mb = static_cast<double>(Size) / (1 << 20);
    std::printf("%s %zu load=%.2f save=%.2f split=%.2f load_ms_per_mb=%.2f save_ms_per_mb=%.2f split_ms_per_mb=%.2f\n",
                Shape.c_str(), Megabytes, Load.Added / static_cast<double>(Size), Save.Added / static_cast<double>(Size),
                Split.Added / static_cast<double>(Size), Load.Seconds * 1000 / Mb, Save.Seconds * 1000 / Mb,
                Split.Seconds * 1000 / Mb);
    return 0;
}
