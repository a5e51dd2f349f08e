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

#include <dirent.h>
#include <linux/falloc.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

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
// Every open is made with O_NONBLOCK: a pipe without a writer does not hold it up (regular files
// do not notice the flag).
TFd Open(const std::string &Path, int Flags, mode_t Mode = 0, int Dir = AT_FDCWD) {
    Flags |= O_NONBLOCK;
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

// Writes the pieces of a content to a file descriptor at their own offsets, through a buffer of its
// own so that many small pieces cost few system calls. Only the bytes from `From` on are written;
// those before are passed over. With `Hashing`, every piece also goes into a hash of the whole.
class TFdSink final : public TFileSink {
public:
    TFdSink(int Fd, uint64_t From, bool Hashing) noexcept : FFd(Fd), FFrom(From), FHashing(Hashing) {
        if (FHashing)
            XXH3_64bits_reset(&FHash);
    }

    bool Put(std::string_view Piece) override {
        if (FHashing)
            XXH3_64bits_update(&FHash, Piece.data(), Piece.size());
        if (FOffset + Piece.size() <= FFrom) {
            FOffset += Piece.size();
            return true;
        }
        if (FOffset < FFrom) {
            Piece.remove_prefix(static_cast<size_t>(FFrom - FOffset));
            FOffset = FFrom;
        }
        if (FUsed + Piece.size() > sizeof FBuffer) {
            if (!Flush())
                return false;
            if (Piece.size() >= sizeof FBuffer) {
                const bool Written = WriteAt(Piece, FOffset);
                FOffset += Piece.size();
                return Written;
            }
        }
        Piece.copy(FBuffer + FUsed, Piece.size());
        FUsed += Piece.size();
        FOffset += Piece.size();
        return true;
    }

    bool Flush() noexcept {
        const bool Written = WriteAt(std::string_view(FBuffer, FUsed), FOffset - FUsed);
        FUsed = 0;
        return Written;
    }

    uint64_t Hash() noexcept { return FHashing ? XXH3_64bits_digest(&FHash) : 0; }

private:
    bool WriteAt(std::string_view Data, uint64_t Offset) noexcept {
        while (!Data.empty()) {
            const ssize_t Written = ::pwrite(FFd, Data.data(), Data.size(), static_cast<off_t>(Offset));
            if (Written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            Data.remove_prefix(static_cast<size_t>(Written));
            Offset += static_cast<uint64_t>(Written);
        }
        return true;
    }

    int FFd;
    uint64_t FFrom;
    bool FHashing;
    uint64_t FOffset = 0; // of the next byte of the content
    size_t FUsed = 0;
    XXH3_state_t FHash;
    char FBuffer[65536];
};

// Writes the content to the file descriptor, from byte `From` of it on, at the same offsets; sets
// `Hash` (when given) to the hash of the whole content.
bool WriteContent(int Fd, TFileContent &Content, uint64_t From = 0, uint64_t *Hash = nullptr) {
    auto Sink = std::make_unique<TFdSink>(Fd, From, Hash != nullptr);
    if (!Content.Write(*Sink) || !Sink->Flush())
        return false;
    if (Hash)
        *Hash = Sink->Hash();
    return true;
}

// How long after a change a file counts as racy: well above the timestamp granularity of the file
// systems in use (the coarse clock's tick, or 1 to 2 s on some network and FAT file systems).
constexpr time_t RacySeconds = 3;

TFileStamp StampOf(const struct stat &Status) noexcept {
    TFileStamp Stamp;
    Stamp.Exists = true;
    Stamp.Device = Status.st_dev;
    Stamp.Inode = Status.st_ino;
    Stamp.Size = Status.st_size;
    Stamp.Modified = Status.st_mtim;
    Stamp.Changed = Status.st_ctim;
    // The change time follows every change of content and cannot be set back by hand.
    timespec Now{};
    ::clock_gettime(CLOCK_REALTIME, &Now);
    Stamp.Racy = Status.st_ctim.tv_sec > Now.tv_sec - RacySeconds;
    return Stamp;
}

TFileStamp StampOf(int Fd) {
    struct stat Status {};
    return ::fstat(Fd, &Status) == 0 ? StampOf(Status) : TFileStamp{};
}

// Every byte of an open regular file from its start, in a buffer sized from its length. False when
// a read fails.
bool ReadAll(int Fd, const struct stat &Status, TFileBytes &Bytes) {
    size_t Capacity = static_cast<size_t>(Status.st_size) + 1;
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

uint64_t HashOf(const TFileBytes &Bytes) noexcept { return XXH3_64bits(Bytes.Data.get(), Bytes.Size); }

// The hash of every byte of an open file from its start, read in pieces. False when a read fails.
bool HashFile(int Fd, uint64_t &Hash) {
    XXH3_state_t State;
    XXH3_64bits_reset(&State);
    std::unique_ptr<char[]> Piece(new char[65536]);
    for (off_t At = 0;;) {
        const ssize_t Got = ::pread(Fd, Piece.get(), 65536, At);
        if (Got == 0)
            break;
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        XXH3_64bits_update(&State, Piece.get(), static_cast<size_t>(Got));
        At += Got;
    }
    Hash = XXH3_64bits_digest(&State);
    return true;
}

// Hands the file held under the lock to `Content` when it is not the one that was loaded: another
// file, other times or size, or, for a racy stamp, other bytes.
void RebaseIfChanged(const std::string &FileName, const TFd &Held, const struct stat &Status, const TFileStamp &Loaded,
                     TFileContent &Content) {
    const bool Same = StampOf(Status) == Loaded;
    if (Same) {
        if (!Loaded.Racy)
            return;
        // The bytes are compared through their hash, read in pieces: a file that has not changed
        // costs no buffer of its size.
        uint64_t Hash = 0;
        if (!HashFile(Held.Get(), Hash))
            RaiseCreateError(FileName);
        if (Hash == Loaded.Hash)
            return;
    }
    TFileBytes Current;
    if (!ReadAll(Held.Get(), Status, Current))
        RaiseCreateError(FileName);
    Content.Rebase(&Current);
}

constexpr size_t MaxBaseInName = 200;
constexpr char TemporarySuffix[] = ".tmp";
constexpr size_t TemporaryHexDigits = 12;

// A name for a temporary file beside `Base`, unlike the names of earlier calls:
// "." Base "." 12 hex digits ".tmp".
std::string TemporaryName(const std::string &Base) {
    static std::atomic<uint64_t> Counter = 0;
    uint64_t Mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   ((Counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull);
    Mix ^= Mix >> 31; // spread the bits, so that close calls give unlike names
    Mix *= 0xBF58476D1CE4E5B9ull;
    Mix ^= Mix >> 29;
    char Tail[24];
    std::snprintf(Tail, sizeof Tail, ".%012llx%s", static_cast<unsigned long long>(Mix & 0xFFFFFFFFFFFFull), TemporarySuffix);
    return "." + Base.substr(0, MaxBaseInName) + Tail;
}

// True for a name that TemporaryName gives for `Base`.
bool IsTemporaryName(std::string_view Name, const std::string &Base) {
    const std::string_view Stem = std::string_view(Base).substr(0, MaxBaseInName);
    const size_t Tail = 1 + TemporaryHexDigits + (sizeof TemporarySuffix - 1);
    if (Name.size() != 1 + Stem.size() + Tail || Name.front() != '.' || Name.substr(1, Stem.size()) != Stem ||
        !Name.ends_with(TemporarySuffix) || Name[1 + Stem.size()] != '.')
        return false;
    const std::string_view Hex = Name.substr(2 + Stem.size(), TemporaryHexDigits);
    return std::all_of(Hex.begin(), Hex.end(), [](char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'); });
}

// The directory a file is replaced in, for the calls relative to it. Opened for reading where
// permitted, so that the rename can be flushed to disk and leftovers found; else as a bare path.
struct TDirectory {
    TFd Fd;
    bool Readable = false;
    mutable bool Scanned = false; // read by RemoveLeftovers: its offset is no longer at the start
};

TDirectory OpenDirectory(const std::string &Dir) {
    const std::string Path = Dir.empty() ? std::string(".") : Dir;
    TDirectory Result{Open(Path, O_RDONLY | O_DIRECTORY), true};
    if (!Result.Fd && errno == EACCES)
        Result = {Open(Path, O_PATH | O_DIRECTORY), false};
    return Result;
}

// Removes the temporary files of `Base` whose writers are gone: a writer holds a lock on its
// temporary file from just after creating it until it was renamed, so a temporary file whose lock
// can be taken is left over. Files of other names and files in use are not touched.
void RemoveLeftovers(const TDirectory &Dir, const std::string &Base) {
    if (!Dir.Readable)
        return;
    // A directory read before (by an earlier attempt of the same rewrite) is read again from its start.
    if (std::exchange(Dir.Scanned, true) && ::lseek(Dir.Fd.Get(), 0, SEEK_SET) < 0)
        return;
    alignas(dirent64) char Buffer[32768];
    for (;;) {
        const ssize_t Got = ::getdents64(Dir.Fd.Get(), Buffer, sizeof Buffer);
        if (Got <= 0)
            return;
        for (ssize_t At = 0; At < Got;) {
            const auto *Entry = reinterpret_cast<const dirent64 *>(Buffer + At);
            At += Entry->d_reclen;
            if ((Entry->d_type != DT_REG && Entry->d_type != DT_UNKNOWN) || !IsTemporaryName(Entry->d_name, Base))
                continue;
            const TFd Leftover = Open(Entry->d_name, O_RDONLY | O_NOFOLLOW, 0, Dir.Fd.Get());
            struct stat Held {}, Named {};
            // The name must still lead to the file locked: a temporary file renamed meanwhile is
            // the file itself now.
            if (Leftover && ::flock(Leftover.Get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(Leftover.Get(), &Held) == 0 &&
                S_ISREG(Held.st_mode) && ::fstatat(Dir.Fd.Get(), Entry->d_name, &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
                Named.st_dev == Held.st_dev && Named.st_ino == Held.st_ino)
                ::unlinkat(Dir.Fd.Get(), Entry->d_name, 0);
        }
    }
}

// Writes the content over the locked regular file. The new size is reserved before any byte
// changes (the length stays as it is until the content is written), so that a full disk leaves the
// old content; where the file system cannot reserve, the
// part beyond the old end is written first, which takes the same space, and cut off again when it
// does not fit. `Status` describes the file as held.
TFileStamp WriteInPlace(const TFd &Fd, const struct stat &Status, TFileContent &Content) {
    const uint64_t NewSize = Content.Size();
    const uint64_t OldSize = static_cast<uint64_t>(Status.st_size);
    if (NewSize > 0) {
        int Reserved;
        do
            Reserved = ::fallocate(Fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(NewSize));
        while (Reserved < 0 && errno == EINTR);
        if (Reserved < 0 && errno != EOPNOTSUPP)
            RaiseWriteError(); // no space, no quota, or a size the file may not have: nothing changed
        if (Reserved < 0 && NewSize > OldSize && !WriteContent(Fd.Get(), Content, OldSize)) {
            [[maybe_unused]] const int Ignored = ::ftruncate(Fd.Get(), Status.st_size);
            RaiseWriteError();
        }
    }
    uint64_t Hash = 0;
    if (!WriteContent(Fd.Get(), Content, 0, &Hash) || ::ftruncate(Fd.Get(), static_cast<off_t>(NewSize)) < 0 ||
        ::fdatasync(Fd.Get()) < 0)
        RaiseWriteError();
    TFileStamp Written = StampOf(Fd.Get());
    Written.Hash = Hash;
    return Written;
}

// Gives the temporary file `To` the owner, group, permission bits and extended attributes of `Old`.
// False when one of them cannot be given: the file is then written in place.
// `Made` describes the temporary file as it was created.
bool CarryOver(int From, const struct stat &Old, int To, const struct stat &Made) {
    if ((Made.st_uid != Old.st_uid || Made.st_gid != Old.st_gid) && ::fchown(To, Old.st_uid, Old.st_gid) < 0)
        return false;
    // The umask may have taken bits, and a change of owner clears the set-id bits.
    if ((Made.st_uid != Old.st_uid || Made.st_gid != Old.st_gid || (Made.st_mode & 07777) != (Old.st_mode & 07777)) &&
        ::fchmod(To, Old.st_mode & 07777) < 0)
        return false;

    // The names of the attributes of both files: what the old file has is copied, and what only the
    // new one has (an ACL inherited from the directory, say) is removed.
    const auto ListOf = [](int Fd, std::string &Names) {
        char Small[1024];
        ssize_t Got = ::flistxattr(Fd, Small, sizeof Small);
        if (Got >= 0) {
            Names.assign(Small, static_cast<size_t>(Got));
            return true;
        }
        if (errno == ENOTSUP) {
            Names.clear();
            return true;
        }
        while (errno == ERANGE) {
            Got = ::flistxattr(Fd, nullptr, 0);
            if (Got < 0)
                return false;
            Names.resize(static_cast<size_t>(Got));
            Got = ::flistxattr(Fd, Names.data(), Names.size());
            if (Got >= 0) {
                Names.resize(static_cast<size_t>(Got));
                return true;
            }
        }
        return false;
    };
    const auto Contains = [](const std::string &Names, std::string_view Name) {
        for (size_t At = 0; At < Names.size(); At = Names.find('\0', At) + 1)
            if (std::string_view(Names.c_str() + At) == Name)
                return true;
        return false;
    };
    std::string OldNames, NewNames;
    if (!ListOf(From, OldNames) || !ListOf(To, NewNames))
        return false;
    for (size_t At = 0; At < NewNames.size(); At = NewNames.find('\0', At) + 1) {
        const char *Name = NewNames.c_str() + At;
        if (!Contains(OldNames, Name) && ::fremovexattr(To, Name) < 0)
            return false;
    }
    std::string Value(1024, '\0'); // a size of 0 would only ask for the length
    for (size_t At = 0; At < OldNames.size(); At = OldNames.find('\0', At) + 1) {
        const char *Name = OldNames.c_str() + At;
        ssize_t Got;
        while ((Got = ::fgetxattr(From, Name, Value.data(), Value.size())) < 0 && errno == ERANGE) {
            Got = ::fgetxattr(From, Name, nullptr, 0);
            if (Got < 0)
                return false;
            Value.resize(static_cast<size_t>(Got) + 1);
        }
        if (Got < 0 && errno == ENODATA)
            continue; // removed meanwhile
        if (Got < 0 || ::fsetxattr(To, Name, Value.data(), static_cast<size_t>(Got), 0) < 0)
            return false;
    }
    return true;
}

enum class TOutcome { Replaced, NameTaken, InPlace };

// Creates a temporary file in `Dir` and takes its lock. A remover of leftovers may take the lock of
// a file just created before its writer does, and remove it: such a file is given up for another.
// `Status` receives what the file is.
TFd CreateTemporary(const TDirectory &Dir, const std::string &Base, mode_t Mode, std::string &Name, struct stat &Status) {
    for (int Tries = 0; Tries < 100; ++Tries) {
        Name = TemporaryName(Base);
        TFd Fd = Open(Name, O_RDWR | O_CREAT | O_EXCL, Mode, Dir.Fd.Get());
        if (!Fd) {
            if (errno == EEXIST)
                continue;
            return Fd;
        }
        if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(Fd.Get(), &Status) == 0 && Status.st_nlink > 0)
            return Fd;
        ::unlinkat(Dir.Fd.Get(), Name.c_str(), 0); // a remover holds it, or removed it already
    }
    errno = EEXIST;
    return TFd();
}

// Writes the content to a temporary file in `Dir` and renames it over `Base`. `Old` is the file
// being replaced, held under the lock, or null when there is none; then a file that appears under
// the name meanwhile is not overwritten.
TOutcome ReplaceByRename(const std::string &FileName, const TDirectory &Dir, const std::string &Base, const TFd &OldFd,
                         const struct stat *Old, TFileContent &Content, TFileStamp &Written) {
    RemoveLeftovers(Dir, Base);
    // A new file gets 0666 less the umask.
    std::string Name;
    struct stat Made {};
    TFd Fd = CreateTemporary(Dir, Base, Old ? Old->st_mode & 0666 : 0666, Name, Made);
    if (!Fd) {
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return TOutcome::InPlace;
        RaiseCreateError(FileName);
    }
    TTemporaryFile Temp(Dir.Fd.Get(), std::move(Name), std::move(Fd));
    if (Old && !CarryOver(OldFd.Get(), *Old, Temp.Fd().Get(), Made))
        return TOutcome::InPlace;

    uint64_t Hash = 0;
    if (!WriteContent(Temp.Fd().Get(), Content, 0, &Hash) || ::fdatasync(Temp.Fd().Get()) < 0)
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
    if (Renamed < 0 && Old && (errno == EPERM || errno == EACCES))
        return TOutcome::InPlace; // a sticky directory: the file is not ours to replace
    if (Renamed < 0)
        RaiseCreateError(FileName);
    Temp.Keep();
    Written = StampOf(Temp.Fd().Get()); // after the rename, which may change the file's times
    Written.Hash = Hash;
    if (!Temp.Fd().Close())
        RaiseWriteError();
    // The rename is visible now. Should flushing it fail, a crash can bring back the old file, but
    // never half of one: that is not reported.
    if (Dir.Readable)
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
    struct stat Status {};
    // Only a regular file is read: a device such as /dev/zero would never end.
    if (!Fd || ::fstat(Fd.Get(), &Status) < 0 || !S_ISREG(Status.st_mode) || !Lock(Fd, LOCK_SH))
        RaiseOpenError(FileName);
    TFileBytes Bytes;
    if (!ReadAll(Fd.Get(), Status, Bytes))
        RaiseOpenError(FileName);
    if (Stamp) {
        *Stamp = StampOf(Status);
        if (Stamp->Racy)
            Stamp->Hash = HashOf(Bytes);
    }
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
            // Only a regular file is replaced; a pipe or a device is not written either.
            if (!Lock(Old, LOCK_EX) || ::fstat(Old.Get(), &Held) < 0 || !S_ISREG(Held.st_mode))
                RaiseCreateError(FileName);
            // The lock guards the file only while the name still leads to it: a writer that
            // replaced it between our open and our lock leaves us holding an orphan.
            struct stat Named {};
            if (::fstatat(Dir.Fd.Get(), Base.c_str(), &Named, 0) < 0 || Named.st_dev != Held.st_dev ||
                Named.st_ino != Held.st_ino)
                continue;
            RebaseIfChanged(FileName, Old, Held, Loaded, Content);
            // A rename would give the other names of a hard-linked file the old content.
            if (Held.st_nlink > 1)
                return WriteInPlace(Old, Held, Content);
        }

        TFileStamp Written;
        switch (ReplaceByRename(FileName, Dir, Base, Old, Old ? &Held : nullptr, Content, Written)) {
        case TOutcome::Replaced:
            return Written;
        case TOutcome::NameTaken:
            continue; // a file appeared under the name: lock it, then replace it
        case TOutcome::InPlace:
            break;
        }

        // The directory takes no new file, or a new file cannot be what the old one is.
        if (!Old) {
            Old = Open(Base, O_RDWR | O_CREAT, 0666, Dir.Fd.Get());
            if (!Old || !Lock(Old, LOCK_EX) || ::fstat(Old.Get(), &Held) < 0 || !S_ISREG(Held.st_mode))
                RaiseCreateError(FileName);
            RebaseIfChanged(FileName, Old, Held, Loaded, Content);
        }
        return WriteInPlace(Old, Held, Content);
    }
    RaiseCreateError(FileName);
}
