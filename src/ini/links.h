// Where a file name leads, links followed only as the kernel would follow them with
// fs.protected_symlinks on (links.cpp).
#pragma once

#include "fileio.h"

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace Ini {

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

} // namespace Ini
