#include "inifile.h"

#include "intconv.h"
#include "loadfile.h"
#include "savefile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// The model indexes a file with 32-bit line references, leaving room for the lines that writes add;
// every file it is given was read by the whole-file code, which refuses files above MaxFileSize.
static_assert(MaxFileSize <= off_t{3} << 30, "a loaded file must fit the model's 32-bit line references");

// Room kept free in the model's lists after a load, for the sections and entries that a save adds.
constexpr size_t SectionsToSpare = 8, EntriesToSpare = 256;

// Room for the writes of a save of a room of some 60 tiles, made before the store holds any.
constexpr size_t PendingToSpare = 64;

// A section of more entries than this is searched line by line, not indexed: its index would take
// more than 4 MiB (a hostile file of one section may hold millions of one-byte keys).
constexpr size_t MaxIndexedEntries = size_t{1} << 16;

// A section of no more entries than this is searched line by line too: reading its few names costs
// less than building an index of them.
constexpr size_t FewEntries = 8;

// Bytes 0x00 to 0x20, the control characters and the space, are trimmed from lines and names.
constexpr bool IsBlank(char Byte) noexcept { return static_cast<unsigned char>(Byte) <= 0x20; }
constexpr bool IsLineEnd(char Byte) noexcept { return Byte == '\n' || Byte == '\r'; }

std::string_view TrimLeft(std::string_view Text) noexcept {
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    return Text;
}

std::string_view TrimRight(std::string_view Text) noexcept {
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

std::string_view Trim(std::string_view Text) noexcept { return TrimRight(TrimLeft(Text)); }

constexpr char FoldCase(char Byte) noexcept { return Byte >= 'a' && Byte <= 'z' ? static_cast<char>(Byte - 0x20) : Byte; }

std::string Folded(std::string_view Name) {
    std::string Result(Name);
    for (char &Byte : Result)
        Byte = FoldCase(Byte);
    return Result;
}

// FNV-1a of the name's bytes, "a".."z" taken as "A".."Z".
uint32_t NameHash(std::string_view Name) noexcept {
    uint32_t Hash = 2166136261u;
    for (const char Byte : Name) {
        Hash ^= static_cast<unsigned char>(FoldCase(Byte));
        Hash *= 16777619u;
    }
    return Hash;
}

// `Name` against a name folded already.
bool SameFolded(std::string_view Name, std::string_view FoldedName) noexcept {
    if (Name.size() != FoldedName.size())
        return false;
    for (size_t I = 0; I < Name.size(); ++I)
        if (FoldCase(Name[I]) != FoldedName[I])
            return false;
    return true;
}

bool SameName(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I] != B[I] && FoldCase(A[I]) != FoldCase(B[I]))
            return false;
    return true;
}

// The number of the eight bytes of `Word` that equal `Byte`.
constexpr unsigned CountOf(uint64_t Word, unsigned char Byte) noexcept {
    constexpr uint64_t Ones = 0x0101010101010101ull, Low = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t Diff = Word ^ (Ones * Byte); // a byte equal to `Byte` is 0 here
    // The top bit of each byte that is 0: adding 0x7F to its low bits carries into the top bit
    // only for a byte with a low bit set, and never into the next byte.
    const uint64_t Zero = ~(((Diff & Low) + Low) | Diff | Low);
    return static_cast<unsigned>(((Zero >> 7) * Ones) >> 56);
}
static_assert(CountOf(0x5B0A0D5B5B005B41ull, '[') == 4 && CountOf(0x5B0A0D5B5B005B41ull, '\n') == 1 &&
              CountOf(0, 0) == 8 && CountOf(0x80FF7F015A5C5B5Bull, '[') == 2);

// A name that can be found: neither empty nor a comment.
bool Findable(std::string_view Name) noexcept { return !Name.empty() && !IsComment(Name); }

bool IsHeader(std::string_view Line) noexcept { return Line.size() >= 2 && Line.front() == '[' && Line.back() == ']'; }

