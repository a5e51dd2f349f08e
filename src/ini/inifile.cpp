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

// The lines of a file's bytes, one at a time: a line ends at LF, CR or CR LF; a line end at the
// very end adds no empty line, and no bytes give no lines. Nothing is kept per line, so that a
// file of many empty lines costs no more than its bytes.
class TLineReader {
public:
    explicit TLineReader(std::string_view Bytes) noexcept : FBytes(Bytes) {}

    bool Next(std::string_view &Line) noexcept {
        if (FAt >= FBytes.size())
            return false;
        const size_t End = FBytes.find_first_of("\r\n", FAt);
        if (End == std::string_view::npos) {
            Line = FBytes.substr(FAt);
            FAt = FBytes.size();
            return true;
        }
        Line = FBytes.substr(FAt, End - FAt);
        FAt = End + (FBytes[End] == '\r' && End + 1 < FBytes.size() && FBytes[End + 1] == '\n' ? 2 : 1);
        return true;
    }

private:
    std::string_view FBytes;
    size_t FAt = 0;
};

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
    const TFileBytes Bytes = ReadWholeFile(FFileName, &FStamp);
    TLineReader Reader(Bytes.View());
    FillSectionList([&Reader](std::string_view &Line) { return Reader.Next(Line); });
}

void TIniFile::FillSectionList(const std::function<bool(std::string_view &Line)> &NextLine) {
    FSectionList.clear();
    // The current section is always the last one added.
    std::string_view Line;
    for (bool First = true; NextLine(Line); First = false) {
        if (First && Line.starts_with(Bom)) {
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

void TIniFile::Apply(const TWrite &Write) {
    if (Write.Section.empty() || Write.Ident.empty())
        return;
    TIniFileSection *Found = FSectionList.SectionByName(Write.Section);
    if (!Found)
        Found = &FSectionList.emplace_back(TIniFileSection{Write.Section, {}});
    if (TIniFileKey *Key = Found->KeyList.KeyByName(Write.Ident))
        Key->Value = Write.Value;
    else
        Found->KeyList.push_back({Write.Ident, Write.Value});
}

void TIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) {
    FPending.push_back({Section, Ident, Value});
    Apply(FPending.back());
    if (!FCacheUpdates)
        UpdateFile();
}

std::string TIniFile::Compose(std::vector<size_t> &Ends) const {
    // A name or value may hold a line break of its own: the line then stays whole in the rebuilt model.
    std::string Text = FSectionList.empty() ? std::string() : FBOM;
    Ends.clear();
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
    return Text;
}

void TIniFile::Rebuild(const std::string &Text, const std::vector<size_t> &Ends) {
    size_t Start = 0;
    auto End = Ends.begin();
    FillSectionList([&](std::string_view &Line) {
        if (End == Ends.end())
            return false;
        Line = std::string_view(Text).substr(Start, *End - Start);
        Start = *End++ + 1;
        return true;
    });
}

// The model's text as the rewrite writes it. When the file turns out to have changed since it was
// loaded, the model is loaded again from the file as it is, and the writes it does not hold yet are
// made again on it, each rebuilding the model as a rewrite of its own would.
class TIniFile::TContent final : public TFileContent {
public:
    explicit TContent(TIniFile &Ini) : FIni(Ini) { FText = FIni.Compose(FEnds); }

    void Rebase(TFileBytes *Current) override {
        FIni.FBOM.clear();
        TLineReader Reader(Current ? Current->View() : std::string_view());
        FIni.FillSectionList([&Reader](std::string_view &Line) { return Reader.Next(Line); });
        for (const TWrite &Write : FIni.FPending) {
            FIni.Apply(Write);
            FText = FIni.Compose(FEnds);
            FIni.Rebuild(FText, FEnds);
        }
        FText = FIni.Compose(FEnds);
    }
    uint64_t Size() override { return FText.size(); }
    bool Write(TFileSink &Sink) override { return Sink.Put(FText); }

    const std::string &Text() const noexcept { return FText; }
    const std::vector<size_t> &Ends() const noexcept { return FEnds; }

private:
    TIniFile &FIni;
    std::string FText;
    std::vector<size_t> FEnds;
};

void TIniFile::UpdateFile() {
    TContent Content(*this);
    ForceDirectories(DirectoryOf(FFileName));
    FStamp = ReplaceWholeFile(FFileName, FStamp, Content);
    FPending.clear();
    Rebuild(Content.Text(), Content.Ends());
}
