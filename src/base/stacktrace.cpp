/*
 * Splits stack reporting into two steps: CaptureFrames stores bare return addresses, and
 * DescribeFrames later resolves each through the dynamic linker and the C++ demangler. The
 * addresses mean something only in the process that captured them, so both steps must run there.
 */
#include "stacktrace.h"

#include "bytes.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace Base {

namespace {

constexpr int MaxFrames = 64;

std::string Demangle(const char *Symbol) {
    int Status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. It fails for a
    // name that is not mangled, such as "main", which is then returned as it stands.
    std::unique_ptr<char, decltype(&std::free)> Plain(
        abi::__cxa_demangle(Symbol, nullptr, nullptr, &Status), &std::free);
    return Status == 0 && Plain ? std::string(Plain.get()) : std::string(Symbol);
}

std::string Hex(uintptr_t Value, int Width) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%0*llx", Width, static_cast<unsigned long long>(Value));
    return Buffer;
}

} // namespace

std::vector<void *> CaptureFrames(int Skip) {
    void *Buffer[MaxFrames];
    int Count = backtrace(Buffer, MaxFrames);
    // Entry 0 is CaptureFrames itself: with Skip 1 and 10 captured entries, entries 2 to 9 are
    // returned.
    int First = 1 + (Skip > 0 ? Skip : 0);
    if (First >= Count)
        return {};
    return std::vector<void *>(Buffer + First, Buffer + Count);
}

std::vector<std::string> DescribeFrames(const std::vector<void *> &Frames) {
    std::vector<std::string> Lines;
    Lines.reserve(Frames.size());
    for (void *Frame : Frames) {
        auto Address = reinterpret_cast<uintptr_t>(Frame);
        std::string Line = "$";
        Line.append(Hex(Address, 16));
        Dl_info Info{};
        // A return address points just behind the call; look up the call instruction itself.
        if (dladdr(reinterpret_cast<void *>(Address - 1), &Info) != 0) {
            if (Info.dli_sname) {
                Line.append("  ").append(Demangle(Info.dli_sname)).append("+0x");
                Line.append(Hex(Address - reinterpret_cast<uintptr_t>(Info.dli_saddr), 1));
            } else {
                // With no symbol to measure from, the offset counts from the module's load
                // address.
                Line.append("  ?? +0x").append(Hex(Address - reinterpret_cast<uintptr_t>(Info.dli_fbase), 1));
            }
            Line.append(" (").append(FileNameOf(Info.dli_fname ? Info.dli_fname : "")).append(")");
        }
        Lines.push_back(std::move(Line));
    }
    return Lines;
}

} // namespace Base
