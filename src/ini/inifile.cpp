#include "inifile.h"

#include "intconv.h"
#include "wholefile.h"

#include <utility>

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Bytes 0x00 to 0x20, the control characters and the space, are trimmed from lines and names.
constexpr bool IsBlank(char Byte) noexcept { return static_cast<unsigned char>(Byte) <= 0x20; }

std::string_view Trim(std::string_view Text) noexcept {
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

constexpr char FoldCase(char Byte) noexcept { return Byte >= 'a' && Byte <= 'z' ? static_cast<char>(Byte - 0x20) : Byte; }

bool SameName(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (FoldCase(A[I]) != FoldCase(B[I]))
            return false;
    return true;
}

// The lines of a file's bytes: a line ends at LF, CR or CR LF; a line end at the very end adds no
// empty line, and no bytes give no lines.
std::vector<std::string_view> SplitLines(std::string_view Bytes) {
    std::vector<std::string_view> Lines;
    size_t Start = 0;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        const char Byte = Bytes[I];
        if (Byte != '\n' && Byte != '\r')
            continue;
        Lines.push_back(Bytes.substr(Start, I - Start));
        if (Byte == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n')
            ++I;
        Start = I + 1;
    }
    if (Start < Bytes.size())
        Lines.push_back(Bytes.substr(Start));
    return Lines;
}

} // namespace

bool IsComment(std::string_view Text) noexcept { return !Text.empty() && Text.front() == ';'; }

TIniFileKey *TIniFileKeyList::KeyByName(const std::string &Name) {
    if (Name.empty() || IsComment(Name))
        return nullptr;
    for (TIniFileKey &Key : *this)
        if (SameName(Key.Ident, Name))
            return &Key;
    return nullptr;
}

TIniFileSection *TIniFileSectionList::SectionByName(const std::string &Name) {
    if (Name.empty() || IsComment(Name))
        return nullptr;
    for (TIniFileSection &Section : *this)
        if (SameName(Section.Name, Name))
            return &Section;
    return nullptr;
}

TCustomIniFile::TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

int32_t TCustomIniFile::ReadInteger(const std::string &Section, const std::string &Ident, int32_t Default) {
    return StrToIntDef(ReadString(Section, Ident, std::string()), Default);
}

void TCustomIniFile::WriteInteger(const std::string &Section, const std::string &Ident, int32_t Value) {
    WriteString(Section, Ident, IntToStr(Value));
}

TIniFile::TIniFile(std::string FileName) : TCustomIniFile(std::move(FileName)) {
    if (!FileExists(FFileName))
        return;
    const std::string Bytes = ReadWholeFile(FFileName);
    FillSectionList(SplitLines(Bytes));
}

void TIniFile::FillSectionList(const std::vector<std::string_view> &Lines) {
    FSectionList.clear();
    // The current section is always the last one added.
    for (size_t Index = 0; Index < Lines.size(); ++Index) {
        std::string_view Line = Lines[Index];
        if (Index == 0 && Line.starts_with(Bom)) {
            Line.remove_prefix(Bom.size());
            FBOM = Bom;
        }
        Line = Trim(Line);
        if (Line.empty())
            continue;
        if (IsComment(Line) && FSectionList.empty()) {
            FSectionList.push_back({std::string(Line), {}}); // a comment section
        } else if (Line.front() == '[' && Line.back() == ']') {
            FSectionList.push_back({std::string(Line.substr(1, Line.size() - 2)), {}});
        } else if (FSectionList.empty()) {
            // a line before any section: dropped
        } else if (IsComment(Line)) {
            FSectionList.back().KeyList.push_back({std::string(Line), {}});
        } else if (const size_t Equals = Line.find('='); Equals != std::string_view::npos) {
            FSectionList.back().KeyList.push_back(
                {std::string(Trim(Line.substr(0, Equals))), std::string(Trim(Line.substr(Equals + 1)))});
        } else {
            FSectionList.back().KeyList.push_back({std::string(), std::string(Line)}); // nameless
        }
    }
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) {
    TIniFileSection *Found = FSectionList.SectionByName(Section);
    if (!Found)
        return Default;
    const TIniFileKey *Key = Found->KeyList.KeyByName(Ident);
    return Key ? Key->Value : Default;
}

void TIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) {
    if (!Section.empty() && !Ident.empty()) {
        TIniFileSection *Found = FSectionList.SectionByName(Section);
        if (!Found)
            Found = &FSectionList.emplace_back(TIniFileSection{Section, {}});
        if (TIniFileKey *Key = Found->KeyList.KeyByName(Ident))
            Key->Value = Value;
        else
            Found->KeyList.push_back({Ident, Value});
    }
    UpdateFile();
}

void TIniFile::UpdateFile() {
    // The file's text, with the end of each line before its LF. A name or value may hold a line
    // break of its own: the line then stays whole in the rebuilt model.
    std::string Text = FSectionList.empty() ? std::string() : FBOM;
    std::vector<size_t> Ends;
    const auto EndLine = [&] {
        Ends.push_back(Text.size());
        Text += '\n';
    };
    for (size_t Index = 0; Index < FSectionList.size(); ++Index) {
        const TIniFileSection &Section = FSectionList[Index];
        if (IsComment(Section.Name)) {
            Text += Section.Name;
        } else {
            Text += '[';
            Text += Section.Name;
            Text += ']';
        }
        EndLine();
        for (const TIniFileKey &Key : Section.KeyList) {
            Text += Key.Ident;
            if (!IsComment(Key.Ident)) {
                Text += '=';
                Text += Key.Value;
            }
            EndLine();
        }
        if (Index + 1 < FSectionList.size() && !IsComment(Section.Name))
            EndLine();
    }

    ForceDirectories(DirectoryOf(FFileName));
    ReplaceWholeFile(FFileName, Text);

    std::vector<std::string_view> Lines;
    Lines.reserve(Ends.size());
    size_t Start = 0;
    for (const size_t End : Ends) {
        Lines.emplace_back(Text.data() + Start, End - Start);
        Start = End + 1;
    }
    FillSectionList(Lines);
}
