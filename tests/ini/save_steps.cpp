/*
 * Locks and replaces until a replace succeeds, rebasing the content whenever the lock reports a
 * changed file.
 */
#include "save_steps.h"

TFileStamp SaveSteps(const std::string &Path, const TFileStamp &Composed, TTestContent &Content) {
    TFileSave Save(Path, Composed);
    for (;;) {
        std::optional<TFileBytes> Now;
        if (Save.Lock(Now))
            Content.Rebase(Now);
        if (Save.Replace(Content))
            return Save.Written();
    }
}
