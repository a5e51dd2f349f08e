// The INI settings store: one object per open file, holding the whole file as an ordered model of
// sections and entries. Reads are answered from the model; every write changes the model and at once
// rewrites the whole file from it.
//
// Names and values are byte strings, never converted between character sets. A section or entry
// whose name begins with ";" is a comment: it is never found by name and is written back as its
// name alone. An entry with an empty Ident is nameless: it is written as "=" and its Value.
#pragma once

#include "filebytes.h"
#include "filestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Plain copies of the model's items, for whoever walks the model (see TIniFile::Sections).
class TIniFileKey {
public:
    std::string Ident;
    std::string Value;
};

class TIniFileKeyList : public std::vector<TIniFileKey> {
public:
    // The first entry whose Ident matches `Name`, or null; see TCustomIniFile for the matching.
    TIniFileKey *KeyByName(const std::string &Name);
};

class TIniFileSection {
public:
    std::string Name;
    TIniFileKeyList KeyList;
};

class TIniFileSectionList : public std::vector<TIniFileSection> {
public:
    // The first section whose Name matches `Name`, or null.
    TIniFileSection *SectionByName(const std::string &Name);
};

// Name matching: a name that is empty or begins with ";" finds nothing; otherwise the first item
// of the same length whose bytes are equal once "a".."z" are taken as "A".."Z" is found. No other
// byte is folded and no locale takes part.
class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string FileName);
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const std::string &FileName() const noexcept { return FFileName; }

    virtual std::string ReadString(const std::string &Section, const std::string &Ident,
                                   const std::string &Default) = 0;
    virtual void WriteString(const std::string &Section, const std::string &Ident,
                             const std::string &Value) = 0;
    // The stored text under the integer rule of StrToIntDef; `Default` for text it does not accept.
    virtual int32_t ReadInteger(const std::string &Section, const std::string &Ident, int32_t Default);
    // WriteString of IntToStr(Value).
    virtual void WriteInteger(const std::string &Section, const std::string &Ident, int32_t Value);
    virtual void UpdateFile() = 0;

protected:
    std::string FFileName;
};

// The model, kept small: every section and entry is one line of text, and its name and value are
// read from that line when asked. A line is named by a 32-bit reference: below the size of the
// loaded bytes it is the offset of the line's first non-blank byte in them (the line runs to the
// next CR or LF); from there on it names a line of the store's own text, which holds the lines
// that writes composed, each with its length in front (a line there may hold line breaks).
class TIniLines {
public:
    using TRef = uint32_t;
    struct TSection {
        TRef Line;
        uint32_t First; // index of its first entry in Entries; its entries run to the next section's
    };

    std::vector<TSection> Sections;
    std::vector<TRef> Entries;

    // The line, without the blanks at its ends for a line of the loaded bytes; as composed for
    // a line of the store's own text.
    std::string_view Raw(TRef Line) const noexcept;
    TRef Add(std::string_view Line); // a new line of the store's own text

    // Where the name of a key stands in the bytes that references name: its first byte, in the
    // same numbering as TRef, and its length. Length 0: no name that can be found.
    struct TName {
        uint32_t At = 0;
        uint32_t Length = 0;
    };
    // The name of the key on an entry's line, as the entry reads (the trimmed text before the
    // first "="), read only up to that "="; none for a comment or a nameless entry.
    TName KeyName(TRef Line) const noexcept;
    std::string_view Text(TName Name) const noexcept;
    // A size that the composed lines never pass: a loaded line composes to at most one byte more
    // than it has (the "=" of a nameless entry, or the empty line after a section), and the line end
    // after it in the loaded bytes stands for its LF (the last line may have none); a line of the
    // store's own text composes to itself, and the length in front of it stands for its LF.
    uint64_t Bound() const noexcept {
        return uint64_t{Bytes.Size} + 1 + Own.size() + Sections.size() + Entries.size();
    }
    uint32_t EndOf(size_t Section) const noexcept {
        return Section + 1 < Sections.size() ? Sections[Section + 1].First : static_cast<uint32_t>(Entries.size());
    }

    TFileBytes Bytes; // the loaded file
    std::string Own;  // the store's own text
};

class TIniFile : public TCustomIniFile {
public:
    // Loads the file when a file system entry of that name exists, under a shared lock; raises
    // EFOpenError "Unable to open file \"FileName\"" when it cannot be read or the lock is refused.
    // A missing file gives an empty store and creates nothing.
    explicit TIniFile(std::string FileName);

