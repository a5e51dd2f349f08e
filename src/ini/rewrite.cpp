#include "rewrite.h"

#include <utility>

TRewrite::TRewrite(std::optional<TFileBytes> Loaded) {
    if (Loaded)
        FUnsettled = FModel.Load(std::move(*Loaded));
}

std::optional<std::string_view> TRewrite::Read(std::string_view Section, std::string_view Ident) {
    const size_t Found = FLookup.FindSection(FModel, Section);
    if (Found == SIZE_MAX)
        return std::nullopt;
    const size_t Key = FLookup.FindKey(FModel, Found, Ident);
    if (Key == SIZE_MAX)
        return std::nullopt;
    return FModel.Entry(static_cast<uint32_t>(Key)).Value;
}

void TRewrite::Write(TWrite Write) {
    // Room for the writes of a room's save (43 for 40 tiles), made at the first: a list that grows
    // moves every write it holds each time.
    if (FPending.empty())
        FPending.reserve(64);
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
    size_t Section = FLookup.FindSection(FModel, Write.Section);
    if (Section == SIZE_MAX) {
        Section = FModel.AddSection(Write.Section);
        if (IsComment(Write.Section))
            FAddedSection = Section;
    }
    TIniModel::TName Stored;
    if (const size_t Key = FLookup.FindKey(FModel, Section, Write.Ident, &Stored); Key != SIZE_MAX) {
        // The key keeps its name, which has no "=" and no blank at its ends: the index stays.
        FModel.SetValue(static_cast<uint32_t>(Key), Stored, Write.Value);
        FWrittenEntry = Key;
    } else {
        const uint32_t Entry = FModel.AddKey(Section, Write.Ident, Write.Value);
        FLookup.Added(FModel, Section, Entry);
        FWrittenEntry = Entry;
    }
}

void TRewrite::ReadBackWrites() {
    if (FUnread > 0)
        ReadBack();
}

void TRewrite::ReadBack() {
    if (FUnsettled || FUnread > 1) {
        FUnsettled = FModel.ReadBackAll();
        FLookup.Drop();
    } else if (FUnread == 1) {
        ReadBackLast();
    }
    FUnread = 0;
    FAddedSection = FWrittenEntry = SIZE_MAX;
}

// The lines of the last write, where they stand.
void TRewrite::ReadBackLast() {
    if (FAddedSection != SIZE_MAX) {
        FLookup.Drop();
        const size_t Entry = FModel.ReadBackCommentSection(FAddedSection);
        if (Entry != SIZE_MAX && FWrittenEntry != SIZE_MAX && FWrittenEntry >= Entry)
            ++FWrittenEntry;
    }
    if (FWrittenEntry == SIZE_MAX)
        return;
    switch (FModel.ReadBackEntry(static_cast<uint32_t>(FWrittenEntry))) {
    case TIniModel::TReadBack::Entry:
        break; // the line keeps its name (the entry reads it trimmed either way): the index stays
    case TIniModel::TReadBack::SectionNamedLikeAComment:
        FUnsettled = true;
        FLookup.Drop();
        break;
    case TIniModel::TReadBack::Section:
        FLookup.Drop();
        break;
    }
}

void TRewrite::Rebase(std::optional<TFileBytes> Now) {
    FModel.BOM.clear();
    FUnread = 0;
    FAddedSection = FWrittenEntry = SIZE_MAX;
    FUnsettled = FModel.Load(Now ? std::move(*Now) : TFileBytes{});
    FLookup.Drop();
    for (const TWrite &Write : FPending) {
        ReadBackWrites();
        Apply(Write);
    }
}

void TRewrite::Written() {
    FPending.clear();
    ReadBack();
}
