// Saving a whole file for the INI store (savefile.cpp), guarded by advisory flock locks that are
// requested without waiting. Every failure is raised as the store's error of that situation.
#pragma once

#include "fileio.h"
#include "filestamp.h"
#include "tempfiles.h"

#include <optional>
#include <string>

#include <sys/stat.h>

namespace Ini {

// The directory part of a path, without its last "/": "" for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string &Path);

// Creates every missing directory of `Dir`, outermost first. Raises EInOutError
// "Could not create directory \"Dir\"" when one cannot be made or a part is no directory.
void ForceDirectories(const std::string &Dir);

// The save of one file: the steps that make it hold new content, which the store takes in order:
//
//   TFileSave Save(FileName, Composed);
//   for (;;) {
//       std::optional<TFileBytes> Now;
//       if (Save.Lock(Now))
//           ...the content is composed anew on Now...
//       if (Save.Replace(Content))
//           break;
//   }
//
// Symbolic links are followed only where the kernel would with fs.protected_symlinks on; a link
// that may not be followed raises EFCreateError, and nothing is written or created. Where the file
// system has no flock, files are used without locks; the comparison with the file the content was
// composed against and the last check before writing still guard the save.
//
// Raises EFCreateError "Unable to create file \"FileName\"" when the file cannot be opened for
// writing (a directory there, no permission, a conflicting lock held elsewhere) or is no regular
// file (a pipe or a device: nothing waits, nothing is written) or is larger than MaxFileSize, and
// EWriteError "Stream write error" when the new content is larger than MaxFileSize (refused before
// anything is written: no store could load it) or the data cannot all be written, flushed and
// closed (a write that makes no progress counts as failed). The old content then stays as it was,
// except after an I/O error part-way through a rewrite in place.
class TFileSave {
public:
    // A save of the file named `FileName`, whose content is composed against the file as `Composed`
    // describes it (as it was loaded or last written; an empty stamp: no file).
    TFileSave(std::string FileName, const TFileStamp &Composed);

    // Walks the name anew, opens the file it leads to for writing as the walk reaches it (every
    // later step names the file relative to the directory found, and follows no further link) and
    // takes the exclusive lock. True when that file is not the one the content was composed against
    // (it was replaced, changed, removed or created since; for a racy stamp, also a change of
    // content alone): `Now` then holds the bytes it has, or nothing when it is gone, and the content
    // must be composed anew on them, so that no other writer's change is lost.
    bool Lock(std::optional<TFileBytes> &Now);

    // Makes the file that Lock holds contain exactly the bytes of `Content`, composed against what
    // Lock found.
    //
    // Replaced by rename: the new content goes to a temporary file beside the file (beside the file a
    // symbolic link leads to: the link stays), gets the old file's owner, group, permission bits and
    // extended attributes (ACLs included), is flushed to disk and renamed over the old file while the
    // old file is held under the exclusive lock. At every moment, a crash included, the name then
    // leads to the old or the new content, whole. A new file gets 0666 less the umask. A temporary
    // file is held under a lock of its own while it is written; one left by a writer of the same user
    // that is gone (killed, or its machine died) is removed by the next save of the same file.
    //
    // Written in place, under the lock, where a rename would lose something or is refused: the file
    // has more than one hard link, its owner, group or one of its extended attributes cannot be given
    // to a new file, the directory takes no new file, the rename is refused (a sticky directory, a
    // file mounted over the name), or a new file cannot be given the name without the risk of
    // replacing one that appeared meanwhile (the file system can neither rename without replacing
    // nor link). The new size is reserved first, so that a full disk fails before a byte of the old
    // content changes; then the content is written from the start, the file cut to its length and
    // flushed. A crash during that write can leave a mix of old and new bytes.
    //
    // Just before the rename, and before the first byte is written in place, the name must still lead
    // to the held file, unchanged (for a racy stamp, by content too): a program that takes no lock may
    // have changed or replaced it meanwhile. Then, and when a file appeared under the name of a new
    // one, or a file must first be created to be written in place, nothing is put in place and the
    // result is false: the save goes again from Lock. After a few times of finding the file changed,
    // or more attempts in all, EFCreateError.
    bool Replace(const TFileContent &Content);

    // What the file is after the save, once Replace returned true.
    const TFileStamp &WrittenStamp() const noexcept { return FWritten; }

private:
    bool ReadIfChanged(std::optional<TFileBytes> &Now);
    enum class TOutcome { Replaced, NameTaken, InPlace, ChangedMeanwhile };
    TOutcome ReplaceByRename(const TFileContent &Content);

    std::string FFileName;
    TFileStamp FBasis; // the file the content is composed against
    TFileStamp FWritten;
    int FAttempts = 0;
    int FRewrites = 0;
    bool FCompareBytes = false; // see ReadIfChanged
    bool FCreate = false;       // the next Lock creates the file to write it in place
    bool FCreated = false;      // Lock did so: Replace writes it in place
    // What the last Lock found: the directory, the name there, the file held (none: no file) and
    // its status when it was locked.
    TDirectory FDir;
    std::string FBase;
    TFd FOld;
    struct stat FHeld {};
};

} // namespace Ini
