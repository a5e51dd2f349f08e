// Stamps of files: their status, and for a file changed within the last seconds the hash of its bytes.
#include "filestamp.h"

#include "fileio.h"

#include <algorithm>
#include <memory>

#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Ini {

bool TFileStamp::operator==(const TFileStamp &Other) const noexcept {
    const auto Same = [](const timespec &A, const timespec &B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; };
    if (!Exists || !Other.Exists)
        return Exists == Other.Exists;
    return Device == Other.Device && Inode == Other.Inode && Size == Other.Size && Same(Modified, Other.Modified) &&
           Same(StatusChanged, Other.StatusChanged);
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
    Stamp.StatusChanged = Status.st_ctim;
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

uint64_t HashOf(const TFileBytes &Bytes) noexcept { return XXH3_64bits(Bytes.Data.get(), Bytes.Size); }

bool HashFile(int Fd, off_t Size, uint64_t &Hash) {
    // No more than the bytes the file has now: one that keeps growing would never be hashed to its end.
    XXH3_state_t State;
    XXH3_64bits_reset(&State);
    std::unique_ptr<char[]> Piece(new char[65536]);
    for (off_t At = 0; At < Size;) {
        const auto Wanted = static_cast<size_t>(std::min<off_t>(65536, Size - At));
        const ssize_t Got = ReadAt(Fd, Piece.get(), Wanted, At);
        if (Got < 0)
            return false;
        XXH3_64bits_update(&State, Piece.get(), static_cast<size_t>(Got));
        if (static_cast<size_t>(Got) < Wanted)
            break; // the file ends early
        At += Got;
    }
    Hash = XXH3_64bits_digest(&State);
    return true;
}

} // namespace Ini
