/* Loaded with LD_PRELOAD, makes file system calls of the process fail or misbehave as on file systems
 * that lack a feature, or as when another process acts at the worst moment. Each fault is switched on
 * by an environment variable, read at every call, so that a test sets it just around the call it
 * means; with none set, every call goes to the kernel unchanged.
 *
 *   ROOMLAYOUT_FLOCK_ERRNO=ENOLCK|EINVAL  every flock fails with that error (no locks there)
 *   ROOMLAYOUT_NO_RENAMEAT2=1             renameat2 fails with EINVAL (no RENAME_NOREPLACE there)
 *   ROOMLAYOUT_RENAME_FIRST=PATH          with the above: just before failing, PATH is renamed to the
 *                                         name asked for, once (another writer's file appears there)
 *   ROOMLAYOUT_NO_LINK=1                  linkat fails with EPERM (no hard links there)
 *   ROOMLAYOUT_NO_RESERVE=1               fallocate fails with EOPNOTSUPP (no reservation of space there)
 *   ROOMLAYOUT_NO_FTRUNCATE=1             ftruncate fails with EPERM (no change of length there, as on
 *                                         FAT through FUSE)
 *   ROOMLAYOUT_PWRITE_STUCK=1             pwrite returns 0: a write that makes no progress
 *   ROOMLAYOUT_FAIL_CLOSE=SUFFIX          close of a file whose path ends in SUFFIX closes it, then
 *                                         reports EIO (a write-back error reported at close)
 *   ROOMLAYOUT_GROW_ON_READ=SUFFIX        each pread of a file whose path ends in SUFFIX first appends
 *                                         64 KiB of "g=1" lines to it (100 times at most): a writer
 *                                         appending while the file is read
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int PathEndsWith(int fd, const char *suffix) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    const size_t wanted = strlen(suffix);
    return (size_t)length >= wanted && strcmp(path + length - wanted, suffix) == 0;
}

int flock(int fd, int operation) {
    const char *error = getenv("ROOMLAYOUT_FLOCK_ERRNO");
    if (error && *error) {
        errno = strcmp(error, "EINVAL") == 0 ? EINVAL : ENOLCK;
        return -1;
    }
    return (int)syscall(SYS_flock, fd, operation);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags) {
    if (!getenv("ROOMLAYOUT_NO_RENAMEAT2"))
        return (int)syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags);
    const char *first = getenv("ROOMLAYOUT_RENAME_FIRST");
    if (first && *first) {
        char *path = strdup(first);
        unsetenv("ROOMLAYOUT_RENAME_FIRST");
        if (path && syscall(SYS_renameat2, AT_FDCWD, path, newdirfd, newpath, 0) < 0)
            abort(); /* the test's set-up is wrong: stop loudly rather than test nothing */
        free(path);
    }
    errno = EINVAL;
    return -1;
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
    if (getenv("ROOMLAYOUT_NO_LINK")) {
        errno = EPERM;
        return -1;
    }
    return (int)syscall(SYS_linkat, olddirfd, oldpath, newdirfd, newpath, flags);
}

int fallocate(int fd, int mode, off_t offset, off_t len) {
    if (getenv("ROOMLAYOUT_NO_RESERVE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return (int)syscall(SYS_fallocate, fd, mode, offset, len);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t len) { return fallocate(fd, mode, offset, len); }

int ftruncate(int fd, off_t length) {
    if (getenv("ROOMLAYOUT_NO_FTRUNCATE")) {
        errno = EPERM;
        return -1;
    }
    return (int)syscall(SYS_ftruncate, fd, length);
}

int ftruncate64(int fd, off64_t length) { return ftruncate(fd, length); }

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) {
    if (getenv("ROOMLAYOUT_PWRITE_STUCK"))
        return 0;
    return syscall(SYS_pwrite64, fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off64_t offset) { return pwrite(fd, buf, count, offset); }

int close(int fd) {
    const char *suffix = getenv("ROOMLAYOUT_FAIL_CLOSE");
    const int failing = suffix && *suffix && PathEndsWith(fd, suffix);
    const int result = (int)syscall(SYS_close, fd);
    if (result == 0 && failing) {
        errno = EIO;
        return -1;
    }
    return result;
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset) {
    static int grown = 0;
    const char *suffix = getenv("ROOMLAYOUT_GROW_ON_READ");
    if (suffix && *suffix && grown < 100 && PathEndsWith(fd, suffix)) {
        static char lines[65536];
        for (size_t at = 0; at < sizeof lines; at += 4)
            memcpy(lines + at, "g=1\n", 4);
        /* The reader's descriptor may be read-only: the file is opened again to append. */
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const int appender = (int)syscall(SYS_openat, AT_FDCWD, link, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (appender >= 0) {
            if (syscall(SYS_write, appender, lines, sizeof lines) == (ssize_t)sizeof lines)
                ++grown;
            syscall(SYS_close, appender);
        }
    }
    return syscall(SYS_pread64, fd, buf, count, offset);
}

ssize_t pread64(int fd, void *buf, size_t count, off64_t offset) { return pread(fd, buf, count, offset); }
