// Where a file name leads. The store walks the name itself, one part at a time, and opens each part
// without following a symbolic link; a link met on the way is followed only where the kernel, with
// fs.protected_symlinks on, would follow it for this process. So a link that another user planted in
// a shared sticky directory (such as /tmp) never makes a save write, or a load read, the file it
// names, whatever the system's own setting is.
#include "links.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Nested symbolic links followed, as the kernel's own limit.
constexpr int MaxLinks = 40;

// The kernel's rule: a link may be followed by its owner; in a directory that is not both sticky
// and writable by all; or when the directory and the link have one owner. The follower is this
// process's effective user (its file-system user), root included.
bool MayFollow(const struct stat &Directory, const struct stat &Link) noexcept {
    if (Link.st_uid == ::geteuid())
        return true;
    if ((Directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return Directory.st_uid == Link.st_uid;
}

// Puts the parts of `Path` in front of those still to walk (kept last part first). Empty parts
// ("a//b", a leading "/") are skipped.
void PushParts(std::string_view Path, std::vector<std::string> &Rest) {
    std::vector<std::string> Parts;
    for (size_t At = 0; At <= Path.size();) {
        size_t End = Path.find('/', At);
        if (End == std::string_view::npos)
            End = Path.size();
        if (End > At)
            Parts.emplace_back(Path.substr(At, End - At));
        At = End + 1;
    }
    Rest.insert(Rest.end(), Parts.rbegin(), Parts.rend());
}

TFd OpenPart(int Dir, const char *Name) {
    int Fd;
    do
        Fd = ::openat(Dir, Name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    while (Fd < 0 && errno == EINTR);
    return TFd(Fd);
}

bool Fail(int Error) {
    errno = Error;
    return false;
}

} // namespace

bool Resolve(const std::string &FileName, TResolved &Where, bool MakeDirectories, std::optional<int> OpenFlags) {
    // A name that ends in "/" names a directory, which is never the store's file.
    if (FileName.empty())
        return Fail(ENOENT);
    if (FileName.back() == '/')
        return Fail(EISDIR);
    // No descriptor: the current directory (a relative name's parts are looked up from it).
    TFd Dir;
    if (FileName.front() == '/' && !(Dir = OpenPart(AT_FDCWD, "/")))
        return false;
    const auto At = [&] { return Dir ? Dir.Get() : AT_FDCWD; };
    std::vector<std::string> Rest;
    PushParts(FileName, Rest);
    for (int Links = 0; !Rest.empty();) {
        const std::string Name = std::move(Rest.back());
        Rest.pop_back();
        if (Rest.empty() && OpenFlags) {
            // The entry is opened at once, following no link; only a link is looked at first.
            TFd File = Open(Name, *OpenFlags | O_NOFOLLOW, 0, At());
            if (File || errno == ENOENT) {
                const bool Exists = static_cast<bool>(File);
                Where = {std::move(Dir), Name, Exists, {}, std::move(File)};
                return true;
            }
            if (errno != ELOOP)
                return false;
        }
        TFd Part = OpenPart(At(), Name.c_str());
        if (!Part && errno == ENOENT && MakeDirectories && !Rest.empty() &&
            (::mkdirat(At(), Name.c_str(), 0777) == 0 || errno == EEXIST))
            Part = OpenPart(At(), Name.c_str());
        struct stat Status {};
        if (!Part) {
            if (errno != ENOENT || !Rest.empty())
                return false;
            Where = {std::move(Dir), Name, false, {}, {}}; // the last part is missing: it may be created
            return true;
        }
        if (::fstat(Part.Get(), &Status) < 0)
            return false;
        if (S_ISLNK(Status.st_mode)) {
            struct stat Holder {};
            if (::fstatat(At(), "", &Holder, AT_EMPTY_PATH) < 0)
                return false;
            if (!MayFollow(Holder, Status))
                return Fail(EACCES);
            if (++Links > MaxLinks)
                return Fail(ELOOP);
            char Target[PATH_MAX];
            const ssize_t Length = ::readlinkat(Part.Get(), "", Target, sizeof Target);
            if (Length < 0)
                return false;
            if (Length == 0)
                return Fail(ENOENT);
            if (Length == static_cast<ssize_t>(sizeof Target))
                return Fail(ENAMETOOLONG);
            const std::string_view Path(Target, static_cast<size_t>(Length));
            // The link's own trailing "/" asks for a directory, as a name that ends in one.
            if (Rest.empty() && Path.back() == '/')
                return Fail(EISDIR);
            if (Path.front() == '/' && !(Dir = OpenPart(AT_FDCWD, "/")))
                return false;
            PushParts(Path, Rest);
            continue;
        }
        if (Rest.empty()) {
            if (OpenFlags) {
                // The link that the open met was replaced meanwhile: the entry is opened again.
                if (++Links > MaxLinks)
                    return Fail(ELOOP);
                Rest.push_back(Name);
                continue;
            }
            Where = {std::move(Dir), Name, true, Status, {}};
            return true;
        }
        if (!S_ISDIR(Status.st_mode))
            return Fail(ENOTDIR);
        Dir = std::move(Part);
    }
    // Only "/" itself, or links that lead to it, end here: a directory.
    return Fail(EISDIR);
}

TFd OpenFollowing(const std::string &FileName, int Flags) {
    TResolved Where;
    if (!Resolve(FileName, Where, false, Flags))
        return TFd();
    if (!Where.Exists)
        errno = ENOENT;
    return std::move(Where.File);
}