// The name of a section, from its line: the bytes between the brackets of a header, else the
// whole line (a comment section, or a section named like a comment that a write just added).
std::string_view SectionName(std::string_view Line) noexcept {
    return IsHeader(Line) ? Line.substr(1, Line.size() - 2) : Line;
}

// An entry as its line reads: a comment is the whole line, a key the trimmed text around the first
// "=", a nameless entry the whole line as its value (or the text after a leading "=").
struct TEntryText {
    std::string_view Ident, Value;
};

TEntryText ParseEntry(std::string_view Line) noexcept {
    Line = Trim(Line);
    if (IsComment(Line))
        return {Line, {}};
    const size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos)
        return {{}, Line};
    return {TrimRight(Line.substr(0, Equals)), TrimLeft(Line.substr(Equals + 1))};
}

// The line of an entry, composed in `Line` (whose room is reused from one line to the next).
std::string_view ComposeEntry(std::string &Line, std::string_view Ident, std::string_view Value) {
    Line.assign(Ident);
    if (!IsComment(Ident)) {
        Line += '=';
        Line += Value;
    }
    return Line;
}

// True when ComposeEntry of the entry's text gives `Line`.
bool ComposesAs(const TEntryText &Text, std::string_view Line) noexcept {
    if (IsComment(Text.Ident))
        return Line == Text.Ident;
    return Line.size() == Text.Ident.size() + 1 + Text.Value.size() && Line.starts_with(Text.Ident) &&
           Line[Text.Ident.size()] == '=' && Line.ends_with(Text.Value);
}

// Adds one trimmed, non-empty line to `Lines` as loading reads it; true when the line made a
// section whose name is a comment's (its rewrite reads back as something else).
bool AddLine(TIniLines &Lines, TIniLines::TRef Ref, std::string_view Line) {
    if (IsComment(Line) && Lines.Sections.empty()) {
        Lines.Sections.push_back({Ref, 0}); // a comment section
    } else if (IsHeader(Line)) {
        Lines.Sections.push_back({Ref, static_cast<uint32_t>(Lines.Entries.size())});
        return IsComment(SectionName(Line));
    } else if (!Lines.Sections.empty()) {
        Lines.Entries.push_back(Ref); // a comment, key or nameless entry
    } // else a line before any section: dropped
    return false;
}

} // namespace

bool IsComment(std::string_view Text) noexcept { return !Text.empty() && Text.front() == ';'; }

TIniFileKey *TIniFileKeyList::KeyByName(const std::string &Name) {
    if (!Findable(Name))
        return nullptr;
    for (TIniFileKey &Key : *this)
        if (SameName(Key.Ident, Name))
            return &Key;
    return nullptr;
}

TIniFileSection *TIniFileSectionList::SectionByName(const std::string &Name) {
    if (!Findable(Name))
        return nullptr;
    for (TIniFileSection &Section : *this)
        if (SameName(Section.Name, Name))
            return &Section;
    return nullptr;
}

std::string_view TIniLines::Raw(TRef Line) const noexcept {
    if (Line < Bytes.Size) {
        const char *Start = Bytes.Data.get() + Line;
        const char *End = Start;
        const char *Last = Bytes.Data.get() + Bytes.Size;
        while (End < Last && !IsLineEnd(*End))
            ++End;
        return TrimRight(std::string_view(Start, static_cast<size_t>(End - Start)));
    }
    const size_t At = Line - Bytes.Size;
    uint32_t Size;
    std::memcpy(&Size, Own.data() + At, sizeof Size);
    return std::string_view(Own).substr(At + sizeof Size, Size);
}

TIniLines::TRef TIniLines::Add(std::string_view Line) {
    const uint64_t At = uint64_t{Bytes.Size} + Own.size();
    if (At + sizeof(uint32_t) + Line.size() > UINT32_MAX)
        throw std::length_error("INI store: more text than 32-bit line references can name");
    const auto Size = static_cast<uint32_t>(Line.size());
    Own.append(reinterpret_cast<const char *>(&Size), sizeof Size);
    Own.append(Line);
    return static_cast<TRef>(At);
}

