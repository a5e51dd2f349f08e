#include "savefile.h"

#include "attributes.h"
#include "exceptions.h"
#include "inplace.h"
#include "links.h"
#include "tempfiles.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A newly created file in a directory, removed again unless it was kept.
class TTemporaryFile {
public:
    TTemporaryFile(int Dir, std::string Name, TFd Fd) : FDir(Dir), FName(std::move(Name)), FFd(std::move(Fd)) {}
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;
    ~TTemporaryFile() {
        if (!FKept)
            ::unlinkat(FDir, FName.c_str(), 0);
    }

    const std::string &Name() const noexcept { return FName; }
    TFd &Fd() noexcept { return FFd; }
    void Keep() noexcept { FKept = true; }

private:
    int FDir;
    std::string FName;
    TFd FFd;
    bool FKept = false;
};

// The replacement gives up after this many times of finding that the name was meanwhile given to
// another file, or of finding a new file that appeared under the name as it was being created.
constexpr int MaxAttempts = 16;

// A save whose file is changed under it by writers that take no lock, while the new content is
// being written, is composed anew and written again at most this many times.
constexpr int MaxRewrites = 4;

// Hands the file held under the lock to `Content` when it is not the one the content was composed
// against (`Basis`): another file, other times or size, or, for a racy stamp, other bytes. Returns
// what the file is now that the content is composed against it (with the hash of its bytes when
// the stamp is racy). Without `CompareBytes`, a racy file whose stamp is unchanged is taken to hold
// the bytes of `Basis`: the last check before the file is replaced or written compares them (see
// StillAsComposed), and a save that finds them changed there compares them here on its next try.
TFileStamp RebaseIfChanged(const std::string &FileName, const TFd &Held, const struct stat &Status, const TFileStamp &Basis,
                           TFileContent &Content, bool CompareBytes) {
    TFileStamp Now = StampOf(Status);
    if (Now == Basis) {
        if (!Basis.Racy && !Now.Racy)
            return Now;
        if (Basis.Racy && !CompareBytes) {
            Now.Racy = true;
            Now.Hash = Basis.Hash;
            return Now;
        }
        // The bytes are compared through their hash, read in pieces: a file that has not changed
        // costs no buffer of its size.
        uint64_t Hash = 0;
        if (!HashFile(Held.Get(), Status.st_size, Hash))
            RaiseCreateError(FileName);
        Now.Hash = Hash;
        if (Basis.Racy && Hash == Basis.Hash)
            return Now;
    }
    TFileBytes Current;
    if (!ReadAll(Held.Get(), Status, Current))
        RaiseCreateError(FileName);
    if (Now.Racy)
        Now.Hash = HashOf(Current);
    Content.Rebase(&Current);
    return Now;
}

// True when the name still leads to the held file and the file is still as `Basis` describes (for a
// racy stamp, its bytes too). Programs that take no lock (cp, cp -p, mv, an editor that saves by
// rename, a write in place) may have changed or replaced it since the content was composed.
// `HeldStatus` is what the held file was when it was locked. The file is held open, so no other file
// can have its device and inode meanwhile: a name that leads to them leads to the held file, and the
// status taken through the name is the held file's at that moment: no second status is taken.
bool StillAsComposed(const TDirectory &Dir, const std::string &Base, const TFd &Held, const struct stat &HeldStatus,
                     const TFileStamp &Basis) {
    struct stat Named {};
    if (::fstatat(Dir.Fd.Get(), Base.c_str(), &Named, AT_SYMLINK_NOFOLLOW) < 0 || Named.st_dev != HeldStatus.st_dev ||
        Named.st_ino != HeldStatus.st_ino || !(StampOf(Named) == Basis))
        return false;
    uint64_t Hash = 0;
    return !Basis.Racy || (HashFile(Held.Get(), Named.st_size, Hash) && Hash == Basis.Hash);
}

// The size of the content as composed now. A content larger than the store reads is refused before
// anything is written: it would make a file that no store could load again.
uint64_t SizeWithinLimit(TFileContent &Content) {
    const uint64_t Size = Content.Size();
    if (Size > static_cast<uint64_t>(MaxFileSize))
        RaiseWriteError();
    return Size;
}

enum class TOutcome { Replaced, NameTaken, InPlace, Changed };

