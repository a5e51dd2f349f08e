// What a file was when it was read or written: enough to tell, later, whether it is still the same.
#pragma once

#include "filebytes.h"

#include <cstdint>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace Ini {

struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec StatusChanged{};
    // The file had changed so shortly before it was read or written that a change made in place
    // within the same tick of the file system's clock would leave every field above as it is.
    // Such a file is compared by its content too.
    bool Racy = false;
    uint64_t Hash = 0; // of the content, kept only for a racy file

    // Compares what the file system tells (existence, device, inode, size and times), not the hash.
    bool operator==(const TFileStamp &Other) const noexcept;
};

// What the file is now, by its status; racy when it changed within the last few seconds.
TFileStamp StampOf(const struct stat &Status) noexcept;
TFileStamp StampOf(int Fd);

// The hash that a racy stamp keeps, of bytes in memory and of an open file from its start up to
// `Size` (its length by a status just taken; read in pieces; false when a read fails).
uint64_t HashOf(const TFileBytes &Bytes) noexcept;
bool HashFile(int Fd, off_t Size, uint64_t &Hash);

} // namespace Ini
