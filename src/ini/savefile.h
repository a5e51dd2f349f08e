// Replacing a whole file for the INI store (savefile.cpp), guarded by advisory flock locks that are
// requested without waiting. Every failure is raised as the store's error of that situation.
#pragma once

#include "fileio.h"
#include "filestamp.h"

#include <string>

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