TIniLines::TName TIniLines::KeyName(TRef Line) const noexcept {
    const char *Start, *End, *Equals;
    if (Line < Bytes.Size) {
        // A loaded line begins with its first non-blank byte and ends at the next CR or LF.
        Start = Bytes.Data.get() + Line;
        End = Bytes.Data.get() + Bytes.Size;
        Equals = Start;
        while (Equals < End && *Equals != '=' && !IsLineEnd(*Equals))
            ++Equals;
    } else {
        // A line of the store's own text is all of its text, line breaks included.
        const size_t At = Line - Bytes.Size;
        uint32_t Size;
        std::memcpy(&Size, Own.data() + At, sizeof Size);
        Start = Own.data() + At + sizeof Size;
        End = Start + Size;
        while (Start < End && IsBlank(*Start))
            ++Start;
        const void *Found = std::memchr(Start, '=', static_cast<size_t>(End - Start));
        Equals = Found ? static_cast<const char *>(Found) : End;
    }
    // A comment, or a line without "=" (a nameless entry), names no key.
    if (Start == End || *Start == ';' || Equals == End || *Equals != '=')
        return {};
    const std::string_view Name = TrimRight(std::string_view(Start, static_cast<size_t>(Equals - Start)));
    const uint32_t At = Line < Bytes.Size ? static_cast<uint32_t>(Start - Bytes.Data.get())
                                          : static_cast<uint32_t>(Bytes.Size + static_cast<size_t>(Start - Own.data()));
    return {At, static_cast<uint32_t>(Name.size())};
}

std::string_view TIniLines::Text(TName Name) const noexcept {
    const char *Start = Name.At < Bytes.Size ? Bytes.Data.get() + Name.At : Own.data() + (Name.At - Bytes.Size);
    return {Start, Name.Length};
}

TCustomIniFile::TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

int32_t TCustomIniFile::ReadInteger(const std::string &Section, const std::string &Ident, int32_t Default) {
    return StrToIntDef(ReadString(Section, Ident, std::string()), Default);
}

void TCustomIniFile::WriteInteger(const std::string &Section, const std::string &Ident, int32_t Value) {
    WriteString(Section, Ident, IntToStr(Value));
}

TIniFile::TIniFile(std::string FileName) : TCustomIniFile(std::move(FileName)) {
    if (std::optional<TFileBytes> Bytes = ReadFileIfAny(FFileName, &FStamp))
        FillSectionList(std::move(*Bytes));
}

// One pass over the bytes. Blanks (line ends among them) are skipped up to the first byte of a
// line's text; the line then runs to the next CR or LF, whose places are looked up by memchr and
// kept until passed, so that each byte is looked at a bounded number of times.
void TIniFile::FillSectionList(TFileBytes Bytes) {
    TIniLines &Lines = FSectionList;
    Lines.Sections.clear();
    Lines.Entries.clear();
    Lines.Own.clear();
    Lines.Bytes = std::move(Bytes);
    FUnsettled = false;
    Unindex();
    const char *const Data = Lines.Bytes.Data.get();
    const size_t Size = Lines.Bytes.Size;
    if (Size == 0)
        return;

    // Sized once from counts, so that no list grows by copying: a header begins with "[", and
    // there are no more lines than line ends plus one. The room that a save adds comes on top: a
    // list that grew would hold its old and its new copy at once.
    size_t Brackets = 0, Ends = 0, Counted = 0;
    for (; Counted + sizeof(uint64_t) <= Size; Counted += sizeof(uint64_t)) {
        uint64_t Word;
        std::memcpy(&Word, Data + Counted, sizeof Word);
        Brackets += CountOf(Word, '[');
        Ends += CountOf(Word, '\n') + CountOf(Word, '\r');
    }
    for (; Counted < Size; ++Counted) {
        Brackets += Data[Counted] == '[';
        Ends += IsLineEnd(Data[Counted]);
    }
    Lines.Sections.reserve(Brackets + 1 + SectionsToSpare);
    Lines.Entries.reserve(Ends + 1 + EntriesToSpare);

    size_t At = 0;
    if (std::string_view(Data, Size).starts_with(Bom)) {
        At = Bom.size();
        FBOM = Bom;
    }
    const auto Find = [&](char Byte, size_t From) {
        const void *Found = std::memchr(Data + From, Byte, Size - From);
        return Found ? static_cast<size_t>(static_cast<const char *>(Found) - Data) : Size;
    };
    size_t NextLf = Find('\n', At), NextCr = Find('\r', At);
    for (;;) {
        while (At < Size && IsBlank(Data[At]))
            ++At;
        if (At == Size)
            break;
        if (NextLf < At)
            NextLf = Find('\n', At);
        if (NextCr < At)
            NextCr = Find('\r', At);
        const size_t End = std::min(NextLf, NextCr);
        size_t Last = End;
        while (IsBlank(Data[Last - 1]))
            --Last;
        if (AddLine(Lines, static_cast<TIniLines::TRef>(At), std::string_view(Data + At, Last - At)))
            FUnsettled = true;
        At = End;
    }
}

