// The rewrite in place, where a rename would lose something or is refused.
#include "inplace.h"

#include <cerrno>
#include <cstdint>

#include <linux/falloc.h>

namespace Ini {

TFileStamp WriteInPlace(const TFd &Fd, const struct stat &Status, uint64_t NewSize, const TFileContent &Content) {
    const uint64_t OldSize = static_cast<uint64_t>(Status.st_size);
    bool TailWritten = false;
    if (NewSize > 0) {
        const int Reserved =
            RetryOnSignal([&] { return ::fallocate(Fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(NewSize)); });
        if (Reserved < 0 && errno != EOPNOTSUPP)
            RaiseWriteError(); // no space, no quota, or a size the file may not have: nothing changed
        if (Reserved < 0 && NewSize > OldSize) {
            if (!WriteContent(Fd.Get(), Content, OldSize, UINT64_MAX)) {
                [[maybe_unused]] const int Ignored = ::ftruncate(Fd.Get(), Status.st_size);
                RaiseWriteError();
            }
            TailWritten = true;
        }
    }
    // The part up to the old end, or all of it when no part beyond was written first (a file created
    // empty for this save then has nothing left to write); the hash is of all of the content.
    uint64_t Hash = 0;
    if (!WriteContent(Fd.Get(), Content, 0, TailWritten ? OldSize : UINT64_MAX, &Hash) ||
        (OldSize > NewSize && ::ftruncate(Fd.Get(), static_cast<off_t>(NewSize)) < 0) || ::fdatasync(Fd.Get()) < 0)
        RaiseWriteError();
    TFileStamp Written = StampOf(Fd.Get());
    Written.Hash = Hash;
    return Written;
}

} // namespace Ini
