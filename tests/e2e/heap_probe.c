// Preloaded into the program by the memory test of tests/e2e: reports, on request, how many bytes
// the program's heap holds in use. Resident memory cannot tell that: freed memory stays resident,
// so the resident size keeps the highest level the heap ever reached, however briefly.
//
// ROOMLAYOUT_HEAP_REPORT names a file. Each SIGUSR1 makes a thread of this library write
// "N BYTES\n" there: N counts the requests answered so far, BYTES is what malloc has handed out and
// not had back, in every arena and in the blocks it mapped on their own. The report is written under
// a temporary name and renamed, so that a reader never sees half of one. Without the variable the
// library does nothing.
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char ReportPath[4096];
static char TemporaryPath[4096 + 8];
static sigset_t Requests;

static void WriteReport(unsigned long Count) {
    struct mallinfo2 Heap = mallinfo2();
    FILE *File = fopen(TemporaryPath, "w");
    if (!File)
        return;
    int Written = fprintf(File, "%lu %zu\n", Count, Heap.uordblks + Heap.hblkhd);
    if (fclose(File) == 0 && Written > 0)
        rename(TemporaryPath, ReportPath);
}

static void *Answer(void *Unused) {
    (void)Unused;
    for (unsigned long Count = 1;; ++Count) {
        int Signal = 0;
        while (sigwait(&Requests, &Signal) != 0)
            ;
        WriteReport(Count);
    }
    return NULL;
}

__attribute__((constructor)) static void StartAnswering(void) {
    const char *Path = getenv("ROOMLAYOUT_HEAP_REPORT");
    if (!Path || !*Path || strlen(Path) >= sizeof ReportPath)
        return;
    strcpy(ReportPath, Path);
    snprintf(TemporaryPath, sizeof TemporaryPath, "%s.tmp", Path);
    // Blocked here, before main, in the thread that makes every later thread: only the thread
    // below takes the signal, and no other thread is ended by it.
    sigemptyset(&Requests);
    sigaddset(&Requests, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &Requests, NULL);
    pthread_t Thread;
    if (pthread_create(&Thread, NULL, Answer, NULL) == 0)
        pthread_detach(Thread);
}
