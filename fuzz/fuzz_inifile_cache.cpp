// Fuzzes a save collected into one rewrite against the same writes made one rewrite each: on two
// copies of an arbitrary earlier file, a few writes of arbitrary sections, keys and values must
// leave byte for byte the same file both ways. The input gives the writes first (each name and
// value a short run of bytes), then the earlier file.
#include "invariant.h"
#include "scratch.h"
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

struct TWrite {
    std::string Section, Ident, Value;
};

std::string Saved(const std::string &Name, std::string_view Before, const std::vector<TWrite> &Writes, bool Cached) {
    scratch::WriteFile(Name, Before);
    TIniFile Ini(Name);
    Ini.SetCacheUpdates(Cached);
    for (const TWrite &Write : Writes)
        Ini.WriteString(Write.Section, Write.Ident, Write.Value);
    if (Cached)
        Ini.UpdateFile();
    return scratch::ReadFile(Name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    scratch::MakeDirectory();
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
        const std::string Cached = Saved(scratch::Directory() + "/cached.lay", Before, Writes, true);
        const std::string Each = Saved(scratch::Directory() + "/each.lay", Before, Writes, false);
        Check(Cached == Each, "one rewrite of collected writes gives the bytes of one rewrite per write");
    } catch (const Exception &E) {
        std::fprintf(stderr, "raised: %s\n", E.Message().c_str());
        Fail("loading or writing a regular file in a directory of our own raised");
    }
    return 0;
}
