// Temporary files beside the file being replaced, and the removal of those whose writers are gone.
#include "tempfiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <sys/file.h>

namespace Ini {

namespace {

constexpr size_t MaxBaseInName = 200;
constexpr char TemporarySuffix[] = ".tmp";
constexpr size_t TemporaryHexDigits = 12;

// A name for a temporary file beside `Base`, unlike the names of earlier calls:
// "." Base "." 12 hex digits ".tmp".
std::string TemporaryName(const std::string &Base) {
    static std::atomic<uint64_t> Counter = 0;
    uint64_t Mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   ((Counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull);
    Mix ^= Mix >> 31; // spread the bits, so that close calls give unlike names
    Mix *= 0xBF58476D1CE4E5B9ull;
    Mix ^= Mix >> 29;
    char Tail[24];
    std::snprintf(Tail, sizeof Tail, ".%012llx%s", static_cast<unsigned long long>(Mix & 0xFFFFFFFFFFFFull), TemporarySuffix);
    return "." + Base.substr(0, MaxBaseInName) + Tail;
}

// True for a name that TemporaryName gives for `Base`.
bool IsTemporaryName(std::string_view Name, const std::string &Base) {
    const std::string_view Stem = std::string_view(Base).substr(0, MaxBaseInName);
    const size_t Tail = 1 + TemporaryHexDigits + (sizeof TemporarySuffix - 1);
    if (Name.size() != 1 + Stem.size() + Tail || Name.front() != '.' || Name.substr(1, Stem.size()) != Stem ||
        !Name.ends_with(TemporarySuffix) || Name[1 + Stem.size()] != '.')
        return false;
    const std::string_view Hex = Name.substr(2 + Stem.size(), TemporaryHexDigits);
    return std::all_of(Hex.begin(), Hex.end(), [](char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'); });
}

// A file that may be a temporary file of this process's user: what CreateTemporary makes is a
// regular file of the effective user, with one name.
bool IsOwnTemporary(const struct stat &Status) noexcept {
    return S_ISREG(Status.st_mode) && Status.st_uid == ::geteuid() && Status.st_nlink == 1;
}

} // namespace

TDirectory OpenDirectory(int At) {
    // "." of the directory itself: no name is looked up again, no link followed.
    TDirectory Result{Open(".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, At), true};
    if (!Result.Fd && errno == EACCES)
        Result = {Open(".", O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, At), false};
    return Result;
}

void RemoveLeftovers(const TDirectory &Dir, const std::string &Base) {
    if (!Dir.Readable)
        return;
    // A directory read before (by an earlier attempt of the same rewrite) is read again from its start.
    if (std::exchange(Dir.Scanned, true) && ::lseek(Dir.Fd.Get(), 0, SEEK_SET) < 0)
        return;
    alignas(dirent64) char Buffer[32768];
    for (;;) {
        const ssize_t Got = ::getdents64(Dir.Fd.Get(), Buffer, sizeof Buffer);
        if (Got <= 0)
            return;
        for (ssize_t At = 0; At < Got;) {
            const auto *Entry = reinterpret_cast<const dirent64 *>(Buffer + At);
            At += Entry->d_reclen;
            if ((Entry->d_type != DT_REG && Entry->d_type != DT_UNKNOWN) || !IsTemporaryName(Entry->d_name, Base))
                continue;
            // Another user's file of such a name is not ours to remove, whatever the directory
            // permits: only this user's regular files with one link are opened at all.
            struct stat Named {};
            if (::fstatat(Dir.Fd.Get(), Entry->d_name, &Named, AT_SYMLINK_NOFOLLOW) < 0 || !IsOwnTemporary(Named))
                continue;
            const TFd Leftover = Open(Entry->d_name, O_RDONLY | O_NOFOLLOW, 0, Dir.Fd.Get());
            struct stat Held {};
            // The name must still lead to the file locked: a temporary file renamed meanwhile is
            // the file itself now.
            if (Leftover && ::flock(Leftover.Get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(Leftover.Get(), &Held) == 0 &&
                IsOwnTemporary(Held) && NameLeadsTo(Dir.Fd.Get(), Entry->d_name, Held))
                ::unlinkat(Dir.Fd.Get(), Entry->d_name, 0);
        }
    }
}

TFd CreateTemporary(const TDirectory &Dir, const std::string &Base, mode_t Mode, std::string &Name, struct stat &Status) {
    for (int Tries = 0; Tries < 100; ++Tries) {
        Name = TemporaryName(Base);
        TFd Fd = Open(Name, O_RDWR | O_CREAT | O_EXCL, Mode, Dir.Fd.Get());
        if (!Fd) {
            if (errno == EEXIST)
                continue;
            return Fd;
        }
        if (TryLock(Fd, LOCK_EX) && ::fstat(Fd.Get(), &Status) == 0 && Status.st_nlink > 0)
            return Fd;
        ::unlinkat(Dir.Fd.Get(), Name.c_str(), 0); // a remover holds it, or removed it already
    }
    errno = EEXIST;
    return TFd();
}

} // namespace Ini