enum class TPlaced { Done, NameTaken, Unsupported, Failed };

// Gives the temporary file the name `Base` where no file has that name, never replacing one that
// appeared meanwhile: by a rename that does not replace, or, where the file system lacks it, by a
// second link under the name and the removal of the temporary name. Unsupported where the file
// system has neither.
TPlaced PlaceNew(int At, const std::string &Temp, const std::string &Base) {
    if (::renameat2(At, Temp.c_str(), At, Base.c_str(), RENAME_NOREPLACE) == 0)
        return TPlaced::Done;
    if (errno == EEXIST)
        return TPlaced::NameTaken;
    if (errno != EINVAL && errno != ENOSYS)
        return TPlaced::Failed;
    if (::linkat(At, Temp.c_str(), At, Base.c_str(), 0) < 0) {
        if (errno == EEXIST)
            return TPlaced::NameTaken;
        return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ? TPlaced::Unsupported : TPlaced::Failed;
    }
    // Should this fail, the file keeps its temporary name as a second link: it is then no leftover
    // (one name only), and later saves write it in place, as any file with two names.
    ::unlinkat(At, Temp.c_str(), 0);
    return TPlaced::Done;
}

// Writes the content to a temporary file in `Dir` and renames it over `Base`. `Old` is the file
// being replaced, held under the lock, or null when there is none; then a file that appears under
// the name meanwhile is not overwritten. An old file that is no longer as `Basis` describes when the
// new one is ready is not replaced (Changed).
TOutcome ReplaceByRename(const std::string &FileName, const TDirectory &Dir, const std::string &Base, const TFd &OldFd,
                         const struct stat *Old, const TFileStamp &Basis, TFileContent &Content, TFileStamp &Written) {
    RemoveLeftovers(Dir, Base);
    // A new file gets 0666 less the umask.
    std::string Name;
    struct stat Made {};
    TFd Fd = CreateTemporary(Dir, Base, Old ? Old->st_mode & 0666 : 0666, Name, Made);
    if (!Fd) {
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return TOutcome::InPlace;
        RaiseCreateError(FileName);
    }
    TTemporaryFile Temp(Dir.Fd.Get(), std::move(Name), std::move(Fd));
    if (Old && !CarryOver(OldFd.Get(), *Old, Temp.Fd().Get(), Made))
        return TOutcome::InPlace;

    uint64_t Hash = 0;
    if (!WriteContent(Temp.Fd().Get(), Content, Hash) || ::fdatasync(Temp.Fd().Get()) < 0)
        RaiseWriteError();
    // Some file systems report a failed write only when the file is closed. A second descriptor is
    // closed here, before the rename, so that such a failure still leaves the old file; the first
    // keeps the temporary file's lock until the rename is done.
    if (TFd Second(::dup(Temp.Fd().Get())); Second && !Second.Close())
        RaiseWriteError();
    if (Old && !StillAsComposed(Dir, Base, OldFd, *Old, Basis))
        return TOutcome::Changed;

    const int At = Dir.Fd.Get();
    if (!Old) {
        switch (PlaceNew(At, Temp.Name(), Base)) {
        case TPlaced::Done:
            break;
        case TPlaced::NameTaken:
            return TOutcome::NameTaken;
        case TPlaced::Unsupported:
            return TOutcome::InPlace;
        case TPlaced::Failed:
            RaiseCreateError(FileName);
        }
    } else if (::renameat(At, Temp.Name().c_str(), At, Base.c_str()) < 0) {
        // A sticky directory (the file is not ours to replace), or a file mounted over the name.
        if (errno == EPERM || errno == EACCES || errno == EBUSY)
            return TOutcome::InPlace;
        RaiseCreateError(FileName);
    }
    Temp.Keep();
    Written = StampOf(Temp.Fd().Get()); // after the rename, which may change the file's times
    Written.Hash = Hash;
    // The new content is in place and flushed: what closing the descriptor that held the lock might
    // still report concerns no byte of it, and is not reported.
    Temp.Fd().Close();
    // The rename is visible now. Should flushing it fail, a crash can bring back the old file, but
    // never half of one: that is not reported.
    if (Dir.Readable)
        ::fsync(At);
    return TOutcome::Replaced;
}

} // namespace

