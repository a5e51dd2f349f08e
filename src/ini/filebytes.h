// The bytes of a file in one buffer, and the largest file the store takes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <sys/types.h>

namespace Ini {

// The largest file the store reads, replaces or writes, in bytes. Settings files are small; this
// leaves room for hand-made files of any sensible size, while a file above it (a sparse
// file of gigabytes, a log written into the wrong name) is refused at once, before a byte is read or
// memory is taken for it: loading raises the open error, a rewrite the create error. A rewrite whose
// new content would be larger raises the write error before writing anything, so that no save makes
// a file the store cannot load. A file of this size loads in about a second of processor time even
// in its costliest shape (a line per two bytes).
constexpr off_t MaxFileSize = off_t{128} << 20;

// The bytes of a file in one buffer of their size, filled by reading (never cleared first).
struct TFileBytes {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;

    std::string_view View() const noexcept { return {Data.get(), Size}; }
};

} // namespace Ini
