// What a new file carries over from the file it replaces: owner, group, permission bits and
// extended attributes (ACLs among them).
#include "attributes.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <sys/xattr.h>
#include <unistd.h>

bool CarryOver(int From, const struct stat &Old, int To, const struct stat &Made) {
    if ((Made.st_uid != Old.st_uid || Made.st_gid != Old.st_gid) && ::fchown(To, Old.st_uid, Old.st_gid) < 0)
        return false;
    // The umask may have taken bits, and a change of owner clears the set-id bits.
    if ((Made.st_uid != Old.st_uid || Made.st_gid != Old.st_gid || (Made.st_mode & 07777) != (Old.st_mode & 07777)) &&
        ::fchmod(To, Old.st_mode & 07777) < 0)
        return false;

    // The names of the attributes of both files: what the old file has is copied, and what only the
    // new one has (an ACL inherited from the directory, say) is removed.
    const auto ListOf = [](int Fd, std::string &Names) {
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
    };
    const auto Contains = [](const std::string &Names, std::string_view Name) {
        for (size_t At = 0; At < Names.size(); At = Names.find('\0', At) + 1)
            if (std::string_view(Names.c_str() + At) == Name)
                return true;
        return false;
    };
    std::string OldNames, NewNames;
    if (!ListOf(From, OldNames) || !ListOf(To, NewNames))
        return false;
    for (size_t At = 0; At < NewNames.size(); At = NewNames.find('\0', At) + 1) {
        const char *Name = NewNames.c_str() + At;
        if (!Contains(OldNames, Name) && ::fremovexattr(To, Name) < 0)
            return false;
    }
    std::string Value(1024, '\0'); // a size of 0 would only ask for the length
    for (size_t At = 0; At < OldNames.size(); At = OldNames.find('\0', At) + 1) {
        const char *Name = OldNames.c_str() + At;
        ssize_t Got;
        while ((Got = ::fgetxattr(From, Name, Value.data(), Value.size())) < 0 && errno == ERANGE) {
            Got = ::fgetxattr(From, Name, nullptr, 0);
            if (Got < 0)
                return false;
            Value.resize(static_cast<size_t>(Got) + 1);
        }
        if (Got < 0 && errno == ENODATA)
            continue; // removed meanwhile
        if (Got < 0 || ::fsetxattr(To, Name, Value.data(), static_cast<size_t>(Got), 0) < 0)
            return false;
    }
    return true;
}