size_t TIniFile::FindSection(std::string_view Name) {
    if (!Findable(Name))
        return SIZE_MAX;
    if (FFoundSection != SIZE_MAX && SameFolded(Name, FFoundName))
        return FFoundSection;
    std::string Wanted = Folded(Name);
    const TIniLines &Lines = FSectionList;
    for (size_t Index = 0; Index < Lines.Sections.size(); ++Index)
        if (SameFolded(SectionName(Lines.Raw(Lines.Sections[Index].Line)), Wanted)) {
            FFoundSection = Index;
            FFoundName = std::move(Wanted);
            return Index;
        }
    return SIZE_MAX;
}

size_t TIniFile::FindKey(size_t Section, std::string_view Ident, std::string_view *Stored) {
    if (!Findable(Ident))
        return SIZE_MAX;
    const TIniLines &Lines = FSectionList;
    const uint32_t First = Lines.Sections[Section].First, End = Lines.EndOf(Section);
    if (FIndexedSection != Section && End - First > FewEntries)
        IndexKeys(Section);
    if (FIndexedSection == Section) {
        const TKeySlot &Slot = FKeySlots[ProbeKey(NameHash(Ident), Ident, Stored)];
        return Slot.Entry == 0 ? SIZE_MAX : First + Slot.Entry - 1;
    }
    for (uint32_t Index = First; Index < End; ++Index)
        if (const TIniLines::TName Name = Lines.KeyName(Lines.Entries[Index]);
            Name.Length == Ident.size() && SameName(Lines.Text(Name), Ident)) {
            if (Stored)
                *Stored = Lines.Text(Name);
            return Index;
        }
    return SIZE_MAX;
}

// Indexes the keys of `Section` in the order of its entries, in twice as many slots as it has
// entries or more; a section too large for an index is left without one.
void TIniFile::IndexKeys(size_t Section) {
    const TIniLines &Lines = FSectionList;
    FIndexedSection = SIZE_MAX;
    FIndexedKeys = 0;
    const uint32_t First = Lines.Sections[Section].First, End = Lines.EndOf(Section);
    if (End - First > MaxIndexedEntries)
        return;
    size_t Slots = 16;
    while (Slots < 2 * (size_t{End - First} + 1))
        Slots *= 2;
    FKeySlots.assign(Slots, TKeySlot{0, 0, {}});
    FIndexedSection = Section;
    for (uint32_t Entry = First; Entry < End; ++Entry)
        IndexKey(Entry - First, Lines.KeyName(Lines.Entries[Entry]));
}

// Adds the key at `Entry` among the indexed section's entries, unless it is no key or an entry
// before it has its name.
void TIniFile::IndexKey(uint32_t Entry, TIniLines::TName Name) {
    if (Name.Length == 0)
        return;
    const std::string_view Ident = FSectionList.Text(Name);
    const uint32_t Hash = NameHash(Ident);
    TKeySlot &Slot = FKeySlots[ProbeKey(Hash, Ident, nullptr)];
    if (Slot.Entry != 0)
        return;
    Slot = {Hash, Entry + 1, Name};
    ++FIndexedKeys;
}

