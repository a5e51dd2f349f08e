// Measures how a program starts: starts it again and again, interleaved with a reference program,
// and takes for each start
//  - map:     the time from the spawn to the MapNotify of its top-level window (found by its title
//             and its _NET_WM_PID),
//  - expose:  the time to the first Expose of that window,
//  - painted: the time until a point in the middle of the room shows the room's colour, seen through
//             DAMAGE events on the root window and read back with XGetImage,
//  - peak RSS: ru_maxrss from wait4 once the program has ended; the program is closed with
//             WM_DELETE_WINDOW a settling time after it painted,
//  - CPU:     user and system time from the same wait4.
// Then prints the medians and spreads, and the ratios of each program to the reference.
//
//   startup_probe [options] REFERENCE PROGRAM...
//     --rounds N      measured rounds (default 20); each round starts every program once, the
//                     order reversed on every other round
//     --warmup N      rounds run first and not counted (default 2)
//     --settle-ms N   how long a program runs on after it painted, before it is closed (default 150)
//     --gap-ms N      pause between two starts (default 150)
//     --timeout-s N   how long a start may take before the run fails (default 20)
//     --title TEXT    the title of the window to wait for (default the window's, Form1)
//     --pixel X,Y,RRGGBB  the point, in the window's coordinates, and its colour once painted
//                     (default: across the middle of the room, 80 pixels lower for the menu bar,
//                     and the room's colour, as window_facts.h gives them: 588,400,8ed7b5)
//     --raw FILE      also writes every start as a CSV line
//
// The programs are started with posix_spawn (no arguments, standard output to /dev/null). Because
// the child shares this tool's memory until it execs, its ru_maxrss is at least this tool's peak
// RSS, a few megabytes: far below a GTK program's, so it does not show.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include "window_facts.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point From, Clock::time_point To) {
    return std::chrono::duration<double, std::milli>(To - From).count();
}

[[noreturn]] void Fail(const std::string &Message) {
    std::fprintf(stderr, "startup_probe: %s\n", Message.c_str());
    std::exit(1);
}

struct Options {
    int Rounds = 20;
    int Warmup = 2;
    int SettleMs = 150;
    int GapMs = 150;
    int TimeoutS = 20;
    std::string Title = FORM1_CAPTION;
    int PixelX = Panel1Left + Panel1Width / 2, PixelY = Panel1Top + Panel1Height / 2 + 80;
    unsigned long Colour = Panel1Red << 16 | Panel1Green << 8 | Panel1Blue;
    std::string RawFile;
    std::vector<std::string> Programs; // the first is the reference
};

struct Sample {
    double MapMs = NAN;
    double ExposeMs = NAN;
    double PaintedMs = NAN;
    long PeakRssKb = 0; // ru_maxrss at exit
    long HwmKb = 0;     // VmHWM just before the close, as a cross-check
    double CpuMs = 0;
};

int IgnoreXErrors(Display *, XErrorEvent *) {
    // Windows of the programs vanish while this tool still looks at them.
    return 0;
}

