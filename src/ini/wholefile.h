// Whole-file reading and replacing for the INI store, guarded by advisory flock locks that are
// requested without waiting. Every failure is raised as the store's error of that situation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <time.h>

// What a file was when it was read or written: enough to tell, later, whether it is still the same.
struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    bool operator==(const TFileStamp &Other) const noexcept;
};

// The bytes of a file in one buffer of their size, filled by reading (never cleared first).
struct TFileBytes {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;

    std::string_view View() const noexcept { return {Data.get(), Size}; }
};

// Where a rewrite puts the new content, piece by piece.
class TFileSink {
public:
    virtual ~TFileSink() = default;
    // False when the piece could not be written; the writer then stops.
    virtual bool Put(std::string_view Piece) = 0;
};

// The new content of a file, composed on demand (perhaps more than once) by the rewrite.
class TFileContent {
public:
    virtual ~TFileContent() = default;
    // Called under the exclusive lock, before anything is written, when the file is no longer the
    // one the content was composed against: `Current` holds its present bytes (the content may take
    // them over), or is null when the file is gone. The content is composed anew against it.
    virtual void Rebase(TFileBytes *Current) = 0;
    // The number of bytes that Write gives.
    virtual uint64_t Size() = 0;
    // Gives every byte, in order, to `Sink`; false as soon as Sink refuses a piece.
    virtual bool Write(TFileSink &Sink) = 0;
};

// True when a file system entry of that name exists (links followed); no check of type or access.
bool FileExists(const std::string &FileName) noexcept;

// All bytes of the file, read under a shared lock; `Stamp`, when given, receives what the file was.
// Raises EFOpenError "Unable to open file \"FileName\"" when it cannot be opened or read, or when
// another process holds a conflicting lock.
TFileBytes ReadWholeFile(const std::string &FileName, TFileStamp *Stamp = nullptr);

// The directory part of a path, without its last "/": "" for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string &Path);

// Creates every missing directory of `Dir`, outermost first. Raises EInOutError
// "Could not create directory \"Dir\"" when one cannot be made or a part is no directory.
void ForceDirectories(const std::string &Dir);

// Makes the file named `FileName` hold exactly the bytes of `Content`, so that at every moment, a crash included,
// the name leads to either the old or the new content, whole.
//
// Under the exclusive lock, a file that is not the one `Loaded` describes (it was replaced, changed,
// removed or created since) is handed to `Content.Rebase` first, so that no other writer's change is
// lost. The new content goes to a temporary file in the directory of the file (of the file a symbolic
// link leads to: the link stays), is flushed to disk, gets the old file's permission bits (a new
// file gets 0666 less the umask) and is renamed over the old file while the old file is held
// under an exclusive lock. Where the directory takes no new file but the file itself is writable,
// the file is truncated and rewritten in place under the lock. Devices, pipes and other files that
// are not regular files are always written in place.
//
// Raises EFCreateError "Unable to create file \"FileName\"" when the file cannot be opened for
// writing (a directory there, no permission, a conflicting lock held elsewhere) and EWriteError
// "Stream write error" when the data cannot all be written and flushed. The old content then
// stays as it was, except after a failure part-way through a rewrite in place.
// Returns what the file is after the rewrite.
TFileStamp ReplaceWholeFile(const std::string &FileName, const TFileStamp &Loaded, TFileContent &Content);