// The slot of the key named `Ident` (of hash `Hash`), its name as stored in `Stored`; else the free
// slot where it would go.
size_t TIniFile::ProbeKey(uint32_t Hash, std::string_view Ident, std::string_view *Stored) const noexcept {
    const size_t Mask = FKeySlots.size() - 1;
    for (size_t At = Hash & Mask;; At = (At + 1) & Mask) {
        const TKeySlot &Slot = FKeySlots[At];
        if (Slot.Entry == 0)
            return At;
        if (Slot.Hash != Hash || Slot.Name.Length != Ident.size())
            continue;
        if (const std::string_view Name = FSectionList.Text(Slot.Name); SameName(Name, Ident)) {
            if (Stored)
                *Stored = Name;
            return At;
        }
    }
}

void TIniFile::Unindex() noexcept {
    FIndexedSection = FFoundSection = SIZE_MAX;
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) {
    const size_t Found = FindSection(Section);
    if (Found == SIZE_MAX)
        return Default;
    const size_t Key = FindKey(Found, Ident);
    if (Key == SIZE_MAX)
        return Default;
    return std::string(ParseEntry(FSectionList.Raw(FSectionList.Entries[Key])).Value);
}

TIniFileSectionList TIniFile::Sections() const {
    const TIniLines &Lines = FSectionList;
    TIniFileSectionList Result;
    for (size_t Index = 0; Index < Lines.Sections.size(); ++Index) {
        TIniFileSection &Section = Result.emplace_back();
        Section.Name = SectionName(Lines.Raw(Lines.Sections[Index].Line));
        for (size_t Entry = Lines.Sections[Index].First; Entry < Lines.EndOf(Index); ++Entry) {
            const TEntryText Text = ParseEntry(Lines.Raw(Lines.Entries[Entry]));
            Section.KeyList.push_back({std::string(Text.Ident), std::string(Text.Value)});
        }
    }
    return Result;
}

// The model takes the write as such: a new section or key gets the line the rewrite composes for
// it, and a replaced value gives its entry the line of its Ident and the new value. How those lines
// read back (trimmed, split at "=", as a comment or a header) is left to Seal, after the rewrite.
void TIniFile::Apply(const TWrite &Write) {
    ++FUnsealed;
    FTouchedSection = FTouchedEntry = SIZE_MAX;
    if (Write.Section.empty() || Write.Ident.empty())
        return;
    TIniLines &Lines = FSectionList;
    size_t Section = FindSection(Write.Section);
    if (Section == SIZE_MAX) {
        Section = Lines.Sections.size();
        const TIniLines::TRef Line =
            Lines.Add(IsComment(Write.Section) ? Write.Section : "[" + Write.Section + "]");
        Lines.Sections.push_back({Line, static_cast<uint32_t>(Lines.Entries.size())});
        if (IsComment(Write.Section))
            FTouchedSection = Section;
    }
    std::string_view Stored;
    size_t Key = FindKey(Section, Write.Ident, &Stored);
    if (Key != SIZE_MAX) {
        // The key keeps its name, which has no "=" and no blank at its ends: the index stays.
        Lines.Entries[Key] = Lines.Add(ComposeEntry(FLine, Stored, Write.Value));
    } else {
        Key = Lines.EndOf(Section);
        const TIniLines::TRef Line = Lines.Add(ComposeEntry(FLine, Write.Ident, Write.Value));
        Lines.Entries.insert(Lines.Entries.begin() + static_cast<ptrdiff_t>(Key), Line);
        for (size_t Later = Section + 1; Later < Lines.Sections.size(); ++Later)
            ++Lines.Sections[Later].First;
        // The index counts places from its section's first entry: a key added to a section before
        // it moves none of them. One added to its own section goes in, or the index is made anew
        // when it has no room.
        if (FIndexedSection == Section) {
            const uint32_t Entry = static_cast<uint32_t>(Key) - Lines.Sections[Section].First;
            if (2 * (FIndexedKeys + 1) > FKeySlots.size())
                IndexKeys(Section);
            else
                IndexKey(Entry, Lines.KeyName(Line));
        }
    }
    FTouchedEntry = Key;
}