    // The value of the first entry named `Ident` in the first section named `Section`, else `Default`.
    std::string ReadString(const std::string &Section, const std::string &Ident,
                           const std::string &Default) override;
    // Replaces the value of that entry (its Ident stays as stored) or appends a new key, appending
    // the section when there is none; then UpdateFile, unless updates are cached. An empty Section or
    // Ident stores nothing.
    void WriteString(const std::string &Section, const std::string &Ident,
                     const std::string &Value) override;
    // Rewrites the whole file from the model (see ReplaceWholeFile), creating missing directories,
    // then rebuilds the model as the written lines read. Raises EInOutError "Could not create
    // directory \"Dir\"", EFCreateError "Unable to create file \"FileName\"" or EWriteError "Stream
    // write error"; the model is then not rebuilt and keeps every change, for the next write to carry.
    void UpdateFile() override;

    // A plain copy of the model, section by section.
    TIniFileSectionList Sections() const;
    size_t SectionCount() const noexcept { return FSectionList.Sections.size(); }

    // While updates are cached (off at first), writes change only the model, and the file holds
    // all of them at once after the next UpdateFile, which the caller makes. Every write still
    // leaves the model as rewriting the file and reading its lines back would, so that the file
    // gets the very bytes that one rewrite per write would have left.
    bool CacheUpdates() const noexcept { return FCacheUpdates; }
    void SetCacheUpdates(bool Value) noexcept { FCacheUpdates = Value; }

private:
    class TContent;
    struct TWrite {
        std::string Section, Ident, Value;
    };

    // Replaces the model by the sections and entries of the lines of `Bytes`, taking them over.
    void FillSectionList(TFileBytes Bytes);
    void Rebase(std::optional<TFileBytes> Now);
    // Changes the model as one write does, before its rewrite.
    void Apply(const TWrite &Write);
    // Brings the model to what the last rewrite's lines read back as; see FUnsealed.
    void Seal();
    void SealLast();
    void Settle();
    // The composed lines of the model, piece by piece, `EndLine` after each (empty lines included),
    // with FBOM in front when `WithBom`.
    template <typename TPut, typename TEnd> void Compose(bool WithBom, TPut &&Put, TEnd &&EndLine) const;

    size_t FindSection(std::string_view Name);
    // The first entry of `Section` named `Ident`, its name as stored in `Stored` when given.
    size_t FindKey(size_t Section, std::string_view Ident, std::string_view *Stored = nullptr);

    // The index of the keys of one section, the last one searched: the first entry of each name,
    // found by a hash of the name with its letters folded, so that the writes of a save find their
    // keys without reading every line of the section for each. A section of a few entries is
    // searched line by line instead. A free slot has Entry 0; else Entry is one more than the key's
    // place among the section's entries, and Name where its name stands (the text of a line stays
    // where it is until the model is loaded or settled anew, which drops the index). Kept as long as
    // the model changes only by values replaced and keys added to the end of a section; any other
    // change drops it.
    struct TKeySlot {
        uint32_t Hash;
        uint32_t Entry;
        TIniLines::TName Name;
    };
    void IndexKeys(size_t Section);
    void IndexKey(uint32_t Entry, TIniLines::TName Name);
    size_t ProbeKey(uint32_t Hash, std::string_view Ident, std::string_view *Stored) const noexcept;
    void Unindex() noexcept;

    TIniLines FSectionList;
    size_t FIndexedSection = SIZE_MAX; // the section that FKeySlots indexes, if any
    std::vector<TKeySlot> FKeySlots;   // a power of two of slots, at most half of them taken
    size_t FIndexedKeys = 0;
    // The section found last, and its name with the letters folded: a save writes many keys of one.
    size_t FFoundSection = SIZE_MAX;
    std::string FFoundName;
    bool FCacheUpdates = false;
    // Writes applied to the model as such, whose rewrite has not yet been read back; the last
    // one's new section (with a comment's name) and entry, which reading back may change.
    uint32_t FUnsealed = 0;
    size_t FTouchedSection = SIZE_MAX, FTouchedEntry = SIZE_MAX;
    // True while a section named like a comment is in the model: its line reads back as something
    // else, so only reading every line back again brings the model to rest.
    bool FUnsettled = false;
    TFileStamp FStamp;             // the file as it was loaded or last written
    std::vector<TWrite> FPending; // writes made since then, which the file does not hold yet
    std::string FLine; // room to compose a line in, kept from one write to the next
    std::string FBOM; // EF BB BF when the loaded file began with them; written in front of every rewrite
};

// True for a text whose first byte is ";".
bool IsComment(std::string_view Text) noexcept;
