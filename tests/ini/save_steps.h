// The save of a whole file taken step by step through the file layer (savefile.h), as TIniFile's
// UpdateFile takes it, with a content of the test's own making in place of the store's model.
#pragma once

#include "savefile.h"

#include <optional>
#include <string>

// New content that is told of the file as it is now whenever the save finds it changed, as the
// store's model is.
class TTestContent : public TFileContent {
public:
    // The file is not the one the content was composed against: `Now` holds its bytes, or nothing
    // when it is gone.
    virtual void Rebase(const std::optional<TFileBytes> &Now) = 0;
};

// Saves `Content` as the file named `Path`, composed against the file as `Composed` describes it;
// what the file is afterwards. Raises the store's errors.
TFileStamp SaveSteps(const std::string &Path, const TFileStamp &Composed, TTestContent &Content);
