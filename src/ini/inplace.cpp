// The rewrite in place, where a rename would lose something or is refused.
#include "inplace.h"

#include <cerrno>
#include <cstdint>

#include <linux/falloc.h>

std::optional<TFileStamp> WriteInPlace(const TFd &Fd, const struct stat &Status, uint64_t NewSize,
                                       TFileContent &Content, const std::function<bool()> &Unchanged) {
    const uint64_t OldSize = static_cast<uint64_t>(Status.st_size);
    // The last look before the file changes (reserving space sets its times too): a writer that took
    // no lock may have changed or replaced it while the content was being composed.
    if (!Unchanged())
        return std::nullopt;
    uint64_t Hash = 0;
    bool TailWritten = false;
    if (NewSize > 0) {
        int Reserved;
        do
            Reserved = ::fallocate(Fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(NewSize));
        while (Reserved < 0 && errno == EINTR);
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
    // The part up to the old end (all of it, hashed as it is written, when no part beyond was
    // written first): a file created empty for this save has nothing left to write.
    const bool Done = TailWritten ? OldSize == 0 || WriteContent(Fd.Get(), Content, 0, OldSize)
                                  : WriteContent(Fd.Get(), Content, Hash);
    if (!Done || (OldSize > NewSize && ::ftruncate(Fd.Get(), static_cast<off_t>(NewSize)) < 0) ||
        ::fdatasync(Fd.Get()) < 0)
        RaiseWriteError();
    // Written in two parts, out of order: the hash is taken of the content as a whole.
    if (TailWritten)
        Hash = HashOf(Content);
    TFileStamp Written = StampOf(Fd.Get());
    Written.Hash = Hash;
    return Written;
}
