// Reading a whole file under a shared lock.
#include "loadfile.h"

#include "fileio.h"
#include "links.h"

#include <cerrno>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ini {

namespace {

// False only when the file system tells that no entry of that name exists (links followed): the
// name, or a directory on its path, is missing, or a part of the path is no directory. A name that
// cannot be looked up (no permission to search a directory on its path, a loop of links, ...) counts
// as existing, so that opening it reports why it cannot be read. No check of type or access.
bool FileExists(const std::string &FileName) noexcept {
    return ::access(FileName.c_str(), F_OK) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

} // namespace

std::optional<TFileBytes> ReadFileIfAny(const std::string &FileName, TFileStamp *Stamp) {
    TFd Fd = OpenFollowing(FileName, O_RDONLY);
    // The walk tells a missing entry as the kernel's lookup does; only a failure for another reason
    // (a link the walk may not follow, say) asks the kernel whether the name leads anywhere.
    if (!Fd && (errno == ENOENT || errno == ENOTDIR || !FileExists(FileName)))
        return std::nullopt;
    struct stat Status {};
    // Only a regular file is read: a device such as /dev/zero would never end. Its length is taken
    // under the lock, once a writer that holds the lock has finished.
    if (!Fd || !TryLock(Fd, LOCK_SH) || ::fstat(Fd.Get(), &Status) < 0 || !S_ISREG(Status.st_mode))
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

} // namespace Ini
