// The files a fuzz target writes: one directory of this process, in memory where possible
// (/dev/shm, else $TMPDIR, else /tmp), removed with the files in it when the process ends.
#pragma once

#include "invariant.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace scratch {

// One string shared by every source file that includes this header; empty means that no directory
// has been made yet.
inline std::string &Directory() {
    static std::string Path;
    return Path;
}

// Names are unlinked relative to the open directory. Flag 0 removes no subdirectories, and one
// left inside would make the final rmdir fail.
inline void Remove() {
    if (DIR *Listing = ::opendir(Directory().c_str())) {
        while (const dirent *Entry = ::readdir(Listing))
            if (std::string_view(Entry->d_name) != "." && std::string_view(Entry->d_name) != "..")
                ::unlinkat(::dirfd(Listing), Entry->d_name, 0);
        ::closedir(Listing);
    }
    ::rmdir(Directory().c_str());
}

// The directory, made at the first call.
inline const std::string &MakeDirectory() {
    // Later calls return here, so the exit handler is registered only once.
    if (!Directory().empty())
        return Directory();
    const char *Tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; /tmp comes last in case TMPDIR names an unusable place.
    for (const std::string &Parent : {std::string("/dev/shm"), std::string(Tmp && *Tmp ? Tmp : "/tmp"),
                                     std::string("/tmp")}) {
        std::string Template = Parent + "/roomlayout-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so Template then holds the real path.
        if (::mkdtemp(Template.data())) {
            Directory() = Template;
            // Directory's static string was constructed before this registration, so it is
            // destroyed only after Remove has used it.
            std::atexit(Remove);
            return Directory();
        }
    }
    Fail("no scratch directory");
}

inline void WriteFile(const std::string &Name, std::string_view Bytes) {
    const int Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(Fd >= 0, "the input file can be created");
    while (!Bytes.empty()) {
        // write may take fewer bytes than asked, so the rest is offered again.
        const ssize_t Written = ::write(Fd, Bytes.data(), Bytes.size());
        Check(Written > 0, "the input file can be written");
        Bytes.remove_prefix(static_cast<size_t>(Written));
    }
    ::close(Fd);
}

inline std::string ReadFile(const std::string &Name) {
    std::string Bytes;
    const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    Check(Fd >= 0, "the rewritten file can be opened");
    char Buffer[65536];
    // Stops at end of file or on a read error, returning what was read so far.
    for (ssize_t Got; (Got = ::read(Fd, Buffer, sizeof Buffer)) > 0;)
        Bytes.append(Buffer, static_cast<size_t>(Got));
    ::close(Fd);
    return Bytes;
}

} // namespace scratch
