// The INI settings store: one object per open file, holding the whole file as an ordered model of
// sections and entries. Reads are answered from the model; every write changes the model and at once
// rewrites the whole file from it.
//
// Names and values are byte strings, never converted between character sets. A section or entry
// whose name begins with ";" is a comment: it is never found by name and is written back as its
// name alone. An entry with an empty Ident is nameless: it is written as "=" and its Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

class TIniFile : public TCustomIniFile {
public:
    // Loads the file when a file system entry of that name exists, under a shared lock; raises
    // EFOpenError "Unable to open file \"FileName\"" when it cannot be read or the lock is refused.
    // A missing file gives an empty store and creates nothing. Files above 128 MiB are refused so.
    explicit TIniFile(std::string FileName);
    ~TIniFile() override;

    // The value of the first entry named `Ident` in the first section named `Section`, else `Default`.
    std::string ReadString(const std::string &Section, const std::string &Ident,
                           const std::string &Default) override;
    // Replaces the value of that entry (its Ident stays as stored) or appends a new key, appending
    // the section when there is none; then UpdateFile, unless updates are cached. An empty Section or
    // Ident stores nothing.
    void WriteString(const std::string &Section, const std::string &Ident,
                     const std::string &Value) override;
    // Rewrites the whole file from the model, creating missing directories, then rebuilds the model
    // as the written lines read. The file is replaced whole (by a new file renamed over it, or where
    // that would lose something, in place), under an exclusive lock; a file changed by another
    // writer since it was loaded gets this store's writes made on its new content (docs/saving.md).
    // Raises EInOutError "Could not create directory \"Dir\"", EFCreateError "Unable to create file
    // \"FileName\"" or EWriteError "Stream write error"; the model is then not rebuilt and keeps
    // every change, for the next write to carry.
    void UpdateFile() override;

    // A plain copy of the model, section by section.
    TIniFileSectionList Sections() const;
    size_t SectionCount() const noexcept;

    // While updates are cached (off at first), writes change only the model, and the file holds
    // all of them at once after the next UpdateFile, which the caller makes. Every write still
    // leaves the model as rewriting the file and reading its lines back would, so that the file
    // gets the very bytes that one rewrite per write would have left.
    bool CacheUpdates() const noexcept { return FCacheUpdates; }
    void SetCacheUpdates(bool Value) noexcept { FCacheUpdates = Value; }

private:
    struct TState; // the model with its bookkeeping, and what the file was when last read or written
    std::unique_ptr<TState> FState;
    bool FCacheUpdates = false;
};
