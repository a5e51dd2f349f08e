/* Loaded with LD_PRELOAD, plays another process that swaps a file for a symbolic link at the worst
 * moment: when ROOMLAYOUT_SWAP_FROM and ROOMLAYOUT_SWAP_TO are set, the first open (other than a
 * path-only one) of a name whose last part is that of ROOMLAYOUT_SWAP_TO first renames
 * ROOMLAYOUT_SWAP_FROM over ROOMLAYOUT_SWAP_TO. Does nothing else. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Swapped;

static const char *LastPart(const char *Path) {
    const char *Slash = strrchr(Path, '/');
    return Slash ? Slash + 1 : Path;
}

static void SwapBefore(const char *Path, int Flags) {
    const char *From = getenv("ROOMLAYOUT_SWAP_FROM"), *To = getenv("ROOMLAYOUT_SWAP_TO");
    if (Swapped || !From || !To || (Flags & O_PATH) || strcmp(LastPart(Path), LastPart(To)) != 0)
        return;
    Swapped = 1;
    if (rename(From, To) < 0)
        perror("swap_on_open: rename");
}

typedef int (*TOpenAt)(int, const char *, int, ...);

static int Forward(const char *Symbol, int Dir, const char *Path, int Flags, mode_t Mode) {
    TOpenAt Real = (TOpenAt)dlsym(RTLD_NEXT, Symbol);
    SwapBefore(Path, Flags);
    return Real(Dir, Path, Flags, Mode);
}

int openat(int Dir, const char *Path, int Flags, ...) {
    mode_t Mode = 0;
    if (Flags & (O_CREAT | O_TMPFILE)) {
        va_list Args;
        va_start(Args, Flags);
        Mode = va_arg(Args, mode_t);
        va_end(Args);
    }
    return Forward("openat", Dir, Path, Flags, Mode);
}

int openat64(int Dir, const char *Path, int Flags, ...) {
    mode_t Mode = 0;
    if (Flags & (O_CREAT | O_TMPFILE)) {
        va_list Args;
        va_start(Args, Flags);
        Mode = va_arg(Args, mode_t);
        va_end(Args);
    }
    return Forward("openat64", Dir, Path, Flags, Mode);
}