void TIniFile::Seal() {
    if (FUnsettled || FUnsealed > 1)
        Settle();
    else if (FUnsealed == 1)
        SealLast();
    FUnsealed = 0;
    FTouchedSection = FTouchedEntry = SIZE_MAX;
}

// Only the lines of the last write can read back otherwise than the model holds them, and only
// where they stand: a section named like a comment becomes a comment entry of the section before
// (or, alone, a comment section with its name trimmed); an entry's line trims, and may read as a
// header, which then takes the entries after it in its section.
void TIniFile::SealLast() {
    TIniLines &Lines = FSectionList;
    if (FTouchedSection != SIZE_MAX) {
        Unindex();
        const size_t Section = FTouchedSection;
        const std::string Line(Trim(Lines.Raw(Lines.Sections[Section].Line)));
        const TIniLines::TRef Ref = Lines.Add(Line);
        if (Section == 0) {
            Lines.Sections[0].Line = Ref;
        } else {
            const uint32_t First = Lines.Sections[Section].First;
            Lines.Entries.insert(Lines.Entries.begin() + First, Ref);
            Lines.Sections.erase(Lines.Sections.begin() + static_cast<ptrdiff_t>(Section));
            if (FTouchedEntry != SIZE_MAX && FTouchedEntry >= First)
                ++FTouchedEntry;
        }
    }
    if (FTouchedEntry == SIZE_MAX)
        return;
    const size_t Entry = FTouchedEntry;
    const std::string_view Raw = Lines.Raw(Lines.Entries[Entry]);
    if (!IsHeader(Trim(Raw))) {
        // Read back, the line keeps its name (ParseEntry trims it either way): the index stays.
        if (const TEntryText Text = ParseEntry(Raw); !ComposesAs(Text, Raw))
            Lines.Entries[Entry] = Lines.Add(ComposeEntry(FLine, Text.Ident, Text.Value));
        return;
    }
    Unindex();
    const std::string Line(Trim(Raw));
    // The section holding the entry: the last one that begins at or before it.
    const auto Holder = std::upper_bound(Lines.Sections.begin(), Lines.Sections.end(), Entry,
                                         [](size_t At, const TIniLines::TSection &S) { return At < S.First; });
    const auto Section = static_cast<size_t>(Holder - Lines.Sections.begin()) - 1;
    const TIniLines::TRef Ref = Lines.Add(Line);
    Lines.Entries.erase(Lines.Entries.begin() + static_cast<ptrdiff_t>(Entry));
    for (size_t Later = Section + 1; Later < Lines.Sections.size(); ++Later)
        --Lines.Sections[Later].First;
    Lines.Sections.insert(Lines.Sections.begin() + static_cast<ptrdiff_t>(Section) + 1,
                          {Ref, static_cast<uint32_t>(Entry)});
    if (IsComment(SectionName(Line)))
        FUnsettled = true;
}

// Reads every composed line back on its own, as the rewrite's lines read: a line that holds a
// line break stays one line.
void TIniFile::Settle() {
    TIniLines Next;
    bool Unsettled = false;
    std::string Line, Composed;
    Compose(false, [&](std::string_view Piece) { Line += Piece; },
            [&] {
                if (const std::string_view Text = Trim(Line); !Text.empty()) {
                    // Kept as the next rewrite composes it: an entry's line as its Ident and Value.
                    const bool Entry = !IsHeader(Text) && !Next.Sections.empty();
                    const TEntryText Parsed = ParseEntry(Text);
                    Unsettled |= AddLine(Next, Next.Add(Entry ? ComposeEntry(Composed, Parsed.Ident, Parsed.Value) : Text), Text);
                }
                Line.clear();
            });
    FSectionList = std::move(Next);
    FUnsettled = Unsettled;
    Unindex();
}

