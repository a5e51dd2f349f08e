// Whole-file reading and replacing for the INI store, guarded by advisory flock locks that are
// requested without waiting. Every failure is raised as the store's error of that situation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <time.h>

// The largest file the store reads, replaces or writes, in bytes. A room layout of 40 tiles is under
// 2 KB; this leaves room for hand-made files of any sensible size, while a file above it (a sparse
// file of gigabytes, a log written into the wrong name) is refused at once, before a byte is read or
// memory is taken for it: loading raises the open error, a rewrite the create error. A rewrite whose
// new content would be larger raises the write error before writing anything, so that no save makes
// a file the store cannot load. A file of this size loads in about a second of processor time even
// in its costliest shape (a line per two bytes).
constexpr off_t MaxFileSize = off_t{128} << 20;

// What a file was when it was read or written: enough to tell, later, whether it is still the same.
struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};
    // The file had changed so shortly before it was read or written that a change made in place
    // within the same tick of the file system's clock would leave every field above as it is.
    // Such a file is compared by its content too.
    bool Racy = false;
    uint64_t Hash = 0; // of the content, kept only for a racy file

    // Compares what the file system tells (existence, device, inode, size and times), not the hash.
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

// False only when the file system tells that no entry of that name exists (links followed): the
// name, or a directory on its path, is missing, or a part of the path is no directory. A name that
// cannot be looked up (no permission to search a directory on its path, a loop of links, ...) counts
// as existing, so that opening it reports why it cannot be read. No check of type or access.
bool FileExists(const std::string &FileName) noexcept;

// All bytes of the file, read under a shared lock; `Stamp`, when given, receives what the file was.
// Raises EFOpenError "Unable to open file \"FileName\"" when it cannot be opened or read, when it is
// no regular file (after links are followed: a directory, a pipe, a device), when it is larger than
// MaxFileSize (before anything is read), or when another process holds a conflicting lock. Only the
// bytes the file had at the open are read: what is appended meanwhile is not. Nothing waits: a pipe
// without a writer fails at once. Symbolic links are followed only where the kernel would with
// fs.protected_symlinks on (see Resolve in fileparts.h): a link that may not be followed fails as a
// file that cannot be opened.
TFileBytes ReadWholeFile(const std::string &FileName, TFileStamp *Stamp = nullptr);

// As ReadWholeFile, but a name that leads to no file (where FileExists is false) gives nothing,
// without the error; the name is looked up once when it leads to a file that can be opened.
std::optional<TFileBytes> ReadFileIfAny(const std::string &FileName, TFileStamp *Stamp = nullptr);

// The directory part of a path, without its last "/": "" for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string &Path);

// Creates every missing directory of `Dir`, outermost first. Raises EInOutError
// "Could not create directory \"Dir\"" when one cannot be made or a part is no directory.
void ForceDirectories(const std::string &Dir);

// Makes the file named `FileName` hold exactly the bytes of `Content`.
//
// Under the exclusive lock, a file that is not the one `Loaded` describes (it was replaced, changed,
// removed or created since; for a racy stamp, also a change of content alone) is handed to
// `Content.Rebase` first, so that no other writer's change is lost.
//
// Replaced by rename: the new content goes to a temporary file beside the file (beside the file a
// symbolic link leads to: the link stays), gets the old file's owner, group, permission bits and
// extended attributes (ACLs included), is flushed to disk and renamed over the old file while the
// old file is held under the exclusive lock. At every moment, a crash included, the name then leads
// to the old or the new content, whole. A new file gets 0666 less the umask.
//
// Written in place, under the lock, where a rename would lose something or is refused: the file has
// more than one hard link, its owner, group or one of its extended attributes cannot be given to a
// new file, the directory takes no new file, the rename is refused (a sticky directory, a file
// mounted over the name), or a new file cannot be given the name without the risk of replacing one
// that appeared meanwhile (the file system can neither rename without replacing nor link). The new
// size is reserved first, so that a full disk fails before a byte of the old content changes; then
// the content is written from the start, the file cut to its length and flushed. A crash during
// that write can leave a mix of old and new bytes.
//
// Just before the rename, and before the first byte is written in place, the name must still lead
// to the held file, unchanged (for a racy stamp, by content too): a program that takes no lock may
// have changed or replaced it meanwhile. If not, the content is rebased on what the file is now and
// written again, a few times at most; then EFCreateError.
//
// Symbolic links are followed only where the kernel would with fs.protected_symlinks on; a link
// that may not be followed raises EFCreateError, and nothing is written or created.
//
// A temporary file is held under a lock of its own while it is written; one left by a writer of the
// same user that is gone (killed, or its machine died) is removed by the next replacement of the
// same file. Where the file system has no flock, files are used without locks; the comparison with
// `Loaded` and the last check before writing still guard the rewrite.
//
// Raises EFCreateError "Unable to create file \"FileName\"" when the file cannot be opened for
// writing (a directory there, no permission, a conflicting lock held elsewhere) or is no regular
// file (a pipe or a device: nothing waits, nothing is written) or is larger than MaxFileSize, and
// EWriteError "Stream write error" when the new content is larger than MaxFileSize (refused before
// anything is written: no store could load it) or the data cannot all be written, flushed and
// closed (a write that makes no progress counts as failed). The old content then stays as it was,
// except after an I/O error part-way through a rewrite in place.
// Returns what the file is after the rewrite.
TFileStamp ReplaceWholeFile(const std::string &FileName, const TFileStamp &Loaded, TFileContent &Content);