std::string DirectoryOf(const std::string &Path) {
    const auto Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return {};
    return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

void ForceDirectories(const std::string &Dir) {
    struct stat Status {};
    if (Dir.empty() || (::stat(Dir.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode)))
        return;
    // The missing parts are made where the walk of the name reaches them, links followed only as
    // the kernel's protected_symlinks rule allows: no directory is made through a link that another
    // user planted. A part that is a file, or a link that may not be followed, fails.
    TResolved Where;
    if (!Resolve(Dir + "/.", Where, true) || !S_ISDIR(Where.Status.st_mode))
        throw EInOutError("Could not create directory \"" + Dir + "\"");
}

TFileStamp ReplaceWholeFile(const std::string &FileName, const TFileStamp &Loaded, TFileContent &Content) {
    TFileStamp Basis = Loaded; // what the content is composed against
    int Rewrites = 0;
    bool CompareBytes = false; // see RebaseIfChanged
    for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt) {
        // The name is walked anew at each attempt, links followed only where the kernel would, and
        // the file opened as the walk reaches it; every step below names the file relative to the
        // directory found, and follows no further link. The old file is opened for writing, so that
        // a file that may not be written is not replaced either; flock takes no notice of the
        // access mode. A directory there, no permission, ...: the create error.
        TResolved Where;
        if (!Resolve(FileName, Where, false, O_RDWR))
            RaiseCreateError(FileName);
        const TDirectory Dir = OpenDirectory(Where.At());
        if (!Dir.Fd)
            RaiseCreateError(FileName);
        const std::string &Base = Where.Base;
        TFd Old = std::move(Where.File);
        struct stat Held {};
        if (!Old) {
            if (Basis.Exists) {
                Content.Rebase(nullptr); // the loaded file is gone
                Basis = TFileStamp{};
            }
        } else {
            // Only a regular file is replaced; a pipe or a device is not written either.
            if (!Lock(Old, LOCK_EX) || ::fstat(Old.Get(), &Held) < 0 || !S_ISREG(Held.st_mode))
                RaiseCreateError(FileName);
            // The lock guards the file only while the name still leads to it: a writer that
            // replaced it between our open and our lock leaves us holding an orphan.
            struct stat Named {};
            if (::fstatat(Dir.Fd.Get(), Base.c_str(), &Named, AT_SYMLINK_NOFOLLOW) < 0 || Named.st_dev != Held.st_dev ||
                Named.st_ino != Held.st_ino)
                continue;
            Basis = RebaseIfChanged(FileName, Old, Held, Basis, Content, CompareBytes);
        }
        uint64_t NewSize = SizeWithinLimit(Content);

        // A rename would give the other names of a hard-linked file the old content.
        TOutcome Outcome = TOutcome::InPlace;
        TFileStamp Written;
        if (!Old || Held.st_nlink == 1)
            Outcome = ReplaceByRename(FileName, Dir, Base, Old, Old ? &Held : nullptr, Basis, Content, Written);
        if (Outcome == TOutcome::Replaced)
            return Written;
        if (Outcome == TOutcome::NameTaken)
            continue; // a file appeared under the name: lock it, then replace it
        if (Outcome == TOutcome::InPlace) {
            // The directory takes no new file, or a new file cannot be what the old one is.
            if (!Old) {
                Old = Open(Base, O_RDWR | O_CREAT | O_NOFOLLOW, 0666, Dir.Fd.Get());
                if (!Old || !Lock(Old, LOCK_EX) || ::fstat(Old.Get(), &Held) < 0 || !S_ISREG(Held.st_mode))
                    RaiseCreateError(FileName);
                Basis = RebaseIfChanged(FileName, Old, Held, Basis, Content, CompareBytes);
                NewSize = SizeWithinLimit(Content);
            }
            if (std::optional<TFileStamp> InPlace =
                    WriteInPlace(Old, Held, NewSize, Content, [&] { return StillAsComposed(Dir, Base, Old, Held, Basis); }))
                return *InPlace;
        }
        // Changed under the save by a writer that took no lock: composed anew on what it is now.
        if (++Rewrites >= MaxRewrites)
            RaiseCreateError(FileName);
        CompareBytes = true;
    }
    RaiseCreateError(FileName);
}