long VmHwmKb(pid_t Pid) {
    std::ifstream StatusFile("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(StatusFile, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::strtol(Line.c_str() + 6, nullptr, 10);
    return 0;
}

class Probe {
public:
    explicit Probe(const Options &O) : Opt(O) {
        D = XOpenDisplay(nullptr);
        if (!D)
            Fail("cannot open the display; run under tests/xvfb-run.sh --wm");
        XSetErrorHandler(IgnoreXErrors);
        Root = DefaultRootWindow(D);
        int DamageError = 0;
        if (!XDamageQueryExtension(D, &DamageEvent, &DamageError))
            Fail("the X server has no DAMAGE extension");
        int Major = 1, Minor = 1;
        XDamageQueryVersion(D, &Major, &Minor);
        NetWmName = XInternAtom(D, "_NET_WM_NAME", False);
        NetWmPid = XInternAtom(D, "_NET_WM_PID", False);
        Utf8 = XInternAtom(D, "UTF8_STRING", False);
        WmProtocols = XInternAtom(D, "WM_PROTOCOLS", False);
        WmDelete = XInternAtom(D, "WM_DELETE_WINDOW", False);
        Visual *V = DefaultVisual(D, DefaultScreen(D));
        if (V->red_mask != 0xff0000 || V->green_mask != 0xff00 || V->blue_mask != 0xff)
            Fail("the screen is not 24-bit RGB; start Xvfb with -screen 0 WxHx24");
        XSelectInput(D, Root, SubstructureNotifyMask);
        XSync(D, False);
    }
    ~Probe() { XCloseDisplay(D); }

    Sample Run(const std::string &Path) {
        Drain();
        Target = 0;
        Candidates.clear();
        Sample S;

        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char *> Argv{const_cast<char *>(Path.c_str()), nullptr};
        const Clock::time_point T0 = Clock::now();
        if (int Error = posix_spawn(&Pid, Path.c_str(), &Actions, nullptr, Argv.data(), environ))
            Fail("cannot start " + Path + ": " + std::strerror(Error));
        posix_spawn_file_actions_destroy(&Actions);

        const Clock::time_point Deadline = T0 + std::chrono::seconds(Opt.TimeoutS);
        Clock::time_point PaintedAt{};
        bool Painted = false;
        // Until the room is painted and the settling time is over.
        for (;;) {
            while (XPending(D)) {
                XEvent E;
                XNextEvent(D, &E);
                const Clock::time_point Now = Clock::now();
                Handle(E, Now, T0, S);
                if (!Painted && !std::isnan(S.PaintedMs)) {
                    Painted = true;
                    PaintedAt = Now;
                }
            }
            const Clock::time_point Now = Clock::now();
            if (Painted && Now >= PaintedAt + std::chrono::milliseconds(Opt.SettleMs))
                break;
            if (Now >= Deadline) {
                Kill();
                Fail(Path + " did not " + (Target ? "paint its room" : "map a window titled " + Opt.Title) +
                     " within " + std::to_string(Opt.TimeoutS) + " s");
            }
            const Clock::time_point Until =
                Painted ? std::min(Deadline, PaintedAt + std::chrono::milliseconds(Opt.SettleMs)) : Deadline;
            WaitForX(Until);
        }
        if (DamageHandle) {
            XDamageDestroy(D, DamageHandle);
            DamageHandle = 0;
        }

        S.HwmKb = VmHwmKb(Pid);
        Close();
        rusage Usage{};
        int ExitStatus = 0;
        for (;;) {
            pid_t R = wait4(Pid, &ExitStatus, WNOHANG, &Usage);
            if (R == Pid)
                break;
            if (R < 0)
                Fail("wait4: " + std::string(std::strerror(errno)));
            if (Clock::now() >= Deadline + std::chrono::seconds(5)) {
                Kill();
                Fail(Path + " did not end after WM_DELETE_WINDOW");
            }
            Drain();
            usleep(500);
        }
        Pid = 0;
        if (!WIFEXITED(ExitStatus) || WEXITSTATUS(ExitStatus) != 0)
            Fail(Path + " ended with status " + std::to_string(ExitStatus));
        S.PeakRssKb = Usage.ru_maxrss;
        S.CpuMs = (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1e3 +
                  (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e3;
        Drain();
        return S;
    }

    // Waits until X has sent something, or until `Until`.
    void WaitForX(Clock::time_point Until) {
        const auto Left = std::max(Until - Clock::now(), Clock::duration::zero());
        const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Left).count();
        timespec Timeout{static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
        pollfd P{ConnectionNumber(D), POLLIN, 0};
        ppoll(&P, 1, &Timeout, nullptr);
    }

private:
    void Drain() {
        XSync(D, False);
        while (XPending(D)) {
            XEvent E;
            XNextEvent(D, &E);
        }
    }

    void Kill() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
            Pid = 0;
        }
    }

    void Handle(const XEvent &E, Clock::time_point Now, Clock::time_point T0, Sample &S) {
        switch (E.type) {
        case CreateNotify:
            // A new top-level window (or a window manager's frame): watch it for its mapping.
            if (E.xcreatewindow.parent == Root && !E.xcreatewindow.override_redirect && !Target) {
                Window W = E.xcreatewindow.window;
                Candidates.insert(W);
                XSelectInput(D, W, StructureNotifyMask | ExposureMask);
                // It may have been mapped before the selection took effect.
                XWindowAttributes A;
                if (XGetWindowAttributes(D, W, &A) && A.map_state != IsUnmapped)
                    Mapped(W, Now, T0, S);
            }
            break;
        case MapNotify:
            if (!Target && E.xmap.event == E.xmap.window && Candidates.count(E.xmap.window))
                Mapped(E.xmap.window, Now, T0, S);
            break;
        case Expose:
            if (Target && E.xexpose.window == Target && std::isnan(S.ExposeMs))
                S.ExposeMs = MsBetween(T0, Now);
            break;
        default:
            if (E.type == DamageEvent + XDamageNotify && Target && std::isnan(S.PaintedMs)) {
                const auto &De = reinterpret_cast<const XDamageNotifyEvent &>(E);
                if (SampleX >= De.area.x && SampleX < De.area.x + De.area.width && SampleY >= De.area.y &&
                    SampleY < De.area.y + De.area.height && ShowsColour())
                    S.PaintedMs = MsBetween(T0, Now);
            }
            break;
        }
    }

    void Mapped(Window W, Clock::time_point Now, Clock::time_point T0, Sample &S) {
        if (!IsOurs(W))
            return;
        Target = W;
        S.MapMs = MsBetween(T0, Now);
        Window Child;
        XTranslateCoordinates(D, W, Root, Opt.PixelX, Opt.PixelY, &SampleX, &SampleY, &Child);
        DamageHandle = XDamageCreate(D, Root, XDamageReportRawRectangles);
        // What was drawn before the damage object existed shows now.
        if (ShowsColour())
            S.PaintedMs = MsBetween(T0, Clock::now());
    }

    bool IsOurs(Window W) {
        Atom Type;
        int Format;
        unsigned long Count, After;
        unsigned char *Data = nullptr;
        bool PidMatches = false;
        if (XGetWindowProperty(D, W, NetWmPid, 0, 1, False, XA_CARDINAL, &Type, &Format, &Count, &After, &Data) ==
                Success &&
            Data) {
            PidMatches = Format == 32 && Count == 1 && static_cast<pid_t>(*reinterpret_cast<long *>(Data)) == Pid;
            XFree(Data);
        }
        if (!PidMatches)
            return false;
        Data = nullptr;
        bool TitleMatches = false;
        if (XGetWindowProperty(D, W, NetWmName, 0, 1024, False, Utf8, &Type, &Format, &Count, &After, &Data) ==
                Success &&
            Data) {
            TitleMatches = Format == 8 && std::string(reinterpret_cast<char *>(Data), Count) == Opt.Title;
            XFree(Data);
        }
        return TitleMatches;
    }

    bool ShowsColour() {
        XImage *Image = XGetImage(D, Root, SampleX, SampleY, 1, 1, AllPlanes, ZPixmap);
        if (!Image)
            return false;
        const unsigned long Pixel = XGetPixel(Image, 0, 0) & 0xffffff;
        XDestroyImage(Image);
        return Pixel == Opt.Colour;
    }

    void Close() {
        XEvent E{};
        E.xclient.type = ClientMessage;
        E.xclient.window = Target;
        E.xclient.message_type = WmProtocols;
        E.xclient.format = 32;
        E.xclient.data.l[0] = static_cast<long>(WmDelete);
        E.xclient.data.l[1] = CurrentTime;
        XSendEvent(D, Target, False, NoEventMask, &E);
        XFlush(D);
    }

    const Options &Opt;
    Display *D = nullptr;
    Window Root = 0;
    int DamageEvent = 0;
    Atom NetWmName = 0, NetWmPid = 0, Utf8 = 0, WmProtocols = 0, WmDelete = 0;
    pid_t Pid = 0;
    std::set<Window> Candidates;
    Window Target = 0;
    Damage DamageHandle = 0;
    int SampleX = 0, SampleY = 0;
};

// ---- Statistics ---------------------------------------------------------------------------------

double Quantile(std::vector<double> V, double Q) {
    if (V.empty())
        return NAN;
    std::sort(V.begin(), V.end());
    const double Pos = Q * double(V.size() - 1);
    const auto Lo = static_cast<size_t>(std::floor(Pos));
    const auto Hi = static_cast<size_t>(std::ceil(Pos));
    return V[Lo] + (V[Hi] - V[Lo]) * (Pos - double(Lo));
}

struct Column {
    const char *Name;
    const char *Unit;
    double (*Get)(const Sample &);
};

const Column Columns[] = {
    {"map", "ms", [](const Sample &S) { return S.MapMs; }},
    {"first expose", "ms", [](const Sample &S) { return S.ExposeMs; }},
    {"painted", "ms", [](const Sample &S) { return S.PaintedMs; }},
    {"peak RSS", "MiB", [](const Sample &S) { return S.PeakRssKb / 1024.0; }},
    {"VmHWM at close", "MiB", [](const Sample &S) { return S.HwmKb / 1024.0; }},
    {"CPU user+sys", "ms", [](const Sample &S) { return S.CpuMs; }},
};

std::string BaseName(const std::string &Path) {
    auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

void Report(const Options &O, const std::vector<std::vector<Sample>> &Samples) {
    std::printf("%d rounds (after %d warm-up rounds), order reversed every other round; "
                "median [min - max]\n\n",
                O.Rounds, O.Warmup);
    std::printf("%-20s", "");
    for (const std::string &P : O.Programs)
        std::printf(" %30s", BaseName(P).c_str());
    std::printf("\n");
    for (const Column &C : Columns) {
        std::printf("%-20s", (std::string(C.Name) + " (" + C.Unit + ")").c_str());
        for (const auto &Runs : Samples) {
            std::vector<double> V;
            for (const Sample &S : Runs)
                V.push_back(C.Get(S));
            char Cell[64];
            std::snprintf(Cell, sizeof Cell, "%.1f [%.1f - %.1f]", Quantile(V, 0.5), Quantile(V, 0), Quantile(V, 1));
            std::printf(" %30s", Cell);
        }
        std::printf("\n");
    }
    for (size_t P = 1; P < O.Programs.size(); ++P) {
        std::printf("\n%s / %s: the ratio of the medians; then the ratios of the two starts of each round: "
                    "median [25%% - 75%%]\n",
                    BaseName(O.Programs[P]).c_str(), BaseName(O.Programs[0]).c_str());
        for (const Column &C : Columns) {
            std::vector<double> Ref, Own, Paired;
            for (int R = 0; R < O.Rounds; ++R) {
                Ref.push_back(C.Get(Samples[0][R]));
                Own.push_back(C.Get(Samples[P][R]));
                Paired.push_back(Own.back() / Ref.back());
            }
            std::printf("  %-20s %6.3f   per round %.3f [%.3f - %.3f]\n", (std::string(C.Name) + ":").c_str(),
                        Quantile(Own, 0.5) / Quantile(Ref, 0.5), Quantile(Paired, 0.5), Quantile(Paired, 0.25),
                        Quantile(Paired, 0.75));
        }
    }
}

int IntArg(const char *Name, const char *Value) {
    char *End = nullptr;
    long V = std::strtol(Value, &End, 10);
    if (!*Value || *End || V < 0 || V > 1'000'000)
        Fail(std::string("bad value for ") + Name + ": " + Value);
    return static_cast<int>(V);
}

Options Parse(int Argc, char **Argv) {
    Options O;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        auto Next = [&]() -> const char * {
            if (I + 1 >= Argc)
                Fail("missing value for " + A);
            return Argv[++I];
        };
        if (A == "--rounds")
            O.Rounds = IntArg("--rounds", Next());
        else if (A == "--warmup")
            O.Warmup = IntArg("--warmup", Next());
        else if (A == "--settle-ms")
            O.SettleMs = IntArg("--settle-ms", Next());
        else if (A == "--gap-ms")
            O.GapMs = IntArg("--gap-ms", Next());
        else if (A == "--timeout-s")
            O.TimeoutS = IntArg("--timeout-s", Next());
        else if (A == "--title")
            O.Title = Next();
        else if (A == "--raw")
            O.RawFile = Next();
        else if (A == "--pixel") {
            const char *V = Next();
            unsigned long Colour = 0;
            int X = 0, Y = 0;
            if (std::sscanf(V, "%d,%d,%lx", &X, &Y, &Colour) != 3)
                Fail(std::string("bad value for --pixel: ") + V);
            O.PixelX = X;
            O.PixelY = Y;
            O.Colour = Colour;
        } else if (A.rfind("--", 0) == 0)
            Fail("unknown option " + A);
        else
            O.Programs.push_back(A);
    }
    if (O.Programs.size() < 2 || O.Rounds < 1)
        Fail("usage: startup_probe [--rounds N] [--warmup N] [--settle-ms N] [--gap-ms N] [--timeout-s N] "
             "[--title TEXT] [--pixel X,Y,RRGGBB] [--raw FILE] REFERENCE PROGRAM...");
    for (const std::string &P : O.Programs)
        if (access(P.c_str(), X_OK) != 0)
            Fail("not an executable: " + P);
    return O;
}

} // namespace

