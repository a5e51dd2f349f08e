// Fuzzes a save collected into one rewrite against the same writes made one rewrite each: on two
// copies of an arbitrary earlier file, a few writes of arbitrary sections, keys and values must
// leave byte for byte the same file both ways. The input gives the writes first (each name and
// value a short run of bytes), then the earlier file.
#include "invariant.h"
#include "exceptions.h"
#include "inifile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Directory;

void RemoveDirectory() {
    for (const char *Name : {"/cached.lay", "/each.lay"})
        ::unlink((Directory + Name).c_str());
    ::rmdir(Directory.c_str());
}

// A directory of this process in memory where possible: /dev/shm, else $TMPDIR, else /tmp.
void MakeDirectory() {
    const char *Tmp = std::getenv("TMPDIR");
    for (const std::string &Parent : {std::string("/dev/shm"), std::string(Tmp && *Tmp ? Tmp : "/tmp"),
                                     std::string("/tmp")}) {
        std::string Template = Parent + "/roomlayout-fuzz-XXXXXX";
        if (::mkdtemp(Template.data())) {
            Directory = Template;
            std::atexit(RemoveDirectory);
            return;
        }
    }
    Fail("no scratch directory");
}

void WriteFile(const std::string &Name, std::string_view Bytes) {
    const int Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(Fd >= 0, "the input file can be created");
    while (!Bytes.empty()) {
        const ssize_t Written = ::write(Fd, Bytes.data(), Bytes.size());
        Check(Written > 0, "the input file can be written");
        Bytes.remove_prefix(static_cast<size_t>(Written));
    }
    ::close(Fd);
}

std::string ReadFile(const std::string &Name) {
    std::string Bytes;
    const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    Check(Fd >= 0, "the rewritten file can be opened");
    char Buffer[65536];
    for (ssize_t Got; (Got = ::read(Fd, Buffer, sizeof Buffer)) > 0;)
        Bytes.append(Buffer, static_cast<size_t>(Got));
    ::close(Fd);
    return Bytes;
}

struct TWrite {
    std::string Section, Ident, Value;
};

std::string Saved(const std::string &Name, std::string_view Before, const std::vector<TWrite> &Writes, bool Cached) {
    WriteFile(Name, Before);
    TIniFile Ini(Name);
    Ini.SetCacheUpdates(Cached);
    for (const TWrite &Write : Writes)
        Ini.WriteString(Write.Section, Write.Ident, Write.Value);
    if (Cached)
        Ini.UpdateFile();
    return ReadFile(Name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    MakeDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    FuzzedDataProvider Input(Data, Size);
    std::vector<TWrite> Writes(Input.ConsumeIntegralInRange<size_t>(1, 6));
    for (TWrite &Write : Writes) {
        Write.Section = Input.ConsumeRandomLengthString(12);
        Write.Ident = Input.ConsumeRandomLengthString(12);
        Write.Value = Input.ConsumeRandomLengthString(12);
    }
    const std::string Before = Input.ConsumeRemainingBytesAsString();
    try {
        const std::string Cached = Saved(Directory + "/cached.lay", Before, Writes, true);
        const std::string Each = Saved(Directory + "/each.lay", Before, Writes, false);
        Check(Cached == Each, "one rewrite of collected writes gives the bytes of one rewrite per write");
    } catch (const Exception &E) {
        std::fprintf(stderr, "raised: %s\n", E.Message().c_str());
        Fail("loading or writing a regular file in a directory of our own raised");
    }
    return 0;
}
