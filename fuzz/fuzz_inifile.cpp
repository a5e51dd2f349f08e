// Fuzzes the INI store with arbitrary file contents: the bytes become a file in a directory of this
// process, the store loads it, writes one value and so rewrites the file. Then:
//  - loading the rewritten file gives the model that the rewrite rebuilt, unless a written value
//    held a line break (the rebuilt model keeps such a line whole, a new load splits it);
//  - the same write once more gives the same bytes (once a "[;name]" header has been rewritten,
//    and unless the entry's line reads as a section header);
//  - the rewrite of a load of the rewritten file gives its bytes again (same exceptions, and the
//    value must not begin or end with a blank, which a load trims);
//  - a load never raises for a regular file, nor a write in a directory of our own.
#include "invariant.h"
#include "scratch.h"
#include "exceptions.h"
#include "inifile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string FileName;

void WriteFile(std::string_view Bytes) { scratch::WriteFile(FileName, Bytes); }
std::string ReadFile() { return scratch::ReadFile(FileName); }

bool SameModel(const TIniFileSectionList &A, const TIniFileSectionList &B) {
    if (A.size() != B.size())
        return false;
    for (size_t S = 0; S < A.size(); ++S) {
        if (A[S].Name != B[S].Name || A[S].KeyList.size() != B[S].KeyList.size())
            return false;
        for (size_t K = 0; K < A[S].KeyList.size(); ++K)
            if (A[S].KeyList[K].Ident != B[S].KeyList[K].Ident || A[S].KeyList[K].Value != B[S].KeyList[K].Value)
                return false;
    }
    return true;
}

const std::string Blanks(std::string_view("\0\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f"
                                           "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ",
                                           33));

bool IsBlank(char Byte) { return static_cast<unsigned char>(Byte) <= 0x20; }

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

bool HasCommentSection(const TIniFileSectionList &Model) {
    for (const TIniFileSection &Section : Model)
        if (Section.Name.starts_with(';'))
            return true;
    return false;
}

struct TWrite {
    std::string Section, Ident, Value;
};

// What to write: the value is the input's last bytes (any bytes, line breaks too). Where the file
// has an entry that can be found by name, its value is replaced, else a room name is added.
TWrite ChooseWrite(std::string_view Input, TIniFile &Ini) {
    TWrite Write{"Raeume", "Namen", std::string(Input.substr(Input.size() - std::min<size_t>(Input.size(), 16)))};
    // A loaded value never holds a line break: this default is never a stored value.
    const std::string Missing = "\n";
    for (const TIniFileSection &Section : Ini.Sections()) {
        for (const TIniFileKey &Key : Section.KeyList) {
            if (Ini.ReadString(Section.Name, Key.Ident, Missing) != Missing) {
                Write.Section = Section.Name;
                Write.Ident = Key.Ident;
                return Write;
            }
        }
    }
    return Write;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FileName = scratch::MakeDirectory() + "/screens.lay";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const std::string_view Input(reinterpret_cast<const char *>(Data), Size);
    WriteFile(Input);
    try {
        TIniFile Ini(FileName);
        const TWrite Write = ChooseWrite(Input, Ini);
        const bool Unsettled = HasCommentSection(Ini.Sections());
        Ini.WriteString(Write.Section, Write.Ident, Write.Value);
        // A "[;name]" header loads as a section whose name is a comment; the rewrite writes it as a
        // bare line, which the rebuild takes as an entry of the section before (or, first in the
        // file, as a comment section with its name trimmed). The next rewrite then differs by an
        // empty line or blanks. From the second write on, the model is settled.
        if (Unsettled)
            Ini.WriteString(Write.Section, Write.Ident, Write.Value);
        const std::string Written = ReadFile();
        // A line break in the value splits its line on a load (the rebuilt model trims one at the
        // end of the line, but the file still holds it).
        const bool Broken = HasLineBreak(Write.Value);

        TIniFile Reloaded(FileName);
        const bool ReloadUnsettled = HasCommentSection(Reloaded.Sections());
        if (!Broken)
            Check(SameModel(Reloaded.Sections(), Ini.Sections()), "a reload gives the model the rewrite rebuilt");

        // An Ident that begins with "[" and a value that ends with "]" make a line that reads as a
        // section header: the entry is gone from the rebuilt model, and the next write adds it anew.
        const bool ReadsAsHeader = Write.Ident.front() == '[' && !Write.Value.empty() &&
                                   Write.Value.find_last_not_of(Blanks) != std::string::npos &&
                                   Write.Value[Write.Value.find_last_not_of(Blanks)] == ']';
        Ini.WriteString(Write.Section, Write.Ident, Write.Value);
        if (!ReadsAsHeader)
            Check(ReadFile() == Written, "the same write again gives the same bytes");

        // A load trims the blanks around a value: the first rewrite of a load drops those, and a
        // line break splits its line; after that, rewriting is stable.
        Reloaded.UpdateFile();
        if (ReloadUnsettled) // only where a line break in the value began a "[;name]" line
            Reloaded.UpdateFile();
        const bool Padded = !Write.Value.empty() && (IsBlank(Write.Value.front()) || IsBlank(Write.Value.back()));
        if (!Broken && !Padded && !ReadsAsHeader)
            Check(ReadFile() == Written, "rewriting a reload gives the same bytes");
    } catch (const Exception &E) {
        std::fprintf(stderr, "raised: %s\n", E.Message().c_str());
        Fail("loading or writing a regular file in a directory of our own raised");
    }
    return 0;
}