// The lines of the model as the rewrite writes them: a line of the loaded bytes as its section or
// entry composes, a line that a write added as it was composed.
template <typename TPut, typename TEnd> void TIniFile::Compose(bool WithBom, TPut &&Put, TEnd &&EndLine) const {
    const TIniLines &Lines = FSectionList;
    if (WithBom && !Lines.Sections.empty() && !FBOM.empty())
        Put(FBOM);
    const auto Loaded = [&](TIniLines::TRef Ref) { return Ref < Lines.Bytes.Size; };
    for (size_t Index = 0; Index < Lines.Sections.size(); ++Index) {
        const std::string_view Raw = Lines.Raw(Lines.Sections[Index].Line);
        const std::string_view Name = SectionName(Raw);
        Put(IsComment(Name) ? Name : Raw); // a header of a comment's name is written bare
        EndLine();
        for (size_t Entry = Lines.Sections[Index].First, End = Lines.EndOf(Index); Entry < End; ++Entry) {
            const TIniLines::TRef Ref = Lines.Entries[Entry];
            const std::string_view Text = Lines.Raw(Ref);
            if (!Loaded(Ref)) {
                Put(Text);
            } else if (const TEntryText Parsed = ParseEntry(Text); IsComment(Parsed.Ident)) {
                Put(Parsed.Ident);
            } else {
                Put(Parsed.Ident);
                Put(std::string_view("="));
                Put(Parsed.Value);
            }
            EndLine();
        }
        if (Index + 1 < Lines.Sections.size() && !IsComment(Name))
            EndLine();
    }
}

void TIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) {
    // A cached write stands for a rewrite of its own: the one before it is read back first.
    if (FCacheUpdates && FUnsealed > 0)
        Seal();
    if (FPending.empty())
        FPending.reserve(PendingToSpare);
    FPending.push_back({Section, Ident, Value});
    Apply(FPending.back());
    if (!FCacheUpdates)
        UpdateFile();
}

// The model's text as the rewrite writes it, given piece by piece.
class TIniFile::TContent final : public TFileContent {
public:
    explicit TContent(const TIniFile &Ini) : FIni(Ini) {}

    uint64_t Bound() const noexcept override { return FIni.FBOM.size() + FIni.FSectionList.Bound(); }
    bool Write(TFileSink &Sink) const override {
        bool Written = true;
        FIni.Compose(
            true, [&](std::string_view Piece) { Written = Written && Sink.Put(Piece); },
            [&] { Written = Written && Sink.Put("\n"); });
        return Written;
    }

private:
    const TIniFile &FIni;
};

// The file is no longer the one the model's lines were composed against: the model is loaded again
// from the file as it is now (none: gone), and the writes it does not hold yet are made again on
// it, each read back as its own rewrite would be.
void TIniFile::Rebase(std::optional<TFileBytes> Now) {
    FBOM.clear();
    FUnsealed = 0;
    FTouchedSection = FTouchedEntry = SIZE_MAX;
    FillSectionList(Now ? std::move(*Now) : TFileBytes{});
    for (const TWrite &Write : FPending) {
        if (FUnsealed > 0)
            Seal();
        Apply(Write);
    }
}

// The save's steps, one after the other: the lock on the file as it is now, the writes made on it
// again when it changed, the content put in place; again from the lock when a writer that takes no
// lock changed the file meanwhile.
void TIniFile::UpdateFile() {
    ForceDirectories(DirectoryOf(FFileName));
    TFileSave Save(FFileName, FStamp);
    TContent Content(*this);
    for (;;) {
        std::optional<TFileBytes> Now;
        if (Save.Lock(Now))
            Rebase(std::move(Now));
        if (Save.Replace(Content))
            break;
    }
    FStamp = Save.Written();
    FPending.clear();
    Seal();
}
