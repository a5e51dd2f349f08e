#include "wholefile.h"

#include "exceptions.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one file descriptor and closes it when it goes.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) noexcept : FFd(Fd) {}
    TFd(TFd &&Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TFd &operator=(TFd &&Other) noexcept {
        if (this != &Other) {
            Reset();
            FFd = std::exchange(Other.FFd, -1);
        }
        return *this;
    }
    ~TFd() { Reset(); }

    int Get() const noexcept { return FFd; }
    explicit operator bool() const noexcept { return FFd >= 0; }

    // Closes now and tells whether the close reported no error.
    bool Close() noexcept { return ::close(std::exchange(FFd, -1)) == 0; }

private:
    void Reset() noexcept {
        if (FFd >= 0)
            ::close(std::exchange(FFd, -1));
    }
    int FFd = -1;
};

// A newly created file in a directory, removed again unless it was kept.
class TTemporaryFile {
public:
    TTemporaryFile(int Dir, std::string Name, TFd Fd) : FDir(Dir), FName(std::move(Name)), FFd(std::move(Fd)) {}
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;
    ~TTemporaryFile() {
        if (!FKept)
            ::unlinkat(FDir, FName.c_str(), 0);
    }

    const std::string &Name() const noexcept { return FName; }
    TFd &Fd() noexcept { return FFd; }
    void Keep() noexcept { FKept = true; }

private:
    int FDir;
    std::string FName;
    TFd FFd;
    bool FKept = false;
};

// The replacement gives up after this many times of finding that the name was meanwhile given to
// another file, or of finding a new file that appeared under the name as it was being created.
constexpr int MaxAttempts = 16;

// Nested symbolic links followed, as the kernel's own limit.
constexpr int MaxLinks = 40;

[[noreturn]] void RaiseOpenError(const std::string &FileName) {
    throw EFOpenError("Unable to open file \"" + FileName + "\"");
}
[[noreturn]] void RaiseCreateError(const std::string &FileName) {
    throw EFCreateError("Unable to create file \"" + FileName + "\"");
}
[[noreturn]] void RaiseWriteError() { throw EWriteError("Stream write error"); }

// Opens `Path`, relative to the directory `Dir` (AT_FDCWD: the current directory).
TFd Open(const std::string &Path, int Flags, mode_t Mode = 0, int Dir = AT_FDCWD) {
    int Fd;
    do
        Fd = ::openat(Dir, Path.c_str(), Flags | O_CLOEXEC, Mode);
    while (Fd < 0 && errno == EINTR);
    return TFd(Fd);
}

// False only when another process holds a conflicting lock (or the system sees a deadlock); any
// other failure of the request is ignored and the file is used without the lock.
bool Lock(const TFd &Fd, int Operation) {
    int Result;
    do
        Result = ::flock(Fd.Get(), Operation | LOCK_NB);
    while (Result < 0 && errno == EINTR);
    return !(Result < 0 && (errno == EWOULDBLOCK || errno == EDEADLK));
}

