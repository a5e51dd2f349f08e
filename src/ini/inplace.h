// The rewrite in place, where a rename would lose something or is refused (inplace.cpp).
#pragma once

#include "fileio.h"
#include "filestamp.h"

#include <cstdint>

#include <sys/stat.h>

namespace Ini {

// Writes the content, `NewSize` bytes, over the locked regular file. The new size is reserved before
// any byte changes (the length stays as it is until the content is written), so that a full disk
// leaves the old content; where the file system cannot reserve, the part beyond the old end is
// written first, which takes the same space, and cut off again when it does not fit; then the part
// up to the old end. Every byte is written once, and the file is cut only when it was longer, so
// that a file system without ftruncate takes every save that does not shorten the file. `Status`
// describes the file as held. Returns what the file is then, with the hash of the content.
TFileStamp WriteInPlace(const TFd &Fd, const struct stat &Status, uint64_t NewSize, const TFileContent &Content);

} // namespace Ini
