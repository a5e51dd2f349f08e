// Descriptors, locks and the store's errors; reading a file whole, and writing new content into one.
#pragma once

#include "filebytes.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ini {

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

// Makes `Call` (a system call, as a function that returns its result) again as long as it fails
// with EINTR, a signal having come before it could do anything; its last result.
template <typename TCall> auto RetryOnSignal(TCall &&Call) {
    for (;;) {
        const auto Result = Call();
        if (!(Result < 0 && errno == EINTR))
            return Result;
    }
}

// True when `Name`, in the directory `Dir` (a descriptor, or AT_FDCWD), names the file whose status
// is `Held`, a link there not followed: the same device and inode. A file held open keeps them, so
// that no other file can have them meanwhile. `Named`, when given, receives the status through the
// name.
bool NameLeadsTo(int Dir, const std::string &Name, const struct stat &Held, struct stat *Named = nullptr);

// The store's errors: EFOpenError, EFCreateError and EWriteError with their messages.
[[noreturn]] void RaiseOpenError(const std::string &FileName);
[[noreturn]] void RaiseCreateError(const std::string &FileName);
[[noreturn]] void RaiseWriteError();

// Opens `Path`, relative to the directory `Dir` (AT_FDCWD: the current directory).
// Every open is made with O_NONBLOCK: a pipe without a writer does not hold it up (regular files
// do not notice the flag).
TFd Open(const std::string &Path, int Flags, mode_t Mode = 0, int Dir = AT_FDCWD);

// Asks for the flock lock `Operation` without waiting. False only when another process holds a
// conflicting lock (or the system sees a deadlock); any other failure of the request is ignored and
// the file is used without the lock.
bool TryLock(const TFd &Fd, int Operation);

// Reads `Size` bytes of the file from `Offset` into `Buffer`, in as many reads as it takes; fewer
// only where the file ends first. How many it read, or -1 when a read failed.
ssize_t ReadAt(int Fd, char *Buffer, size_t Size, off_t Offset);

// The bytes of an open regular file from its start up to the length `Status` gives, in a buffer of
// that size; bytes added after that are not read. False, before anything is read, for a file above
// MaxFileSize; false when a read fails or the file ends early (it was cut meanwhile).
bool ReadAll(int Fd, const struct stat &Status, TFileBytes &Bytes);

// Where a rewrite puts the new content, piece by piece.
class TFileSink {
public:
    virtual ~TFileSink() = default;
    // False when the piece could not be written; the writer then stops.
    virtual bool Put(std::string_view Piece) = 0;
};

// The new content of a file, composed piece by piece on request. The save asks for it once, as it
// is written; it is composed once more before, to be counted, only where its size must be known
// before a byte is written (see TFileSave::Replace).
class TFileContent {
public:
    virtual ~TFileContent() = default;
    // A size that the content never passes, known without composing it.
    virtual uint64_t Bound() const noexcept = 0;
    // Gives every byte, in order, to `Sink`; false as soon as Sink refuses a piece.
    virtual bool Write(TFileSink &Sink) const = 0;
};

// Writes the bytes of the content from byte `From` up to byte `To` (the end, at most) to the file
// descriptor, at the same offsets. With `Hash`, sets it to the hash of all of the content's bytes.
bool WriteContent(int Fd, const TFileContent &Content, uint64_t From, uint64_t To, uint64_t *Hash = nullptr);

// The number of bytes of the content, composed to be counted and not kept.
uint64_t SizeOf(const TFileContent &Content);

} // namespace Ini
