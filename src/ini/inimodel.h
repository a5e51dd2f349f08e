// The model of an INI file: its sections and entries in file order, read from the file's lines
// (Load) and written back as lines (Compose), by these rules.
//
// Reading. A line ends at LF, at CR, or at CR LF. Bytes 0x00 to 0x20 (the control characters and
// the space) are trimmed from both ends of a line, and a line with nothing left is skipped. A line
// whose first byte is "[" and whose last is "]" is a header: it begins a section named by the bytes
// between, not trimmed. A line beginning with ";" before any section begins a comment section named
// by the whole line; any other line before the first section is dropped. Within a section, a line
// beginning with ";" is a comment entry (its Ident the whole line, no value); a line with "=" is a
// key, its Ident the text before the first "=" and its Value the text after it, both trimmed (an
// empty Ident makes a nameless entry); a line without "=" is a nameless entry whose Value is the
// line. A file that begins with EF BB BF has them taken off and kept in BOM.
//
// Writing. A section is "[" Name "]", or its Name alone when that begins with ";"; an entry is its
// Ident, "=" and its Value, or its Ident alone when that begins with ";". Every line ends with one
// LF; one empty line follows each section but the last, except a section whose name begins with ";".
// BOM comes in front of the first line.
//
// Names: see FirstNamed, the one place that matches them.
//
// Composed lines need not read back as they were made: a value with blanks at its ends is trimmed,
// an Ident holding "=" is split at it, a section named like a comment reads back as a comment, and
// an entry "[a=b]" as a header. The model holds what writes made until the rewrite's bookkeeping
// (rewrite.h) reads their lines back.
//
// Every section and entry is one line of text, and its name and value are read from that line when
// asked; a line is named by a 32-bit reference, four bytes an entry, so that a file of millions of
// one-byte lines takes a small multiple of its size. Below the size of the loaded bytes a reference
// is the offset of the line's first non-blank byte in them (the line runs to the next CR or LF);
// from there on it names a line of the model's own text, which holds the lines that writes
// composed, each with its length in front (a line there may hold line breaks).
#pragma once

#include "filebytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ini {

// True for a text whose first byte is ";".
bool IsComment(std::string_view Text) noexcept;
// Equal names: the same length and the same bytes once "a".."z" are taken as "A".."Z"; no other byte
// is folded and no locale takes part.
bool SameName(std::string_view A, std::string_view B) noexcept;

// The rule of names, for sections and entries alike: a name that is empty or begins with ";" finds
// nothing; otherwise the first of the items, in order, whose name is SameName is found. Here: the
// first of `Count` items whose name is `NameOf(Index)`, or SIZE_MAX.
template <typename TNameOf> size_t FirstNamed(size_t Count, std::string_view Name, TNameOf &&NameOf) {
    if (Name.empty() || IsComment(Name))
        return SIZE_MAX;
    for (size_t Index = 0; Index < Count; ++Index)
        if (SameName(NameOf(Index), Name))
            return Index;
    return SIZE_MAX;
}

// An entry as its line reads: Ident and Value.
struct TEntryText {
    std::string_view Ident, Value;
};

// The line of an entry, composed from its Ident and Value and given piece by piece to `Put`. Every
// entry line the store writes is composed here.
template <typename TPut> void ComposeEntry(std::string_view Ident, std::string_view Value, TPut &&Put) {
    Put(Ident);
    if (!IsComment(Ident)) {
        Put(std::string_view("="));
        Put(Value);
    }
}

// The line of a section, likewise.
template <typename TPut> void ComposeSection(std::string_view Name, TPut &&Put) {
    if (IsComment(Name)) {
        Put(Name);
    } else {
        Put(std::string_view("["));
        Put(Name);
        Put(std::string_view("]"));
    }
}

class TIniModel {
public:
    using TRef = uint32_t;

    // Replaces the model by the sections and entries of the lines of `Bytes`, taking them over; BOM
    // is set when they begin with it, and kept otherwise. True when a section named like a comment
    // came from them (its rewrite reads back as something else).
    bool Load(TFileBytes Bytes);

    std::string BOM; // EF BB BF when the loaded file began with them, else empty

