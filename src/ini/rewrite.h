// The rewrite's bookkeeping: the writes a store makes, applied to its model, and the reading back
// that each rewrite of the file implies.
//
// Every write rewrites the whole file from the model, and the model then becomes what the written
// lines read back as (see inimodel.h: a value is trimmed, an Ident split at "=", a section named
// like a comment turns into a comment). A write's rewrite composes the model with that write made
// and the writes before it read back; so the bookkeeping holds the model in that state, and reads
// a write's lines back once its rewrite is done, or, for writes collected into one rewrite, before
// the next write is made: the file then gets the very bytes that one rewrite per write would have
// left. Only the lines a write touched can read back otherwise, and only where they stand; they
// are read back alone, so that a write costs the lines it touched and not the whole file, unless a
// section named like a comment is in the model (its line reads back as something else, wherever
// it stands) or several writes are unread (after a rewrite that failed): then every line is read
// back.
//
// The writes made since the file was loaded or last written are kept until the file holds them:
// when the file turns out to have changed meanwhile, the model is loaded again from it and they
// are made again on it.
#pragma once

#include "filebytes.h"
#include "inimodel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ini {

struct TWrite {
    std::string Section, Ident, Value;
};

class TRewrite {
public:
    // The model of the loaded file; none: no file.
    explicit TRewrite(std::optional<TFileBytes> Loaded);

    const TIniModel &Model() const noexcept { return FModel; }

    // The value of the first entry named `Ident` in the first section named `Section`, if any.
    std::optional<std::string_view> Read(std::string_view Section, std::string_view Ident);

    // Makes a write on the model as its rewrite composes it: it replaces the value of the entry
    // (whose Ident stays as stored) or appends a new key, appending the section when there is none.
    // An empty Section or Ident changes nothing. Its lines are not read back yet.
    void Write(TWrite Write);
    // Reads back the lines of the writes that are not, as the rewrite of the last of them would: a
    // write collected into a later rewrite stands for a rewrite of its own.
    void ReadBackWrites();
    // The file is no longer the one the model was composed against: the model is loaded again from
    // `Now` (none: the file is gone), and the writes the file does not hold are made again on it,
    // each read back as its own rewrite would be.
    void Rebase(std::optional<TFileBytes> Now);
    // The file now holds the model's composed lines: they are read back, and no write is pending.
    void ReadBackSaved();

private:
    void Apply(const TWrite &Write);
    void ReadBack();
    void ReadBackLast();

    TIniModel FModel;
    std::vector<TWrite> FPending; // made since the file was loaded or last written
    // The writes applied since their lines were last read back; of the last one, the section it
    // added under a comment's name and the entry it wrote, whose lines may read back otherwise.
    uint32_t FUnread = 0;
    size_t FAddedSection = SIZE_MAX, FWrittenEntry = SIZE_MAX;
    // A section named like a comment is in the model: only reading every line back again brings
    // the model to rest.
    bool FCommentNamedSection = false;
};

} // namespace Ini
