#include "lookup.h"

namespace {

// More entries than this: searched line by line (see lookup.h).
constexpr size_t MaxIndexedEntries = size_t{1} << 16;

// No more entries than this: searched line by line too.
constexpr size_t FewEntries = 8;

// FNV-1a of the name's bytes, "a".."z" taken as "A".."Z".
uint32_t NameHash(std::string_view Name) noexcept {
    uint32_t Hash = 2166136261u;
    for (const char Byte : Name) {
        Hash ^= static_cast<unsigned char>(FoldCase(Byte));
        Hash *= 16777619u;
    }
    return Hash;
}

} // namespace

size_t TLookup::FindSection(const TIniModel &Model, std::string_view Name) {
    if (FFoundSection != SIZE_MAX && SameName(Name, FFoundName))
        return FFoundSection;
    const size_t Section = Model.FindSection(Name);
    if (Section != SIZE_MAX) {
        FFoundSection = Section;
        FFoundName.assign(Name);
    }
    return Section;
}

size_t TLookup::FindKey(const TIniModel &Model, size_t Section, std::string_view Ident, TIniModel::TName *Stored) {
    if (!Findable(Ident))
        return SIZE_MAX;
    const uint32_t First = Model.First(Section);
    if (FSection != Section && Model.End(Section) - First > FewEntries)
        Build(Model, Section);
    if (FSection != Section)
        return Model.FindKey(Section, Ident, Stored);
    const TSlot &Slot = FSlots[Probe(Model, NameHash(Ident), Ident)];
    if (Slot.Entry == 0)
        return SIZE_MAX;
    if (Stored)
        *Stored = Slot.Name;
    return First + Slot.Entry - 1;
}

// The index counts places from its section's first entry: a key added to a section before it moves
// none of them. One added to its own section goes in, or the index is made anew when it has no room.
void TLookup::Added(const TIniModel &Model, size_t Section, uint32_t Entry) {
    if (FSection != Section)
        return;
    if (2 * (FKeys + 1) > FSlots.size())
        Build(Model, Section);
    else
        Insert(Model, Entry - Model.First(Section), Model.KeyName(Entry));
}

// Indexes the keys of `Section` in the order of its entries, in twice as many slots as it has
// entries or more; a section too large for an index is left without one.
void TLookup::Build(const TIniModel &Model, size_t Section) {
    FSection = SIZE_MAX;
    FKeys = 0;
    const uint32_t First = Model.First(Section), End = Model.End(Section);
    if (End - First > MaxIndexedEntries)
        return;
    size_t Slots = 16;
    while (Slots < 2 * (size_t{End - First} + 1))
        Slots *= 2;
    FSlots.assign(Slots, TSlot{0, 0, {}});
    FSection = Section;
    for (uint32_t Entry = First; Entry < End; ++Entry)
        Insert(Model, Entry - First, Model.KeyName(Entry));
}

// Adds the key at `Entry` among the indexed section's entries, unless it is no key or an entry
// before it has its name.
void TLookup::Insert(const TIniModel &Model, uint32_t Entry, TIniModel::TName Name) {
    if (Name.Length == 0)
        return;
    const std::string_view Ident = Model.Text(Name);
    const uint32_t Hash = NameHash(Ident);
    TSlot &Slot = FSlots[Probe(Model, Hash, Ident)];
    if (Slot.Entry != 0)
        return;
    Slot = {Hash, Entry + 1, Name};
    ++FKeys;
}

// The slot of the key named `Ident` (of hash `Hash`), else the free slot where it would go.
size_t TLookup::Probe(const TIniModel &Model, uint32_t Hash, std::string_view Ident) const noexcept {
    const size_t Mask = FSlots.size() - 1;
    for (size_t At = Hash & Mask;; At = (At + 1) & Mask) {
        const TSlot &Slot = FSlots[At];
        if (Slot.Entry == 0)
            return At;
        if (Slot.Hash != Hash || Slot.Name.Length != Ident.size())
            continue;
        if (SameName(Model.Text(Slot.Name), Ident))
            return At;
    }
}
