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

namespace Ini {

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

// A part of a name, opened as a path without following a link.
TFd OpenPart(int Dir, const std::string &Name) { return Open(Name, O_PATH | O_NOFOLLOW, 0, Dir); }

bool Fail(int Error) {
    errno = Error;
    return false;
}

// The walk of a name: the directory reached (none: the current directory, from which a relative
// name's parts are looked up), the parts still to walk (the next one last) and the links followed.
struct TWalk {
    TFd Dir;
    std::vector<std::string> Rest;
    int Links = 0;

    int At() const noexcept { return Dir ? Dir.Get() : AT_FDCWD; }
    // One more link followed; false, with ELOOP, past the kernel's limit.
    bool Count() noexcept { return ++Links <= MaxLinks || Fail(ELOOP); }
};

// Follows the link `Link` (its status `Status`), met in the walk's directory, where the kernel's
// rule lets it: the parts of its target go in front of those still to walk, and a target that
// begins with "/" starts again from the root. False, with errno, when it may not be followed or
// read, or when it is the last part and asks for a directory.
bool FollowLink(TWalk &Walk, const TFd &Link, const struct stat &Status) {
    struct stat Holder {};
    if (::fstatat(Walk.At(), "", &Holder, AT_EMPTY_PATH) < 0)
        return false;
    if (!MayFollow(Holder, Status))
        return Fail(EACCES);
    if (!Walk.Count())
        return false;
    char Target[PATH_MAX];
    const ssize_t Length = ::readlinkat(Link.Get(), "", Target, sizeof Target);
    if (Length < 0)
        return false;
    if (Length == 0)
        return Fail(ENOENT);
    if (Length == static_cast<ssize_t>(sizeof Target))
        return Fail(ENAMETOOLONG);
    const std::string_view Path(Target, static_cast<size_t>(Length));
    // The link's own trailing "/" asks for a directory, as a name that ends in one.
    if (Walk.Rest.empty() && Path.back() == '/')
        return Fail(EISDIR);
    if (Path.front() == '/' && !(Walk.Dir = OpenPart(AT_FDCWD, "/")))
        return false;
    PushParts(Path, Walk.Rest);
    return true;
}

// The part `Name` in the walk's directory, opened as a path; a missing directory part is made
// first with `MakeDirectories`.
TFd OpenOrMake(const TWalk &Walk, const std::string &Name, bool MakeDirectories) {
    TFd Part = OpenPart(Walk.At(), Name);
    if (!Part && errno == ENOENT && MakeDirectories && !Walk.Rest.empty() &&
        (::mkdirat(Walk.At(), Name.c_str(), 0777) == 0 || errno == EEXIST))
        Part = OpenPart(Walk.At(), Name);
    return Part;
}

} // namespace

bool Resolve(const std::string &FileName, TResolved &Where, bool MakeDirectories, std::optional<int> OpenFlags) {
    // A name that ends in "/" names a directory, which is never the store's file.
    if (FileName.empty())
        return Fail(ENOENT);
    if (FileName.back() == '/')
        return Fail(EISDIR);
    TWalk Walk;
    if (FileName.front() == '/' && !(Walk.Dir = OpenPart(AT_FDCWD, "/")))
        return false;
    PushParts(FileName, Walk.Rest);
    while (!Walk.Rest.empty()) {
        const std::string Name = std::move(Walk.Rest.back());
        Walk.Rest.pop_back();
        const bool Last = Walk.Rest.empty();
        if (Last && OpenFlags) {
            // The entry is opened at once, following no link; only a link is looked at first.
            TFd File = Open(Name, *OpenFlags | O_NOFOLLOW, 0, Walk.At());
            if (File || errno == ENOENT) {
                const bool Exists = static_cast<bool>(File);
                Where = {std::move(Walk.Dir), Name, Exists, {}, std::move(File)};
                return true;
            }
            if (errno != ELOOP)
                return false;
        }
        TFd Part = OpenOrMake(Walk, Name, MakeDirectories);
        struct stat Status {};
        if (!Part) {
            if (errno != ENOENT || !Last)
                return false;
            Where = {std::move(Walk.Dir), Name, false, {}, {}}; // the last part is missing: it may be created
            return true;
        }
        if (::fstat(Part.Get(), &Status) < 0)
            return false;
        if (S_ISLNK(Status.st_mode)) {
            if (!FollowLink(Walk, Part, Status))
                return false;
        } else if (Last && OpenFlags) {
            // The link that the open met was replaced meanwhile: the entry is opened again.
            if (!Walk.Count())
                return false;
            Walk.Rest.push_back(Name);
        } else if (Last) {
            Where = {std::move(Walk.Dir), Name, true, Status, {}};
            return true;
        } else if (!S_ISDIR(Status.st_mode)) {
            return Fail(ENOTDIR);
        } else {
            Walk.Dir = std::move(Part);
        }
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

} // namespace Ini
