#include "rewrite.h"

#include <utility>

namespace Ini {

TRewrite::TRewrite(std::optional<TFileBytes> Loaded) {
    if (Loaded)
        FCommentNamedSection = FModel.Load(std::move(*Loaded));
}

std::optional<std::string_view> TRewrite::Read(std::string_view Section, std::string_view Ident) {
    const size_t Found = FModel.FindSection(Section);
    if (Found == SIZE_MAX)
        return std::nullopt;
    const size_t Key = FModel.FindKey(Found, Ident);
    if (Key == SIZE_MAX)
        return std::nullopt;
    return FModel.Entry(static_cast<uint32_t>(Key)).Value;
}

void TRewrite::Write(TWrite Write) {
    FPending.push_back(std::move(Write));
    Apply(FPending.back());
}

// The model takes the write as such: a new section or key gets the line the rewrite composes for
// it, and a replaced value gives its entry the line of its Ident and the new value. How those lines
// read back is left to ReadBack, after the rewrite.
void TRewrite::Apply(const TWrite &Write) {
    ++FUnread;
    FAddedSection = FWrittenEntry = SIZE_MAX;
    if (Write.Section.empty() || Write.Ident.empty())
        return;
    size_t Section = FModel.FindSection(Write.Section);
    if (Section == SIZE_MAX) {
        Section = FModel.AddSection(Write.Section);
        if (IsComment(Write.Section))
            FAddedSection = Section;
    }
    if (const size_t Key = FModel.FindKey(Section, Write.Ident); Key != SIZE_MAX) {
        FModel.SetValue(static_cast<uint32_t>(Key), Write.Value);
        FWrittenEntry = Key;
    } else {
        FWrittenEntry = FModel.AddKey(Section, Write.Ident, Write.Value);
    }
}

void TRewrite::ReadBackWrites() {
    if (FUnread > 0)
        ReadBack();
}

void TRewrite::ReadBack() {
    if (FCommentNamedSection || FUnread > 1)
        FCommentNamedSection = FModel.ReadBackAll();
    else if (FUnread == 1)
        ReadBackLast();
    FUnread = 0;
    FAddedSection = FWrittenEntry = SIZE_MAX;
}

// The lines of the last write, where they stand.
void TRewrite::ReadBackLast() {
    if (FAddedSection != SIZE_MAX) {
        const size_t Entry = FModel.ReadBackCommentSection(FAddedSection);
        if (Entry != SIZE_MAX && FWrittenEntry != SIZE_MAX && FWrittenEntry >= Entry)
            ++FWrittenEntry;
    }
    if (FWrittenEntry == SIZE_MAX)
        return;
    if (FModel.ReadBackEntry(static_cast<uint32_t>(FWrittenEntry)))
        FCommentNamedSection = true;
}

void TRewrite::Rebase(std::optional<TFileBytes> Now) {
    FModel.BOM.clear();
    FUnread = 0;
    FAddedSection = FWrittenEntry = SIZE_MAX;
    FCommentNamedSection = FModel.Load(Now ? std::move(*Now) : TFileBytes{});
    for (const TWrite &Write : FPending) {
        ReadBackWrites();
        Apply(Write);
    }
}

void TRewrite::ReadBackSaved() {
    FPending.clear();
    ReadBack();
}

} // namespace Ini
