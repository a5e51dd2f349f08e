// Loading a big file costs memory in proportion to its bytes, whatever their shape: the peak that
// a load adds stays within a small multiple of the file's size. Each load runs in a child whose
// peak is reset first, so that only the load counts.
#include "ini_test_support.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
long StatusBytes(const std::string &Field) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.starts_with(Field + ":"))
            return std::stol(Line.substr(Field.size() + 1)) * 1024;
    return -1;
}

// Resets the peak to the present size; false where the kernel does not let us.
bool ResetPeak() {
    const int Fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    const bool Done = ::write(Fd, "5", 1) == 1;
    ::close(Fd);
    return Done;
}

constexpr size_t Size = 16 << 20;

struct MemoryCase {
    const char *Name;
    std::string (*Make)();
    double Factor; // the peak a load adds, at most, in multiples of the file's size
};

void PrintTo(const MemoryCase &C, std::ostream *Out) { *Out << C.Name; }

std::string Repeat(std::string_view Unit) {
    std::string Bytes;
    Bytes.reserve(Size + Unit.size());
    while (Bytes.size() < Size)
        Bytes += Unit;
    return Bytes;
}

const MemoryCase Cases[] = {
    {"LineEndsOnly", [] { return Repeat("\n"); }, 2},
    {"CrLfOnly", [] { return Repeat("\r\n"); }, 2},
    {"BlankLinesInASection", [] { return "[R]\n" + Repeat(" \t\r"); }, 2},
    {"RandomBytes", [] {
         std::mt19937_64 Random(7);
         std::string Bytes(Size, '\0');
         for (char &Byte : Bytes)
             Byte = static_cast<char>(Random());
         return Bytes;
     }, 4},
    {"OneLongLine", [] { return "[Raeume]\nNamen=R\n[R]\nAnzahl=1\nClient1=PC,1," + std::string(Size, '9') + "\n"; }, 3},
    {"RecordsOfOneRoom", [] {
         std::string Bytes = "[Raeume]\nNamen=R\n[R]\nAnzahl=40\n";
         for (int N = 1; Bytes.size() < Size; ++N)
             Bytes += "Client" + std::to_string(N) + "=PC," + std::to_string(N % 700) + "," + std::to_string(N % 500) + "\n";
         return Bytes;
     }, 8},
};

class LoadingMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(LoadingMemory, StaysWithinASmallMultipleOfTheFile) {
    if (Sanitized)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the peak say nothing about the store";
    TTempDir Dir;
    const std::string Path = Dir / "screens.lay";
    const std::string Bytes = GetParam().Make();
    WriteBytes(Path, Bytes);
    const std::string Report = RunInChild([&]() -> std::string {
        ::malloc_trim(0); // memory freed before the fork must not serve the load unseen
        if (!ResetPeak())
            return "no reset";
        const long Before = StatusBytes("VmRSS");
        TIniFile Ini(Path);
        return std::to_string(StatusBytes("VmHWM") - Before);
    });
    if (Report == "no reset")
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory (/proc/self/clear_refs)";
    ASSERT_TRUE(!Report.empty() && std::isdigit(static_cast<unsigned char>(Report.back()))) << Report;
    const double Added = std::stod(Report);
    RecordProperty("AddedBytes", Report);
    EXPECT_LE(Added, GetParam().Factor * static_cast<double>(Bytes.size()))
        << "a load of " << Bytes.size() << " bytes added " << Added << " bytes at its peak";
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoadingMemory, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<MemoryCase> &Info) { return std::string(Info.param.Name); });

} // namespace