int main(int Argc, char **Argv) {
    const Options O = Parse(Argc, Argv);
    Probe P(O);
    std::vector<std::vector<Sample>> Samples(O.Programs.size());
    std::FILE *Raw = nullptr;
    if (!O.RawFile.empty()) {
        Raw = std::fopen(O.RawFile.c_str(), "w");
        if (!Raw)
            Fail("cannot write " + O.RawFile);
        std::fprintf(Raw, "round,program,map_ms,expose_ms,painted_ms,peak_rss_kb,vmhwm_kb,cpu_ms\n");
    }
    for (int Round = -O.Warmup; Round < O.Rounds; ++Round) {
        std::vector<size_t> Order(O.Programs.size());
        for (size_t I = 0; I < Order.size(); ++I)
            Order[I] = I;
        if (Round % 2 != 0)
            std::reverse(Order.begin(), Order.end());
        for (size_t I : Order) {
            usleep(static_cast<useconds_t>(O.GapMs) * 1000);
            Sample S = P.Run(O.Programs[I]);
            if (Round >= 0)
                Samples[I].push_back(S);
            if (Raw)
                std::fprintf(Raw, "%d,%s,%.3f,%.3f,%.3f,%ld,%ld,%.3f\n", Round, BaseName(O.Programs[I]).c_str(),
                             S.MapMs, S.ExposeMs, S.PaintedMs, S.PeakRssKb, S.HwmKb, S.CpuMs);
        }
        std::fprintf(stderr, "\rround %d of %d", Round + O.Warmup + 1, O.Rounds + O.Warmup);
    }
    std::fprintf(stderr, "\n");
    if (Raw)
        std::fclose(Raw);
    Report(O, Samples);
    return 0;
}
