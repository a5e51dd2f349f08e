// The save of a whole file taken step by step through the file layer (savefile.h), as TIniFile's
// UpdateFile takes it, with a content of the test's own making in place of the store's model; and
// the load's read of a file, for the bytes and the stamp that such a save is composed against.
#pragma once

#include "loadfile.h"
#include "savefile.h"

#include <optional>
#include <string>

// New content that is told of the file as it is now whenever the save finds it changed, as the
// store's model is.
class TTestContent : public Ini::TFileContent {
public:
    // The file is not the one the content was composed against: `Now` holds its bytes, or nothing
    // when it is gone.
    virtual void Rebase(const std::optional<Ini::TFileBytes> &Now) = 0;
};

// The bytes of the file that `Path` names, as the store's load reads them (ReadFileIfAny), and in
// `Stamp` what the file was; no file there raises the load's open error too.
Ini::TFileBytes ReadExisting(const std::string &Path, Ini::TFileStamp *Stamp = nullptr);

// Saves `Content` as the file named `Path`, composed against the file as `Composed` describes it;
// what the file is afterwards. Raises the store's errors.
Ini::TFileStamp SaveSteps(const std::string &Path, const Ini::TFileStamp &Composed, TTestContent &Content);
