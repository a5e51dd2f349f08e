// The INI settings store: one object per open file, holding the whole file as an ordered model of
// sections and entries. Reads are answered from the model; every write changes the model and at once
// rewrites the whole file from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    virtual int32_t ReadInteger(const std::string &Section, const std::string &Ident, int32_t Default);
    virtual void WriteInteger(const std::string &Section, const std::string &Ident, int32_t Value);
    virtual void UpdateFile() = 0;

protected:
    std::string FFileName;
    TIniFileSectionList FSectionList;
};

class TIniFile : public TCustomIniFile {
public:
    // Loads the file when it exists; raises EFOpenError when it exists but cannot be read.
    explicit TIniFile(std::string FileName);

    std::string ReadString(const std::string &Section, const std::string &Ident,
                           const std::string &Default) override;
    void WriteString(const std::string &Section, const std::string &Ident,
                     const std::string &Value) override;
    void UpdateFile() override;

    const TIniFileSectionList &Sections() const noexcept { return FSectionList; }

private:
    void FillSectionList(const std::vector<std::string> &Lines);

    std::string FBOM;
};

// True for a text whose first byte is ";".
bool IsComment(const std::string &Text) noexcept;
