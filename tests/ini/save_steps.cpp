/*
 * Repeats lock and replace until a replace succeeds, then returns the written stamp; whenever the
 * lock reports a changed file, the content is rebased on it before the next replace.
 */
#include "save_steps.h"

#include <utility>

using namespace Ini;

TFileBytes ReadExisting(const std::string &Path, TFileStamp *Stamp) {
    std::optional<TFileBytes> Bytes = ReadFileIfAny(Path, Stamp);
    if (!Bytes)
        RaiseOpenError(Path);
    return std::move(*Bytes);
}

TFileStamp SaveSteps(const std::string &Path, const TFileStamp &Composed, TTestContent &Content) {
    TFileSave Save(Path, Composed);
    for (;;) {
        std::optional<TFileBytes> Now;
        if (Save.Lock(Now))
            Content.Rebase(Now);
        if (Save.Replace(Content))
            return Save.WrittenStamp();
    }
}
