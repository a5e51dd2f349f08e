// Temporary files beside the file being replaced, and the removal of those whose writers are gone
// (tempfiles.cpp).
#pragma once

#include "fileio.h"

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace Ini {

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
// Where the file system has no locks, the file is used without one (see TryLock).
// `Status` receives what the file is.
TFd CreateTemporary(const TDirectory &Dir, const std::string &Base, mode_t Mode, std::string &Name, struct stat &Status);

} // namespace Ini
