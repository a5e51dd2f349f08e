// Reading a whole file under a shared lock, for the store's load (loadfile.cpp).
#pragma once

#include "filebytes.h"
#include "filestamp.h"

#include <optional>
#include <string>

namespace Ini {

// All bytes of the file, read under a shared lock; `Stamp`, when given, receives what the file was.
// A name that the file system tells leads to no entry (the name, or a directory on its path, is
// missing, or a part of the path is no directory) gives nothing; a name that cannot be looked up
// counts as existing. The name is looked up once when it leads to a file that can be opened.
// Raises EFOpenError "Unable to open file \"FileName\"" when the file cannot be opened or read, when
// it is no regular file (after links are followed: a directory, a pipe, a device), when it is larger
// than MaxFileSize (before anything is read), or when another process holds a conflicting lock. Only
// the bytes the file had at the open are read: what is appended meanwhile is not. Nothing waits: a
// pipe without a writer fails at once. Symbolic links are followed only where the kernel would with
// fs.protected_symlinks on (see Resolve in links.h): a link that may not be followed fails as a
// file that cannot be opened.
std::optional<TFileBytes> ReadFileIfAny(const std::string &FileName, TFileStamp *Stamp = nullptr);

} // namespace Ini
