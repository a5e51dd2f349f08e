#include "inimodel.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Ini {

using Base::IsBlank;

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// The model names lines with 32-bit references, leaving room for the lines that writes add; every
// file it is given was read by the file layer, which refuses files above MaxFileSize.
static_assert(MaxFileSize <= off_t{3} << 30, "a loaded file must fit the model's 32-bit line references");

// Room kept free in the model's lists after a load, for the sections and entries that writes add:
// a list that grows holds its old and its new copy at once, which on a file of millions of short
// lines is twice the model. Up to this many new sections and keys never grow them; more grow them
// as any list grows. A room's save adds at most 2 sections and 43 entries: the spare holds such a
// save several times over, for 8 × 8 + 256 × 4 bytes a load.
constexpr size_t SectionsToSpare = 8, EntriesToSpare = 256;

// "a".."z" taken as "A".."Z", the only bytes that names fold.
constexpr char FoldCase(char Byte) noexcept { return Byte >= 'a' && Byte <= 'z' ? static_cast<char>(Byte - 0x20) : Byte; }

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

// How often `Byte` stands in `Text`.
size_t Occurrences(std::string_view Text, char Byte) noexcept {
    size_t Count = 0;
    for (size_t At = Text.find(Byte); At != std::string_view::npos; At = Text.find(Byte, At + 1))
        ++Count;
    return Count;
}

bool IsHeader(std::string_view Line) noexcept { return Line.size() >= 2 && Line.front() == '[' && Line.back() == ']'; }

// The name of a section, from its line: the bytes between the brackets of a header, else the
// whole line (a comment section, or a section named like a comment that a write just added).
std::string_view NameOf(std::string_view Line) noexcept { return IsHeader(Line) ? Line.substr(1, Line.size() - 2) : Line; }

// What a trimmed line is as loading reads it, in a section or before any: a header begins a
// section; before the first, a comment begins a comment section and any other line is dropped.
enum class TLineKind { Header, CommentSection, Entry, Dropped };

TLineKind KindOf(std::string_view Line, bool InSection) noexcept {
    if (IsComment(Line) && !InSection)
        return TLineKind::CommentSection;
    if (IsHeader(Line))
        return TLineKind::Header;
    return InSection ? TLineKind::Entry : TLineKind::Dropped;
}

// An entry as its line reads: a comment is the whole line, a key the trimmed text around the first
// "=", a nameless entry the whole line as its value (or the text after a leading "=").
TEntryText ParseEntry(std::string_view Line) noexcept {
    Line = Trim(Line);
    if (IsComment(Line))
        return {Line, {}};
    const size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos)
        return {{}, Line};
    return {TrimRight(Line.substr(0, Equals)), TrimLeft(Line.substr(Equals + 1))};
}

// True when ComposeEntry of the entry's text gives `Line`.
bool ComposesAs(const TEntryText &Text, std::string_view Line) noexcept {
    bool Same = true;
    size_t At = 0;
    ComposeEntry(Text.Ident, Text.Value, [&](std::string_view Piece) {
        Same = Same && Line.substr(At, Piece.size()) == Piece;
        At += Piece.size();
    });
    return Same && At == Line.size();
}

} // namespace

bool IsComment(std::string_view Text) noexcept { return !Text.empty() && Text.front() == ';'; }

bool SameName(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I] != B[I] && FoldCase(A[I]) != FoldCase(B[I]))
            return false;
    return true;
}

