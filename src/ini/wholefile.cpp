#include "wholefile.h"

#include "exceptions.h"

#include <algorithm>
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

// Writes the pieces of a content to a file descriptor through a buffer of its own, so that many
// small pieces cost few system calls.
class TFdSink final : public TFileSink {
public:
    explicit TFdSink(int Fd) noexcept : FFd(Fd) {}

    bool Put(std::string_view Piece) override {
        if (FUsed + Piece.size() > sizeof FBuffer) {
            if (!Flush())
                return false;
            if (Piece.size() >= sizeof FBuffer)
                return WriteAll(FFd, Piece);
        }
        Piece.copy(FBuffer + FUsed, Piece.size());
        FUsed += Piece.size();
        return true;
    }

    bool Flush() noexcept {
        const bool Written = WriteAll(FFd, std::string_view(FBuffer, FUsed));
        FUsed = 0;
        return Written;
    }

private:
    int FFd;
    size_t FUsed = 0;
    char FBuffer[65536];
};

// Writes the whole content to the file descriptor.
bool WriteContent(int Fd, TFileContent &Content) {
    auto Sink = std::make_unique<TFdSink>(Fd);
    return Content.Write(*Sink) && Sink->Flush();
}

TFileStamp StampOf(const struct stat &Status) noexcept {
    TFileStamp Stamp;
    Stamp.Exists = true;
    Stamp.Device = Status.st_dev;
    Stamp.Inode = Status.st_ino;
    Stamp.Size = Status.st_size;
    Stamp.Modified = Status.st_mtim;
    Stamp.Changed = Status.st_ctim;
    return Stamp;
}

TFileStamp StampOf(int Fd) {
    struct stat Status {};
    return ::fstat(Fd, &Status) == 0 ? StampOf(Status) : TFileStamp{};
}

// Every byte of an open file from its start, in a buffer sized from its length. False when a read
// fails.
bool ReadAll(int Fd, TFileBytes &Bytes) {
    struct stat Status {};
    size_t Capacity = ::fstat(Fd, &Status) == 0 && S_ISREG(Status.st_mode) ? static_cast<size_t>(Status.st_size) + 1 : 65536;
    Bytes.Data.reset(new char[Capacity]);
    Bytes.Size = 0;
    for (;;) {
        if (Bytes.Size == Capacity) {
            // The file grew while it was read: a buffer twice as large, the bytes so far moved over.
            std::unique_ptr<char[]> Larger(new char[2 * Capacity]);
            std::copy_n(Bytes.Data.get(), Bytes.Size, Larger.get());
            Bytes.Data = std::move(Larger);
            Capacity *= 2;
        }
        const ssize_t Got = ::pread(Fd, Bytes.Data.get() + Bytes.Size, Capacity - Bytes.Size, static_cast<off_t>(Bytes.Size));
        if (Got == 0)
            return true;
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Bytes.Size += static_cast<size_t>(Got);
    }
}

// Hands the file held under the lock to `Content` when it is not the one that was loaded.
void RebaseIfChanged(const std::string &FileName, const TFd &Held, const struct stat &Status, const TFileStamp &Loaded,
                     TFileContent &Content) {
    if (StampOf(Status) == Loaded)
        return;
    TFileBytes Current;
    if (!ReadAll(Held.Get(), Current))
        RaiseCreateError(FileName);
    Content.Rebase(&Current);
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

// Truncates the locked file and writes the content into it.
TFileStamp WriteInPlace(const std::string &FileName, const TFd &Fd, bool Regular, TFileContent &Content) {
    if (Regular && (::ftruncate(Fd.Get(), 0) < 0 || ::lseek(Fd.Get(), 0, SEEK_SET) < 0))
        RaiseCreateError(FileName);
    if (!WriteContent(Fd.Get(), Content) || (Regular && ::fdatasync(Fd.Get()) < 0))
        RaiseWriteError();
    return StampOf(Fd.Get());
}

enum class TOutcome { Replaced, NameTaken, NoTemporaryFile };

// Writes `Data` to a temporary file in `Dir` and renames it over `Base`. `Old` describes the file
// being replaced, or is null when there is none; then a file that appears under the name
// meanwhile is not overwritten.
TOutcome ReplaceByRename(const std::string &FileName, const TDirectory &Dir, const std::string &Base,
                         const struct stat *Old, TFileContent &Content, TFileStamp &Written) {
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
    if (!WriteContent(Temp.Fd().Get(), Content) || ::fdatasync(Temp.Fd().Get()) < 0)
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
    Written = StampOf(Temp.Fd().Get()); // after the rename, which may change the file's times
    if (!Temp.Fd().Close())
        RaiseWriteError();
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

bool TFileStamp::operator==(const TFileStamp &Other) const noexcept {
    const auto Same = [](const timespec &A, const timespec &B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; };
    if (!Exists || !Other.Exists)
        return Exists == Other.Exists;
    return Device == Other.Device && Inode == Other.Inode && Size == Other.Size && Same(Modified, Other.Modified) &&
           Same(Changed, Other.Changed);
}

TFileBytes ReadWholeFile(const std::string &FileName, TFileStamp *Stamp) {
    TFd Fd = Open(FileName, O_RDONLY);
    if (!Fd || !Lock(Fd, LOCK_SH))
        RaiseOpenError(FileName);
    TFileBytes Bytes;
    if (!ReadAll(Fd.Get(), Bytes))
        RaiseOpenError(FileName); // a directory, or a read that failed
    if (Stamp)
        *Stamp = StampOf(Fd.Get());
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

TFileStamp ReplaceWholeFile(const std::string &FileName, const TFileStamp &Loaded, TFileContent &Content) {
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
            if (Loaded.Exists)
                Content.Rebase(nullptr); // the loaded file is gone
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
            if (!S_ISREG(Held.st_mode))
                return WriteInPlace(FileName, Old, false, Content);
            RebaseIfChanged(FileName, Old, Held, Loaded, Content);
        }

        TFileStamp Written;
        switch (ReplaceByRename(FileName, Dir, Base, Old ? &Held : nullptr, Content, Written)) {
        case TOutcome::Replaced:
            return Written;
        case TOutcome::NameTaken:
            continue; // a file appeared under the name: lock it, then replace it
        case TOutcome::NoTemporaryFile:
            break;
        }

        // The directory takes no new file: rewrite the file itself, when it may be written.
        if (!Old) {
            Old = Open(Base, O_RDWR | O_CREAT, 0666, Dir.Fd.Get());
            if (!Old || !Lock(Old, LOCK_EX) || ::fstat(Old.Get(), &Held) < 0)
                RaiseCreateError(FileName);
            RebaseIfChanged(FileName, Old, Held, Loaded, Content);
        }
        return WriteInPlace(FileName, Old, true, Content);
    }
    RaiseCreateError(FileName);
}
