// Whole-file reading and replacing for the INI store, guarded by advisory flock locks that are
// requested without waiting. Every failure is raised as the store's error of that situation.
#pragma once

#include <string>
#include <string_view>

// True when a file system entry of that name exists (links followed); no check of type or access.
bool FileExists(const std::string &FileName) noexcept;

// All bytes of the file, read under a shared lock. Raises EFOpenError "Unable to open file
// \"FileName\"" when it cannot be opened or read, or when another process holds a conflicting lock.
std::string ReadWholeFile(const std::string &FileName);

// The directory part of a path, without its last "/": "" for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string &Path);

// Creates every missing directory of `Dir`, outermost first. Raises EInOutError
// "Could not create directory \"Dir\"" when one cannot be made or a part is no directory.
void ForceDirectories(const std::string &Dir);

// Makes the file named `FileName` hold exactly `Data`, so that at every moment, a crash included,
// the name leads to either the old or the new content, whole.
//
// The new content goes to a temporary file in the directory of the file (of the file a symbolic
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
void ReplaceWholeFile(const std::string &FileName, std::string_view Data);