// Two passes over the bytes. The first counts them, so that the lists are sized once and never grow
// by copying: a list that grows holds its old and its new copy at once, which on a file of millions
// of short lines would be several times the file. A header begins with "[", and there are no more
// lines than line ends plus one; the room that later writes add comes on top.
// The second reads the lines. Blanks (line ends among them) are skipped up to the first byte of a
// line's text; the line then runs to the next CR or LF, whose places are looked up by memchr and
// kept until passed, so that each byte is looked at a bounded number of times.
bool TIniModel::Load(TFileBytes Bytes) {
    FSections.clear();
    FEntries.clear();
    FOwn.clear();
    FBytes = std::move(Bytes);
    const char *const Data = FBytes.Data.get();
    const size_t Size = FBytes.Size;
    if (Size == 0)
        return false;

    const std::string_view Text = FBytes.View();
    FSections.reserve(Occurrences(Text, '[') + 1 + SectionsToSpare);
    FEntries.reserve(Occurrences(Text, '\n') + Occurrences(Text, '\r') + 1 + EntriesToSpare);

    size_t At = 0;
    if (std::string_view(Data, Size).starts_with(Bom)) {
        At = Bom.size();
        BOM = Bom;
    }
    const auto Find = [&](char Byte, size_t From) {
        const void *Found = std::memchr(Data + From, Byte, Size - From);
        return Found ? static_cast<size_t>(static_cast<const char *>(Found) - Data) : Size;
    };
    bool CommentNamed = false;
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
        CommentNamed |= Place(static_cast<TRef>(At), std::string_view(Data + At, Last - At));
        At = End;
    }
    return CommentNamed;
}

bool TIniModel::Place(TRef Ref, std::string_view Line) {
    switch (KindOf(Line, !FSections.empty())) {
    case TLineKind::CommentSection: FSections.push_back({Ref, 0}); break;
    case TLineKind::Header:
        FSections.push_back({Ref, static_cast<uint32_t>(FEntries.size())});
        return IsComment(NameOf(Line));
    case TLineKind::Entry:
        FEntries.push_back(Ref); // a comment, key or nameless entry
        break;
    case TLineKind::Dropped: break;
    }
    return false;
}

std::string_view TIniModel::LineText(TRef Line) const noexcept {
    if (Loaded(Line)) {
        const char *Start = FBytes.Data.get() + Line;
        const char *End = Start;
        const char *Last = FBytes.Data.get() + FBytes.Size;
        while (End < Last && !IsLineEnd(*End))
            ++End;
        return TrimRight(std::string_view(Start, static_cast<size_t>(End - Start)));
    }
    const size_t At = Line - FBytes.Size;
    uint32_t Size;
    std::memcpy(&Size, FOwn.data() + At, sizeof Size);
    return std::string_view(FOwn).substr(At + sizeof Size, Size);
}

// The line goes straight into the own text; its pieces must not lie in it (it may move as it grows).
template <typename TCompose> TIniModel::TRef TIniModel::AddComposed(TCompose &&Compose) {
    const size_t Start = FOwn.size();
    FOwn.append(sizeof(uint32_t), '\0'); // its length, once it is composed
    Compose([&](std::string_view Piece) { FOwn += Piece; });
    const uint64_t At = uint64_t{FBytes.Size} + Start, Size = FOwn.size() - Start - sizeof(uint32_t);
    if (At + sizeof(uint32_t) + Size > UINT32_MAX) {
        FOwn.resize(Start);
        throw std::length_error("INI store: more text than 32-bit line references can name");
    }
    const auto Length = static_cast<uint32_t>(Size);
    std::memcpy(FOwn.data() + Start, &Length, sizeof Length);
    return static_cast<TRef>(At);
}

TIniModel::TRef TIniModel::AddLine(std::string_view Line) {
    return AddComposed([&](auto &&Put) { Put(Line); });
}

TIniModel::TRef TIniModel::AddEntryLine(std::string_view Ident, std::string_view Value) {
    return AddComposed([&](auto &&Put) { ComposeEntry(Ident, Value, Put); });
}

std::string_view TIniModel::SectionName(size_t Section) const noexcept {
    return NameOf(LineText(FSections[Section].Line));
}

TEntryText TIniModel::Entry(uint32_t Entry) const noexcept { return ParseEntry(LineText(FEntries[Entry])); }

size_t TIniModel::FindSection(std::string_view Name) const noexcept {
    return FirstNamed(FSections.size(), Name, [&](size_t Section) { return SectionName(Section); });
}

