// How a fuzz target reports a broken invariant: it names it on standard error and aborts, which
// libFuzzer takes as a finding and keeps the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Fail(const char *What) {
    std::fprintf(stderr, "invariant broken: %s\n", What);
    std::abort();
}

inline void Check(bool Holds, const char *What) {
    if (!Holds)
        Fail(What);
}
