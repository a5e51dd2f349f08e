// The save of a whole file: the lock on the file as it is now, and its replacement by rename or in
// place, as steps that the store takes.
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

namespace Ini {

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

// A save gives up after this many attempts in all, each from a Lock: a save goes again when the
// name was meanwhile given to another file, a new file appeared under it as it was being created,
// a file had to be created first to be written in place, or the file was changed (MaxRewrites).
constexpr int MaxAttempts = 16;

// A save whose file is changed under it by writers that take no lock, while the new content is
// being written, is composed anew and written again at most this many times.
constexpr int MaxRewrites = 4;

// True when the name still leads to the held file and the file is still as `Basis` describes (for a
// racy stamp, its bytes too). Programs that take no lock (cp, cp -p, mv, an editor that saves by
// rename, a write in place) may have changed or replaced it since the content was composed.
// `HeldStatus` is what the held file was when it was locked. A name that leads to the held file
// gives its status at that moment: no second status is taken.
bool StillAsComposed(const TDirectory &Dir, const std::string &Base, const TFd &Held, const struct stat &HeldStatus,
                     const TFileStamp &Basis) {
    struct stat Named {};
    if (!NameLeadsTo(Dir.Fd.Get(), Base, HeldStatus, &Named) || !(StampOf(Named) == Basis))
        return false;
    uint64_t Hash = 0;
    return !Basis.Racy || (HashFile(Held.Get(), Named.st_size, Hash) && Hash == Basis.Hash);
}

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

TFileSave::TFileSave(std::string FileName, const TFileStamp &Composed) : FFileName(std::move(FileName)), FBasis(Composed) {}

bool TFileSave::Lock(std::optional<TFileBytes> &Now) {
    for (;;) {
        if (FAttempts++ >= MaxAttempts)
            RaiseCreateError(FFileName);
        // The old file is opened for writing, so that a file that may not be written is not replaced
        // either; flock takes no notice of the access mode. A directory there, no permission, ...:
        // the create error.
        TResolved Where;
        if (!Resolve(FFileName, Where, false, O_RDWR))
            RaiseCreateError(FFileName);
        FDir = OpenDirectory(Where.At());
        if (!FDir.Fd)
            RaiseCreateError(FFileName);
        FBase = std::move(Where.Base);
        FOld = std::move(Where.File);
        FCreated = std::exchange(FCreate, false) && !FOld;
        if (FCreated) {
            // The file is written in place, and there is none yet.
            FOld = Open(FBase, O_RDWR | O_CREAT | O_NOFOLLOW, 0666, FDir.Fd.Get());
            if (!FOld || !TryLock(FOld, LOCK_EX) || ::fstat(FOld.Get(), &FHeld) < 0 || !S_ISREG(FHeld.st_mode))
                RaiseCreateError(FFileName);
            return ReadIfChanged(Now);
        }
        if (!FOld) {
            if (!FBasis.Exists)
                return false;
            FBasis = TFileStamp{}; // the file the content was composed against is gone
            Now.reset();
            return true;
        }
        // Only a regular file is replaced; a pipe or a device is not written either.
        if (!TryLock(FOld, LOCK_EX) || ::fstat(FOld.Get(), &FHeld) < 0 || !S_ISREG(FHeld.st_mode))
            RaiseCreateError(FFileName);
        // The lock guards the file only while the name still leads to it: a writer that replaced it
        // between our open and our lock leaves us holding an orphan.
        if (NameLeadsTo(FDir.Fd.Get(), FBase, FHeld))
            return ReadIfChanged(Now);
    }
}

// True, with the bytes of the file held in `Now`, when it is not the one the content was composed
// against (`FBasis`): another file, other times or size, or, for a racy stamp, other bytes. The
// content is then composed against what the file is now (with the hash of its bytes when the
// stamp is racy). Without `FCompareBytes`, a racy file whose stamp is unchanged is taken to hold the
// bytes of `FBasis`: the last check before the file is replaced or written compares them (see
// StillAsComposed), and a save that finds them changed there compares them here on its next try.
bool TFileSave::ReadIfChanged(std::optional<TFileBytes> &Now) {
    TFileStamp Stamp = StampOf(FHeld);
    if (Stamp == FBasis) {
        if (!FBasis.Racy && !Stamp.Racy) {
            FBasis = Stamp;
            return false;
        }
        if (FBasis.Racy && !FCompareBytes) {
            Stamp.Racy = true;
            Stamp.Hash = FBasis.Hash;
            FBasis = Stamp;
            return false;
        }
        // The bytes are compared through their hash, read in pieces: a file that has not changed
        // costs no buffer of its size.
        uint64_t Hash = 0;
        if (!HashFile(FOld.Get(), FHeld.st_size, Hash))
            RaiseCreateError(FFileName);
        Stamp.Hash = Hash;
        if (FBasis.Racy && Hash == FBasis.Hash) {
            FBasis = Stamp;
            return false;
        }
    }
    TFileBytes Current;
    if (!ReadAll(FOld.Get(), FHeld, Current))
        RaiseCreateError(FFileName);
    if (Stamp.Racy)
        Stamp.Hash = HashOf(Current);
    FBasis = Stamp;
    Now = std::move(Current);
    return true;
}

bool TFileSave::Replace(const TFileContent &Content) {
    // The content is composed once, as it is written. Only where its size must be known before a
    // byte is written is it composed once more, first, to be counted: a content that may be larger
    // than the store reads is refused before anything is written (no store could load the file it
    // would make), and a rewrite in place reserves the new size first.
    std::optional<uint64_t> Size;
    if (Content.Bound() > static_cast<uint64_t>(MaxFileSize)) {
        Size = SizeOf(Content);
        if (*Size > static_cast<uint64_t>(MaxFileSize))
            RaiseWriteError();
    }
    // A rename would give the other names of a hard-linked file the old content.
    TOutcome Outcome = TOutcome::InPlace;
    if (!FCreated && (!FOld || FHeld.st_nlink == 1))
        Outcome = ReplaceByRename(Content);
    if (Outcome == TOutcome::Replaced)
        return true;
    if (Outcome == TOutcome::NameTaken)
        return false; // a file appeared under the name: lock it, then replace it
    if (Outcome == TOutcome::InPlace) {
        // The directory takes no new file, or a new file cannot be what the old one is.
        if (!FOld) {
            FCreate = true;
            return false;
        }
        if (!Size)
            Size = SizeOf(Content);
        // The last look before the file changes (reserving space sets its times too): a writer that
        // took no lock may have changed or replaced it while the content was being composed.
        if (StillAsComposed(FDir, FBase, FOld, FHeld, FBasis)) {
            FWritten = WriteInPlace(FOld, FHeld, *Size, Content);
            return true;
        }
    }
    // Changed under the save by a writer that took no lock: composed anew on what it is now.
    if (++FRewrites >= MaxRewrites)
        RaiseCreateError(FFileName);
    FCompareBytes = true;
    return false;
}

// Writes the content to a temporary file beside the file and renames it over the file held, or,
// where there is none, gives it the name without replacing a file that appeared meanwhile. An old
// file that is no longer as `FBasis` describes when the new one is ready is not replaced (ChangedMeanwhile).
TFileSave::TOutcome TFileSave::ReplaceByRename(const TFileContent &Content) {
    const TDirectory &Dir = FDir;
    const std::string &Base = FBase, &FileName = FFileName;
    const struct stat *Old = FOld ? &FHeld : nullptr;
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
    if (Old && !CarryOver(FOld.Get(), *Old, Temp.Fd().Get(), Made))
        return TOutcome::InPlace;

    uint64_t Hash = 0;
    if (!WriteContent(Temp.Fd().Get(), Content, 0, UINT64_MAX, &Hash) || ::fdatasync(Temp.Fd().Get()) < 0)
        RaiseWriteError();
    // Some file systems report a failed write only when the file is closed. A second descriptor is
    // closed here, before the rename, so that such a failure still leaves the old file; the first
    // keeps the temporary file's lock until the rename is done.
    if (TFd Second(::dup(Temp.Fd().Get())); Second && !Second.Close())
        RaiseWriteError();
    if (Old && !StillAsComposed(Dir, Base, FOld, *Old, FBasis))
        return TOutcome::ChangedMeanwhile;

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
    FWritten = StampOf(Temp.Fd().Get()); // after the rename, which may change the file's times
    FWritten.Hash = Hash;
    // The new content is in place and flushed: what closing the descriptor that held the lock might
    // still report concerns no byte of it, and is not reported.
    Temp.Fd().Close();
    // The rename is visible now. Should flushing it fail, a crash can bring back the old file, but
    // never half of one: that is not reported.
    if (Dir.Readable)
        ::fsync(At);
    return TOutcome::Replaced;
}

} // namespace Ini
