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

[[noreturn]] void RaiseOpenError(const std::string &FileName) {
    throw EFOpenError("Unable to open file \"" + FileName + "\"");
}
[[noreturn]] void RaiseCreateError(const std::string &FileName) {
    throw EFCreateError("Unable to create file \"" + FileName + "\"");
}
[[noreturn]] void RaiseWriteError() { throw EWriteError("Stream write error"); }

TFd Open(const std::string &Path, int Flags, mode_t Mode, int Dir) {
    Flags |= O_NONBLOCK;
    int Fd;
    do
        Fd = ::openat(Dir, Path.c_str(), Flags | O_CLOEXEC, Mode);
    while (Fd < 0 && errno == EINTR);
    return TFd(Fd);
}

bool Lock(const TFd &Fd, int Operation) {
    int Result;
    do
        Result = ::flock(Fd.Get(), Operation | LOCK_NB);
    while (Result < 0 && errno == EINTR);
    return !(Result < 0 && (errno == EWOULDBLOCK || errno == EDEADLK));
}

namespace {

// Writes the pieces of a content to a file descriptor at their own offsets, through a buffer of its
// own so that many small pieces cost few system calls. Only the bytes from `From` up to `To` are
// written; those outside are passed over. With `Hashing`, the bytes written also go into a hash, in
// the runs they are written in.
class TFdSink final : public TFileSink {
public:
    TFdSink(int Fd, uint64_t From, uint64_t To, bool Hashing) noexcept : FFd(Fd), FFrom(From), FTo(To), FHashing(Hashing) {
        if (FHashing)
            XXH3_64bits_reset(&FHash);
    }

    bool Put(std::string_view Piece) override {
        const uint64_t At = FOffset; // of the piece's first byte in the content
        FOffset += Piece.size();
        const uint64_t Start = std::max(At, FFrom), End = std::min(FOffset, FTo);
        if (Start >= End)
            return true;
        Piece = Piece.substr(static_cast<size_t>(Start - At), static_cast<size_t>(End - Start));
        // The bytes written form one run, so the buffer's bytes always end where this piece begins.
        if (FUsed + Piece.size() > sizeof FBuffer) {
            if (!Flush())
                return false;
            if (Piece.size() >= sizeof FBuffer)
                return WriteAt(Piece, Start);
        }
        if (FUsed == 0)
            FBufferAt = Start;
        Piece.copy(FBuffer + FUsed, Piece.size());
        FUsed += Piece.size();
        return true;
    }

    bool Flush() noexcept {
        const bool Written = WriteAt(std::string_view(FBuffer, FUsed), FBufferAt);
        FUsed = 0;
        return Written;
    }

    uint64_t Hash() noexcept { return FHashing ? XXH3_64bits_digest(&FHash) : 0; }

private:
    // Called with the bytes in the order of the content.
    bool WriteAt(std::string_view Data, uint64_t Offset) noexcept {
        if (FHashing)
            XXH3_64bits_update(&FHash, Data.data(), Data.size());
        while (!Data.empty()) {
            const ssize_t Written = ::pwrite(FFd, Data.data(), Data.size(), static_cast<off_t>(Offset));
            if (Written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (Written == 0)
                return false; // no progress: trying again would spin for ever
            Data.remove_prefix(static_cast<size_t>(Written));
            Offset += static_cast<uint64_t>(Written);
        }
        return true;
    }

    int FFd;
    uint64_t FFrom, FTo;
    bool FHashing;
    uint64_t FOffset = 0;   // of the next byte of the content
    uint64_t FBufferAt = 0; // the offset of the buffer's first byte
    size_t FUsed = 0;
    XXH3_state_t FHash;
    char FBuffer[65536];
};

// The hash of every piece a content gives.
class THashSink final : public TFileSink {
public:
    THashSink() noexcept { XXH3_64bits_reset(&FHash); }
    bool Put(std::string_view Piece) override {
        XXH3_64bits_update(&FHash, Piece.data(), Piece.size());
        return true;
    }
    uint64_t Hash() noexcept { return XXH3_64bits_digest(&FHash); }

private:
    XXH3_state_t FHash;
};

} // namespace

bool WriteContent(int Fd, TFileContent &Content, uint64_t From, uint64_t To) {
    auto Sink = std::make_unique<TFdSink>(Fd, From, To, false);
    return Content.Write(*Sink) && Sink->Flush();
}

bool WriteContent(int Fd, TFileContent &Content, uint64_t &Hash) {
    auto Sink = std::make_unique<TFdSink>(Fd, 0, UINT64_MAX, true);
    if (!Content.Write(*Sink) || !Sink->Flush())
        return false;
    Hash = Sink->Hash();
    return true;
}

uint64_t HashOf(TFileContent &Content) {
    auto Sink = std::make_unique<THashSink>();
    Content.Write(*Sink);
    return Sink->Hash();
}

bool ReadAll(int Fd, const struct stat &Status, TFileBytes &Bytes) {
    // Only the bytes the file had when its size was taken: a file that grows meanwhile (appended to
    // by a writer that takes no lock) is read as it was then, and one that shrinks is not read at all.
    if (Status.st_size < 0 || Status.st_size > MaxFileSize)
        return false;
    const auto Size = static_cast<size_t>(Status.st_size);
    Bytes.Data.reset(new char[Size + 1]); // one more, so that a buffer is never of size 0
    Bytes.Size = 0;
    while (Bytes.Size < Size) {
        const ssize_t Got = ::pread(Fd, Bytes.Data.get() + Bytes.Size, Size - Bytes.Size, static_cast<off_t>(Bytes.Size));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            return false; // a read error, or the file is shorter now
        Bytes.Size += static_cast<size_t>(Got);
    }
    return true;
}
