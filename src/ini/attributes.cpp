// What a new file carries over from the file it replaces: owner, group, permission bits and
// extended attributes (ACLs among them).
#include "attributes.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <sys/xattr.h>
#include <unistd.h>

namespace Ini {

namespace {

// Gives `To` the owner, group and permission bits of `Old`, where `Made` (what `To` was when it was
// created) differs: the umask may have taken bits, and a change of owner clears the set-id bits.
bool CarryOwnerAndMode(const struct stat &Old, int To, const struct stat &Made) {
    const bool OtherOwner = Made.st_uid != Old.st_uid || Made.st_gid != Old.st_gid;
    if (OtherOwner && ::fchown(To, Old.st_uid, Old.st_gid) < 0)
        return false;
    return !(OtherOwner || (Made.st_mode & 07777) != (Old.st_mode & 07777)) || ::fchmod(To, Old.st_mode & 07777) == 0;
}

// The names of the extended attributes of a file, each ended by a NUL; none where the file system
// has none.
bool AttributeNames(int Fd, std::string &Names) {
    char Small[1024];
    ssize_t Got = ::flistxattr(Fd, Small, sizeof Small);
    if (Got >= 0) {
        Names.assign(Small, static_cast<size_t>(Got));
        return true;
    }
    if (errno == ENOTSUP) {
        Names.clear();
        return true;
    }
    while (errno == ERANGE) {
        Got = ::flistxattr(Fd, nullptr, 0);
        if (Got < 0)
            return false;
        Names.resize(static_cast<size_t>(Got));
        Got = ::flistxattr(Fd, Names.data(), Names.size());
        if (Got >= 0) {
            Names.resize(static_cast<size_t>(Got));
            return true;
        }
    }
    return false;
}

// Calls `Each` with every name of a list that AttributeNames gave, while it returns true.
template <typename TEach> bool EveryName(const std::string &Names, TEach &&Each) {
    for (size_t At = 0; At < Names.size(); At = Names.find('\0', At) + 1)
        if (!Each(Names.c_str() + At))
            return false;
    return true;
}

bool Contains(const std::string &Names, std::string_view Name) {
    return !EveryName(Names, [&](const char *Listed) { return std::string_view(Listed) != Name; });
}

// Gives `To` the value of the attribute `Name` of `From`; one removed meanwhile is passed over.
bool CopyAttribute(int From, int To, const char *Name, std::string &Value) {
    ssize_t Got;
    while ((Got = ::fgetxattr(From, Name, Value.data(), Value.size())) < 0 && errno == ERANGE) {
        Got = ::fgetxattr(From, Name, nullptr, 0);
        if (Got < 0)
            return false;
        Value.resize(static_cast<size_t>(Got) + 1);
    }
    if (Got < 0 && errno == ENODATA)
        return true; // removed meanwhile
    return Got >= 0 && ::fsetxattr(To, Name, Value.data(), static_cast<size_t>(Got), 0) == 0;
}

} // namespace

// What the old file has is copied, and what only the new one has (an ACL inherited from the
// directory, say) is removed.
bool CarryOver(int From, const struct stat &Old, int To, const struct stat &Made) {
    if (!CarryOwnerAndMode(Old, To, Made))
        return false;
    std::string OldNames, NewNames;
    if (!AttributeNames(From, OldNames) || !AttributeNames(To, NewNames))
        return false;
    if (!EveryName(NewNames, [&](const char *Name) { return Contains(OldNames, Name) || ::fremovexattr(To, Name) == 0; }))
        return false;
    std::string Value(1024, '\0'); // a size of 0 would only ask for the length
    return EveryName(OldNames, [&](const char *Name) { return CopyAttribute(From, To, Name, Value); });
}

} // namespace Ini
