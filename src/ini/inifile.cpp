// The store: reads answered from the model, writes made through the rewrite's bookkeeping, and
// the save that UpdateFile takes step by step through the file layer.
#include "inifile.h"

#include "filestamp.h"
#include "intconv.h"
#include "loadfile.h"
#include "rewrite.h"
#include "savefile.h"

#include <optional>
#include <utility>

// The store's classes are global; what they are built of is the library's own, in Ini.
using namespace Ini;

struct TIniFile::TState {
    explicit TState(std::optional<TFileBytes> Loaded) : Rewrite(std::move(Loaded)) {}

    TRewrite Rewrite;
    TFileStamp Stamp; // the file as it was loaded or last written
};

namespace {

// The model's lines as the save writes them, composed as the file layer takes them.
class TComposed final : public TFileContent {
public:
    explicit TComposed(const TIniModel &Model) : FModel(Model) {}

    uint64_t Bound() const noexcept override { return FModel.Bound(); }
    bool Write(TFileSink &Sink) const override {
        bool Written = true;
        FModel.Compose(
            true, [&](std::string_view Piece) { Written = Written && Sink.Put(Piece); },
            [&] { Written = Written && Sink.Put("\n"); });
        return Written;
    }

private:
    const TIniModel &FModel;
};

} // namespace

TIniFileKey *TIniFileKeyList::KeyByName(const std::string &Name) {
    const size_t Found = FirstNamed(size(), Name, [&](size_t Index) { return std::string_view((*this)[Index].Ident); });
    return Found == SIZE_MAX ? nullptr : &(*this)[Found];
}

TIniFileSection *TIniFileSectionList::SectionByName(const std::string &Name) {
    const size_t Found = FirstNamed(size(), Name, [&](size_t Index) { return std::string_view((*this)[Index].Name); });
    return Found == SIZE_MAX ? nullptr : &(*this)[Found];
}

TCustomIniFile::TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

int32_t TCustomIniFile::ReadInteger(const std::string &Section, const std::string &Ident, int32_t Default) {
    return StrToIntDef(ReadString(Section, Ident, std::string()), Default);
}

void TCustomIniFile::WriteInteger(const std::string &Section, const std::string &Ident, int32_t Value) {
    WriteString(Section, Ident, IntToStr(Value));
}

TIniFile::TIniFile(std::string FileName) : TCustomIniFile(std::move(FileName)) {
    TFileStamp Stamp;
    std::optional<TFileBytes> Bytes = ReadFileIfAny(FFileName, &Stamp);
    FState = std::make_unique<TState>(std::move(Bytes));
    FState->Stamp = Stamp;
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) {
    const std::optional<std::string_view> Value = FState->Rewrite.Read(Section, Ident);
    return Value ? std::string(*Value) : Default;
}

void TIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) {
    // A cached write stands for a rewrite of its own: the one before it is read back first.
    if (FCacheUpdates)
        FState->Rewrite.ReadBackWrites();
    FState->Rewrite.Write({Section, Ident, Value});
    if (!FCacheUpdates)
        UpdateFile();
}

// The save's steps, one after the other: the lock on the file as it is now, the writes made on it
// again when it changed, the content put in place; again from the lock when the file changed
// meanwhile.
void TIniFile::UpdateFile() {
    ForceDirectories(DirectoryOf(FFileName));
    TRewrite &Rewrite = FState->Rewrite;
    TFileSave Save(FFileName, FState->Stamp);
    const TComposed Content(Rewrite.Model());
    for (;;) {
        std::optional<TFileBytes> Now;
        if (Save.Lock(Now))
            Rewrite.Rebase(std::move(Now));
        if (Save.Replace(Content))
            break;
    }
    FState->Stamp = Save.WrittenStamp();
    Rewrite.ReadBackSaved();
}

TIniFileSectionList TIniFile::Sections() const {
    const TIniModel &Model = FState->Rewrite.Model();
    TIniFileSectionList Result;
    for (size_t Index = 0; Index < Model.SectionCount(); ++Index) {
        TIniFileSection &Section = Result.emplace_back();
        Section.Name = Model.SectionName(Index);
        for (uint32_t Entry = Model.First(Index); Entry < Model.End(Index); ++Entry) {
            const TEntryText Text = Model.Entry(Entry);
            Section.KeyList.push_back({std::string(Text.Ident), std::string(Text.Value)});
        }
    }
    return Result;
}

size_t TIniFile::SectionCount() const noexcept { return FState->Rewrite.Model().SectionCount(); }