std::string BaseNameOf(const std::string &Path) {
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The path that the chain of symbolic links starting at `Path` ends in: a relative link target is
// taken relative to the directory of the link. The last path need not exist.
std::string FollowLinks(const std::string &FileName) {
    std::string Path = FileName;
    for (int Depth = 0; Depth <= MaxLinks; ++Depth) {
        char Target[PATH_MAX];
        const ssize_t Length = ::readlink(Path.c_str(), Target, sizeof Target);
        if (Length < 0)
            return Path; // no link: the path itself, whether it exists or not
        if (Length == static_cast<ssize_t>(sizeof Target))
            break;
        std::string Next(Target, static_cast<size_t>(Length));
        if (Next.front() != '/') {
            const std::string Dir = DirectoryOf(Path);
            if (!Dir.empty())
                Next = (Dir == "/" ? Dir : Dir + "/") + Next;
        }
        Path = std::move(Next);
    }
    RaiseCreateError(FileName);
}

bool WriteAll(int Fd, std::string_view Data) noexcept {
    while (!Data.empty()) {
        const ssize_t Written = ::write(Fd, Data.data(), Data.size());
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data.remove_prefix(static_cast<size_t>(Written));
    }
    return true;
}

// A name for a temporary file beside `Base`, unlike the names of earlier calls.
std::string TemporaryName(const std::string &Base) {
    static std::atomic<uint64_t> Counter = 0;
    uint64_t Mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   ((Counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull);
    Mix ^= Mix >> 31; // spread the bits, so that close calls give unlike names
    Mix *= 0xBF58476D1CE4E5B9ull;
    Mix ^= Mix >> 29;
    char Tail[24];
    std::snprintf(Tail, sizeof Tail, ".%012llx.tmp", static_cast<unsigned long long>(Mix & 0xFFFFFFFFFFFFull));
    return "." + Base.substr(0, 200) + Tail;
}

// The directory a file is replaced in, for the calls relative to it. Opened for reading where
// permitted, so that the rename can be flushed to disk; else as a bare path.
struct TDirectory {
    TFd Fd;
    bool Syncable = false;
};

TDirectory OpenDirectory(const std::string &Dir) {
    const std::string Path = Dir.empty() ? std::string(".") : Dir;
    TDirectory Result{Open(Path, O_RDONLY | O_DIRECTORY), true};
    if (!Result.Fd && errno == EACCES)
        Result = {Open(Path, O_PATH | O_DIRECTORY), false};
    return Result;
}

// Truncates the locked file and writes `Data` into it.
void WriteInPlace(const std::string &FileName, const TFd &Fd, bool Regular, std::string_view Data) {
    if (Regular && (::ftruncate(Fd.Get(), 0) < 0 || ::lseek(Fd.Get(), 0, SEEK_SET) < 0))
        RaiseCreateError(FileName);
    if (!WriteAll(Fd.Get(), Data) || (Regular && ::fdatasync(Fd.Get()) < 0))
        RaiseWriteError();
}

enum class TOutcome { Replaced, NameTaken, NoTemporaryFile };

// Writes `Data` to a temporary file in `Dir` and renames it over `Base`. `Old` describes the file
// being replaced, or is null when there is none; then a file that appears under the name
// meanwhile is not overwritten.
TOutcome ReplaceByRename(const std::string &FileName, const TDirectory &Dir, const std::string &Base,
                         const struct stat *Old, std::string_view Data) {
    // A new file gets 0666 less the umask; the umask may also take bits of an old file's mode,
    // which are given back below.
    const mode_t Mode = Old ? Old->st_mode & 07777 : 0666;
    std::string Name;
    TFd Fd;
    for (int Tries = 0; !Fd && Tries < 100; ++Tries) {
        Name = TemporaryName(Base);
        Fd = Open(Name, O_WRONLY | O_CREAT | O_EXCL, Mode, Dir.Fd.Get());
        if (!Fd && errno != EEXIST)
            break;
    }
    if (!Fd) {
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return TOutcome::NoTemporaryFile;
        RaiseCreateError(FileName);
    }
    TTemporaryFile Temp(Dir.Fd.Get(), std::move(Name), std::move(Fd));

    if (Old) {
        struct stat Made {};
        if (::fstat(Temp.Fd().Get(), &Made) < 0)
            RaiseCreateError(FileName);
        // Keeps the owner where permitted; a change of owner clears set-id bits, so the mode
        // is set again after it.
        bool SetMode = (Made.st_mode & 07777) != Mode;
        if (Made.st_uid != Old->st_uid || Made.st_gid != Old->st_gid) {
            [[maybe_unused]] const int Ignored = ::fchown(Temp.Fd().Get(), Old->st_uid, Old->st_gid);
            SetMode = true;
        }
        if (SetMode && ::fchmod(Temp.Fd().Get(), Mode) < 0)
            RaiseCreateError(FileName);
    }
    if (!WriteAll(Temp.Fd().Get(), Data) || ::fdatasync(Temp.Fd().Get()) < 0 || !Temp.Fd().Close())
        RaiseWriteError();

    const int At = Dir.Fd.Get();
    int Renamed = -1;
    if (!Old) {
        Renamed = ::renameat2(At, Temp.Name().c_str(), At, Base.c_str(), RENAME_NOREPLACE);
        if (Renamed < 0 && errno == EEXIST)
            return TOutcome::NameTaken;
    }
    // Without an old file, the file system may not know "no replace"; a plain rename is still whole.
    if (Renamed < 0 && (Old || errno == EINVAL || errno == ENOSYS))
        Renamed = ::renameat(At, Temp.Name().c_str(), At, Base.c_str());
    if (Renamed < 0)
        RaiseCreateError(FileName);
    Temp.Keep();
    // The rename is visible now. Should flushing it fail, a crash can bring back the old file, but
    // never half of one: that is not reported.
    if (Dir.Syncable)
        ::fsync(At);
    return TOutcome::Replaced;
}

} // namespace

std::string DirectoryOf(const std::string &Path) {
    const auto Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return {};
    return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

bool FileExists(const std::string &FileName) noexcept { return ::access(FileName.c_str(), F_OK) == 0; }

std::string ReadWholeFile(const std::string &FileName) {
    TFd Fd = Open(FileName, O_RDONLY);
    if (!Fd || !Lock(Fd, LOCK_SH))
        RaiseOpenError(FileName);
    // A regular file is read in one call into a buffer of its size (+ 1: room to see the end).
    struct stat Status {};
    const bool Sized = ::fstat(Fd.Get(), &Status) == 0 && S_ISREG(Status.st_mode);
    std::string Bytes(Sized ? static_cast<size_t>(Status.st_size) + 1 : 65536, '\0');
    size_t Size = 0;
    for (;;) {
        if (Size == Bytes.size())
            Bytes.resize(2 * Bytes.size());
        const ssize_t Got = ::read(Fd.Get(), Bytes.data() + Size, Bytes.size() - Size);
        if (Got == 0)
            break;
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            RaiseOpenError(FileName); // a directory, or a read that failed
        }
        Size += static_cast<size_t>(Got);
    }
    Bytes.resize(Size);
    return Bytes;
}

void ForceDirectories(const std::string &Dir) {
    struct stat Status {};
    if (Dir.empty() || (::stat(Dir.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode)))
        return;
    // Every prefix that ends before a "/", then the whole; empty parts ("a//b", a leading "/") are
    // skipped. mkdir tells "exists" also for a file that is no directory, so each part is checked.
    for (size_t End = Dir.find('/', 1);; End = Dir.find('/', End + 1)) {
        const std::string Part = Dir.substr(0, End);
        if (Part.back() != '/' && !(::stat(Part.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode))) {
            if (::mkdir(Part.c_str(), 0777) < 0 &&
                !(errno == EEXIST && ::stat(Part.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode)))
                throw EInOutError("Could not create directory \"" + Dir + "\"");
        }
        if (End == std::string::npos)
            return;
    }
}

void ReplaceWholeFile(const std::string &FileName, std::string_view Data) {
    const std::string Target = FollowLinks(FileName);
    const std::string Base = BaseNameOf(Target);
    // Every step below names the file relative to this one directory.
    const TDirectory Dir = OpenDirectory(DirectoryOf(Target));
    if (!Dir.Fd)
        RaiseCreateError(FileName);
    for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt) {
        // The old file is opened for writing, so that a file that may not be written is not
        // replaced either; flock takes no notice of the access mode.
        TFd Old = Open(Base, O_RDWR, 0, Dir.Fd.Get());
        struct stat Held {};
        if (!Old) {
            if (errno != ENOENT)
                RaiseCreateError(FileName); // a directory, no permission, ...
        } else {
            if (!Lock(Old, LOCK_EX))
                RaiseCreateError(FileName);
            // The lock guards the file only while the name still leads to it: a writer that
            // replaced it between our open and our lock leaves us holding an orphan.
            struct stat Named {};
            if (::fstat(Old.Get(), &Held) < 0)
                RaiseCreateError(FileName);
            if (::fstatat(Dir.Fd.Get(), Base.c_str(), &Named, 0) < 0 || Named.st_dev != Held.st_dev ||
                Named.st_ino != Held.st_ino)
                continue;
            if (!S_ISREG(Held.st_mode)) {
                WriteInPlace(FileName, Old, false, Data);
                return;
            }
        }

        switch (ReplaceByRename(FileName, Dir, Base, Old ? &Held : nullptr, Data)) {
        case TOutcome::Replaced:
            return;
        case TOutcome::NameTaken:
            continue; // a file appeared under the name: lock it, then replace it
        case TOutcome::NoTemporaryFile:
            break;
        }

        // The directory takes no new file: rewrite the file itself, when it may be written.
        if (!Old) {
            Old = Open(Base, O_RDWR | O_CREAT, 0666, Dir.Fd.Get());
            if (!Old || !Lock(Old, LOCK_EX))
                RaiseCreateError(FileName);
        }
        WriteInPlace(FileName, Old, true, Data);
        return;
    }
    RaiseCreateError(FileName);
}
