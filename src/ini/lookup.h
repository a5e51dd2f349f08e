// Finding the sections and keys that the writes of a save name, quicker than the model's search of
// every line (TIniModel::FindSection and FindKey), with the same answers: a save writes all the keys
// of a room into one section, one after the other.
//
// The section found last is remembered with its name, so that the next write into it finds it at
// once instead of reading the names of the sections before it. The keys of one section, the last
// one searched, are indexed: the first entry of each name, found by a hash of the name with its
// letters folded; read line by line, the 43 writes of a 40-tile room's save read some 900 lines. A
// section of a few entries is searched line by line instead (reading its few names costs less than
// indexing them), and so is a section of more entries than 65,536: its index would take more than
// 4 MiB, and a hostile file of one section may hold millions of one-byte keys.
//
// The index keeps where each name stands in the model (the text of a line stays where it is until
// the model is loaded or read back anew). Both stay true while the model changes only by sections
// appended, values replaced, which keep their names, and keys appended to the end of a section
// (Added); any other change of the model must Drop them.
#pragma once

#include "inimodel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TLookup {
public:
    // The first section named `Name`, as TIniModel::FindSection finds it.
    size_t FindSection(const TIniModel &Model, std::string_view Name);
    // The first entry of `Section` named `Ident`, as TIniModel::FindKey finds it; the section is
    // indexed first when it is not yet.
    size_t FindKey(const TIniModel &Model, size_t Section, std::string_view Ident, TIniModel::TName *Stored = nullptr);
    // The key at `Entry` was just appended to `Section`.
    void Added(const TIniModel &Model, size_t Section, uint32_t Entry);
    void Drop() noexcept { FSection = FFoundSection = SIZE_MAX; }

private:
    // A free slot has Entry 0; else Entry is one more than the key's place among its section's
    // entries, and Name where its name stands.
    struct TSlot {
        uint32_t Hash;
        uint32_t Entry;
        TIniModel::TName Name;
    };
    void Build(const TIniModel &Model, size_t Section);
    void Insert(const TIniModel &Model, uint32_t Entry, TIniModel::TName Name);
    size_t Probe(const TIniModel &Model, uint32_t Hash, std::string_view Ident) const noexcept;

    size_t FFoundSection = SIZE_MAX; // the section found last, if any,
    std::string FFoundName;          // and its name
    size_t FSection = SIZE_MAX;      // the section indexed, if any
    std::vector<TSlot> FSlots;       // a power of two of slots, at most half of them taken
    size_t FKeys = 0;
};
