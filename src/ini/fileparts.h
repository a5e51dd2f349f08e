// The parts of the INI store's whole-file reading and replacing (wholefile.cpp) that live in files
// of their own: where a name leads, links followed as the kernel allows (links.cpp); descriptors,
// locks and errors, reading, writing and stamps (fileio.cpp), temporary
// files and the leftovers of writers that are gone (tempfiles.cpp), what a new file carries over
// from the old (attributes.cpp), and the rewrite in place (inplace.cpp). Not part of the library's
// interface.
#pragma once

#include "wholefile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The store's errors: EFOpenError, EFCreateError and EWriteError with their messages.
[[noreturn]] void RaiseOpenError(const std::string &FileName);
[[noreturn]] void RaiseCreateError(const std::string &FileName);
[[noreturn]] void RaiseWriteError();

// Where a file name leads: the directory holding its last entry (a descriptor of it, O_PATH; none
// for the current directory), the entry's name there, and whether the entry exists. Where the walk
// was asked to open the entry, `File` holds it; else `Status` tells what the entry was when the
// name was walked (never a symbolic link).
struct TResolved {
    TFd Dir;
    std::string Base;
    bool Exists = false; // else the entry is missing, and may be created
    struct stat Status {};
    TFd File;

    // The directory, for the calls relative to it.
    int At() const noexcept { return Dir ? Dir.Get() : AT_FDCWD; }
};

// Walks `FileName` one part at a time, relative to the current directory or the root, opening each
// part without following links. A symbolic link met on the way, the last part included, is followed
// only where the kernel would with fs.protected_symlinks on: the link belongs to this process's
// effective user, or its directory is not both sticky and writable by all, or the directory and the
// link have one owner. False, with errno, when a link may not be followed (EACCES), after more than
// 40 links (ELOOP), or when a directory part is missing or no directory. With `MakeDirectories`,
// a missing directory part is created (0777 less the umask) where the walk reaches it.
// With `OpenFlags`, the last entry is opened with them (and O_NOFOLLOW) into `File` as the walk
// reaches it, so that the file held is the one walked to; false, with the open's errno, when it
// exists and cannot be opened so.
bool Resolve(const std::string &FileName, TResolved &Where, bool MakeDirectories = false,
             std::optional<int> OpenFlags = std::nullopt);

// Resolves and opens `FileName` as above (ENOENT when it is missing).
TFd OpenFollowing(const std::string &FileName, int Flags);

// Opens `Path`, relative to the directory `Dir` (AT_FDCWD: the current directory).
// Every open is made with O_NONBLOCK: a pipe without a writer does not hold it up (regular files
// do not notice the flag).
TFd Open(const std::string &Path, int Flags, mode_t Mode = 0, int Dir = AT_FDCWD);

// False only when another process holds a conflicting lock (or the system sees a deadlock); any
// other failure of the request is ignored and the file is used without the lock.
bool Lock(const TFd &Fd, int Operation);

// Writes the bytes of the content from byte `From` up to byte `To` (the end, at most) to the file
// descriptor, at the same offsets.
bool WriteContent(int Fd, TFileContent &Content, uint64_t From, uint64_t To);
// Writes all of the content from the file's start, and sets `Hash` to the hash of its bytes, taken
// as they are written.
bool WriteContent(int Fd, TFileContent &Content, uint64_t &Hash);
// The hash of the content's bytes, composed once more and not written.
uint64_t HashOf(TFileContent &Content);

// What the file is now, by its status; racy when it changed within the last few seconds.
TFileStamp StampOf(const struct stat &Status) noexcept;
TFileStamp StampOf(int Fd);

// The bytes of an open regular file from its start up to the length `Status` gives, in a buffer of
// that size; bytes added after that are not read. False, before anything is read, for a file above
// MaxFileSize; false when a read fails or the file ends early (it was cut meanwhile).
bool ReadAll(int Fd, const struct stat &Status, TFileBytes &Bytes);

// The hash that a racy stamp keeps, of bytes in memory and of an open file from its start up to
// `Size` (its length by a status just taken; read in pieces; false when a read fails).
uint64_t HashOf(const TFileBytes &Bytes) noexcept;
bool HashFile(int Fd, off_t Size, uint64_t &Hash);

// The directory a file is replaced in, for the calls relative to it. Opened for reading where
// permitted, so that the rename can be flushed to disk and leftovers found; else as a bare path.
struct TDirectory {
    TFd Fd;
    bool Readable = false;
    mutable bool Scanned = false; // read by RemoveLeftovers: its offset is no longer at the start
};

// The directory that `At` (a descriptor of it, or AT_FDCWD, as TResolved::At gives) names, opened
// as above.
TDirectory OpenDirectory(int At);

// Removes the temporary files of `Base` whose writers are gone: a writer holds a lock on its
// temporary file from just after creating it until it was renamed, so a temporary file whose lock
// can be taken is left over. Only regular files of this process's effective user with one link are
// taken for leftovers, as its own temporary files are: another user's file of such a name is never
// removed. Files of other names and files in use are not touched.
void RemoveLeftovers(const TDirectory &Dir, const std::string &Base);

// Creates a temporary file in `Dir` and takes its lock. A remover of leftovers may take the lock of
// a file just created before its writer does, and remove it: such a file is given up for another.
// Where the file system has no locks, the file is used without one (see Lock).
// `Status` receives what the file is.
TFd CreateTemporary(const TDirectory &Dir, const std::string &Base, mode_t Mode, std::string &Name, struct stat &Status);

// Gives the temporary file `To` the owner, group, permission bits and extended attributes of `Old`.
// False when one of them cannot be given: the file is then written in place.
// `Made` describes the temporary file as it was created.
bool CarryOver(int From, const struct stat &Old, int To, const struct stat &Made);

// Writes the content, `NewSize` bytes, over the locked regular file. The new size is reserved before
// any byte changes (the length stays as it is until the content is written), so that a full disk
// leaves the old content; where the file system cannot reserve, the part beyond the old end is
// written first, which takes the same space, and cut off again when it does not fit; then the part
// up to the old end. Every byte is written once, and the file is cut only when it was longer, so
// that a file system without ftruncate takes every save that does not shorten the file. `Status`
// describes the file as held. Just before the first change, `Unchanged` tells whether the file is
// still the one the content was composed against; when it is not, nothing is written and the
// result is empty.
std::optional<TFileStamp> WriteInPlace(const TFd &Fd, const struct stat &Status, uint64_t NewSize,
                                       TFileContent &Content, const std::function<bool()> &Unchanged);