    size_t SectionCount() const noexcept { return FSections.size(); }
    std::string_view SectionName(size_t Section) const noexcept;
    // The section's entries are those from First up to End, numbered across all sections.
    uint32_t First(size_t Section) const noexcept { return FSections[Section].First; }
    uint32_t End(size_t Section) const noexcept {
        return Section + 1 < FSections.size() ? FSections[Section + 1].First : static_cast<uint32_t>(FEntries.size());
    }
    TEntryText Entry(uint32_t Entry) const noexcept;

    // The first section named `Name`, or SIZE_MAX.
    size_t FindSection(std::string_view Name) const noexcept;
    // The first entry of `Section` named `Ident`, or SIZE_MAX.
    size_t FindKey(size_t Section, std::string_view Ident) const noexcept;

    // The changes that writes make: a section appended, a key's line replaced by one of its Ident as
    // stored and a new Value, a key appended at the end of a section. Each takes the line the
    // rewrite composes for it; none reads it back.
    size_t AddSection(std::string_view Name);
    void SetValue(uint32_t Entry, std::string_view Value);
    uint32_t AddKey(size_t Section, std::string_view Ident, std::string_view Value);

    // The lines as they read back once written, one line at a time; see the rewrite's bookkeeping.
    // A section named like a comment: alone at the top, a comment section with its name trimmed;
    // else a comment entry that ends the section before, which then holds its entries too. Returns
    // the place of that entry, SIZE_MAX at the top.
    size_t ReadBackCommentSection(size_t Section);
    // An entry's line: trimmed and split at its first "=" (its name stays); or, when it reads as a
    // header, a section that takes the entries after it in its section. True when that section is
    // named like a comment.
    bool ReadBackEntry(uint32_t Entry);
    // Every line, each on its own (a line that holds a line break stays one line). True when a
    // section named like a comment is left.
    bool ReadBackAll();

    // The lines of the model as the rewrite writes them, piece by piece, `EndLine` after each (empty
    // lines included), with BOM in front when `WithBom`: a loaded line as its section or entry
    // composes, a line that a write added as it was composed.
    template <typename TPut, typename TEnd> void Compose(bool WithBom, TPut &&Put, TEnd &&EndLine) const;
    // A size that the composed lines never pass, BOM included: a loaded line composes to at most one
    // byte more than it has (the "=" of a nameless entry, or the empty line after a section), and
    // the line end after it in the loaded bytes stands for its LF (the last line may have none); a
    // line of the own text composes to itself, and the length in front of it stands for its LF.
    uint64_t Bound() const noexcept {
        return BOM.size() + uint64_t{FBytes.Size} + 1 + FOwn.size() + FSections.size() + FEntries.size();
    }

private:
    struct TSection {
        TRef Line;
        uint32_t First; // its first entry; its entries run to the next section's first
    };

    bool Loaded(TRef Line) const noexcept { return Line < FBytes.Size; }
    // The line, without the blanks at its ends for a line of the loaded bytes; as composed for a
    // line of the own text.
    std::string_view LineText(TRef Line) const noexcept;
    // A new line of the own text: as `Compose` gives it piece by piece, the given line, an entry's.
    template <typename TCompose> TRef AddComposed(TCompose &&Compose);
    TRef AddLine(std::string_view Line);
    TRef AddEntryLine(std::string_view Ident, std::string_view Value);
    // Adds one trimmed, non-empty line as loading reads it; true when it made a section named like a
    // comment.
    bool Place(TRef Ref, std::string_view Line);

    std::vector<TSection> FSections;
    std::vector<TRef> FEntries;
    TFileBytes FBytes; // the loaded file
    std::string FOwn;  // the model's own text
};

template <typename TPut, typename TEnd> void TIniModel::Compose(bool WithBom, TPut &&Put, TEnd &&EndLine) const {
    if (WithBom && !FSections.empty() && !BOM.empty())
        Put(std::string_view(BOM));
    for (size_t Section = 0; Section < FSections.size(); ++Section) {
        const std::string_view Name = SectionName(Section);
        ComposeSection(Name, Put);
        EndLine();
        for (uint32_t Index = First(Section), Last = End(Section); Index < Last; ++Index) {
            if (const TRef Line = FEntries[Index]; Loaded(Line)) {
                const TEntryText Text = Entry(Index);
                ComposeEntry(Text.Ident, Text.Value, Put);
            } else {
                Put(LineText(Line));
            }
            EndLine();
        }
        if (Section + 1 < FSections.size() && !IsComment(Name))
            EndLine();
    }
}

} // namespace Ini