size_t TIniModel::FindKey(size_t Section, std::string_view Ident) const noexcept {
    const uint32_t First = this->First(Section);
    const size_t Found = FirstNamed(End(Section) - First, Ident, [&](size_t Index) {
        return Entry(static_cast<uint32_t>(First + Index)).Ident;
    });
    return Found == SIZE_MAX ? SIZE_MAX : First + Found;
}

size_t TIniModel::AddSection(std::string_view Name) {
    const TRef Line = AddComposed([&](auto &&Put) { ComposeSection(Name, Put); });
    FSections.push_back({Line, static_cast<uint32_t>(FEntries.size())});
    return FSections.size() - 1;
}

void TIniModel::SetValue(uint32_t Entry, std::string_view Value) {
    const std::string Ident(this->Entry(Entry).Ident); // a copy: it may lie in the own text, which grows
    FEntries[Entry] = AddEntryLine(Ident, Value);
}

uint32_t TIniModel::AddKey(size_t Section, std::string_view Ident, std::string_view Value) {
    const uint32_t Entry = End(Section);
    const TRef Line = AddEntryLine(Ident, Value);
    FEntries.insert(FEntries.begin() + Entry, Line);
    for (size_t Later = Section + 1; Later < FSections.size(); ++Later)
        ++FSections[Later].First;
    return Entry;
}

size_t TIniModel::ReadBackCommentSection(size_t Section) {
    const TRef Line = AddLine(std::string(Trim(LineText(FSections[Section].Line)))); // a copy: the own text grows
    if (Section == 0) {
        FSections[0].Line = Line;
        return SIZE_MAX;
    }
    const uint32_t Entry = FSections[Section].First;
    FEntries.insert(FEntries.begin() + Entry, Line);
    FSections.erase(FSections.begin() + static_cast<ptrdiff_t>(Section));
    return Entry;
}

bool TIniModel::ReadBackEntry(uint32_t Entry) {
    const std::string_view Line = LineText(FEntries[Entry]);
    if (KindOf(Trim(Line), true) == TLineKind::Entry) {
        if (const TEntryText Text = ParseEntry(Line); !ComposesAs(Text, Line)) {
            const std::string Copy(Line); // the own text grows
            const TEntryText Read = ParseEntry(Copy);
            FEntries[Entry] = AddEntryLine(Read.Ident, Read.Value);
        }
        return false;
    }
    const TRef Header = AddLine(std::string(Trim(Line))); // a copy: the own text grows
    // The section holding the entry: the last one that begins at or before it.
    const auto Holder = std::upper_bound(FSections.begin(), FSections.end(), Entry,
                                         [](uint32_t At, const TSection &S) { return At < S.First; });
    const auto Section = static_cast<size_t>(Holder - FSections.begin()) - 1;
    FEntries.erase(FEntries.begin() + Entry);
    for (size_t Later = Section + 1; Later < FSections.size(); ++Later)
        --FSections[Later].First;
    FSections.insert(FSections.begin() + static_cast<ptrdiff_t>(Section) + 1, {Header, Entry});
    return IsComment(SectionName(Section + 1));
}

bool TIniModel::ReadBackAll() {
    TIniModel Next;
    Next.BOM = BOM;
    bool CommentNamed = false;
    std::string Line;
    Compose(false, [&](std::string_view Piece) { Line += Piece; },
            [&] {
                if (const std::string_view Text = Trim(Line); !Text.empty()) {
                    // Kept as the next rewrite composes it: an entry's line as its Ident and Value.
                    TRef Ref;
                    if (KindOf(Text, !Next.FSections.empty()) == TLineKind::Entry) {
                        const TEntryText Parsed = ParseEntry(Text);
                        Ref = Next.AddEntryLine(Parsed.Ident, Parsed.Value);
                    } else {
                        Ref = Next.AddLine(Text);
                    }
                    CommentNamed |= Next.Place(Ref, Text);
                }
                Line.clear();
            });
    *this = std::move(Next);
    return CommentNamed;
}

} // namespace Ini
