// Descriptors, locks and errors; reading a file whole, and writing new content into one.
#include "fileio.h"

#include "exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <sys/file.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Ini {

[[noreturn]] void RaiseOpenError(const std::string &FileName) {
    throw EFOpenError("Unable to open file \"" + FileName + "\"");
}
[[noreturn]] void RaiseCreateError(const std::string &FileName) {
    throw EFCreateError("Unable to create file \"" + FileName + "\"");
}
[[noreturn]] void RaiseWriteError() { throw EWriteError("Stream write error"); }

TFd Open(const std::string &Path, int Flags, mode_t Mode, int Dir) {
    return TFd(RetryOnSignal([&] { return ::openat(Dir, Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC, Mode); }));
}

bool TryLock(const TFd &Fd, int Operation) {
    const int Result = RetryOnSignal([&] { return ::flock(Fd.Get(), Operation | LOCK_NB); });
    return !(Result < 0 && (errno == EWOULDBLOCK || errno == EDEADLK));
}

bool NameLeadsTo(int Dir, const std::string &Name, const struct stat &Held, struct stat *Named) {
    struct stat Status {};
    if (::fstatat(Dir, Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) < 0)
        return false;
    if (Named)
        *Named = Status;
    return Status.st_dev == Held.st_dev && Status.st_ino == Held.st_ino;
}

namespace {

// Takes the pieces of a content in order, through a buffer of its own so that many small pieces
// cost few system calls, and writes those of its bytes that lie from `From` up to `To` to a file
// descriptor at the same offsets; bytes outside are passed over. With `Hashing`, every byte of the
// content goes into a hash, written or not.
class TFdSink final : public TFileSink {
public:
    TFdSink(int Fd, uint64_t From, uint64_t To, bool Hashing) noexcept : FFd(Fd), FFrom(From), FTo(To), FHashing(Hashing) {
        if (FHashing)
            XXH3_64bits_reset(&FHash);
    }

    bool Put(std::string_view Piece) override {
        if (FUsed + Piece.size() > sizeof FBuffer) {
            if (!Flush())
                return false;
            if (Piece.size() >= sizeof FBuffer)
                return Take(Piece);
        }
        Piece.copy(FBuffer + FUsed, Piece.size());
        FUsed += Piece.size();
        return true;
    }

    bool Flush() noexcept {
        const bool Written = Take(std::string_view(FBuffer, FUsed));
        FUsed = 0;
        return Written;
    }

    uint64_t Hash() noexcept { return XXH3_64bits_digest(&FHash); }

private:
    // The next bytes of the content.
    bool Take(std::string_view Bytes) noexcept {
        if (FHashing)
            XXH3_64bits_update(&FHash, Bytes.data(), Bytes.size());
        const uint64_t At = FOffset; // of the first of them in the content
        FOffset += Bytes.size();
        const uint64_t Start = std::max(At, FFrom), End = std::min(FOffset, FTo);
        if (Start >= End)
            return true;
        std::string_view Data = Bytes.substr(static_cast<size_t>(Start - At), static_cast<size_t>(End - Start));
        uint64_t Offset = Start;
        while (!Data.empty()) {
            const ssize_t Written =
                RetryOnSignal([&] { return ::pwrite(FFd, Data.data(), Data.size(), static_cast<off_t>(Offset)); });
            if (Written <= 0)
                return false; // failed, or no progress: trying again would spin for ever
            Data.remove_prefix(static_cast<size_t>(Written));
            Offset += static_cast<uint64_t>(Written);
        }
        return true;
    }

    int FFd;
    uint64_t FFrom, FTo;
    bool FHashing;
    uint64_t FOffset = 0; // of the next byte of the content
    size_t FUsed = 0;
    XXH3_state_t FHash;
    char FBuffer[65536];
};

// Counts the bytes of a content.
class TCountingSink final : public TFileSink {
public:
    bool Put(std::string_view Piece) override {
        Bytes += Piece.size();
        return true;
    }
    uint64_t Bytes = 0;
};

} // namespace

bool WriteContent(int Fd, const TFileContent &Content, uint64_t From, uint64_t To, uint64_t *Hash) {
    auto Sink = std::make_unique<TFdSink>(Fd, From, To, Hash != nullptr);
    if (!Content.Write(*Sink) || !Sink->Flush())
        return false;
    if (Hash)
        *Hash = Sink->Hash();
    return true;
}

uint64_t SizeOf(const TFileContent &Content) {
    TCountingSink Sink;
    Content.Write(Sink);
    return Sink.Bytes;
}

bool ReadAll(int Fd, const struct stat &Status, TFileBytes &Bytes) {
    // Only the bytes the file had when its size was taken: a file that grows meanwhile (appended to
    // by a writer that takes no lock) is read as it was then, and one that shrinks is not read at all.
    if (Status.st_size < 0 || Status.st_size > MaxFileSize)
        return false;
    const auto Size = static_cast<size_t>(Status.st_size);
    Bytes.Data.reset(new char[Size + 1]); // one more, so that a buffer is never of size 0
    const ssize_t Got = ReadAt(Fd, Bytes.Data.get(), Size, 0);
    Bytes.Size = Got > 0 ? static_cast<size_t>(Got) : 0;
    return Got >= 0 && Bytes.Size == Size; // else a read error, or the file is shorter now
}

ssize_t ReadAt(int Fd, char *Buffer, size_t Size, off_t Offset) {
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t Got =
            RetryOnSignal([&] { return ::pread(Fd, Buffer + Done, Size - Done, Offset + static_cast<off_t>(Done)); });
        if (Got < 0)
            return -1;
        if (Got == 0)
            break;
        Done += static_cast<size_t>(Got);
    }
    return static_cast<ssize_t>(Done);
}

} // namespace Ini
