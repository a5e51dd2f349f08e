// Loading a big file costs memory in proportion to its bytes, whatever their shape: the peak that
// a load adds stays within a small multiple of the file's size. Each load runs in a child whose
// peak is reset first, so that only the load counts.
#include "ini_test_support.h"
#include "inifile.h"
#include "peak_memory.h"
#include "stringlist.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <string_view>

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
    // Short lines: each is an entry or a section of its own.
    {"NamelessEqualsLines", [] { return "[R]\n" + Repeat("=\n"); }, 4},
    {"OneLetterLines", [] { return "[R]\n" + Repeat("a\n"); }, 4},
    {"OneLetterCrLines", [] { return "[R]\r" + Repeat("a\r"); }, 4},
    {"EmptyHeaders", [] { return Repeat("[]\n"); }, 4},
    {"NulBytes", [] { return "[R]\n" + std::string(Size, '\0'); }, 4},
    {"RecordOfCommas", [] { return "[Raeume]\nNamen=R\n[R]\nAnzahl=1\nClient1=PC" + Repeat(",") + "\n"; }, 4},
};

// Bytes the process itself may add around the store (allocator bookkeeping, stack, a page here and there).
constexpr double Slack = 2 << 20;

class LoadingMemory : public testing::TestWithParam<MemoryCase> {
protected:
    // The peak memory that `Work` adds in a child, on the case's file; -1 when it cannot be told.
    double PeakOf(const std::function<void(const std::string &Path)> &Work) {
        TTempDir Dir;
        const std::string Path = Dir / "screens.lay";
        const std::string Bytes = GetParam().Make();
        FileSize = Bytes.size();
        WriteBytes(Path, Bytes);
        const std::string Report = RunInChild([&]() -> std::string {
            ::malloc_trim(0); // memory freed before the fork must not serve the work unseen
            if (!ResetPeak())
                return "no reset";
            const long Before = StatusBytes("VmRSS");
            Work(Path);
            return std::to_string(StatusBytes("VmHWM") - Before);
        });
        if (Report == "no reset")
            return -1;
        EXPECT_TRUE(!Report.empty() && std::isdigit(static_cast<unsigned char>(Report.back()))) << Report;
        RecordProperty("AddedBytes", Report);
        return std::stod(Report);
    }
    size_t FileSize = 0;
};

TEST_P(LoadingMemory, StaysWithinASmallMultipleOfTheFile) {
    if (Sanitized)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the peak say nothing about the store";
    const double Added = PeakOf([](const std::string &Path) { TIniFile Ini(Path); });
    if (Added < 0)
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory (/proc/self/clear_refs)";
    EXPECT_LE(Added, GetParam().Factor * static_cast<double>(FileSize) + Slack)
        << "a load of " << FileSize << " bytes added " << Added << " bytes at its peak";
}

// A save after the load: the room's writes, collected, and one rewrite.
TEST_P(LoadingMemory, ASaveAfterTheLoadStaysWithinTheSameBound) {
    if (Sanitized)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the peak say nothing about the store";
    const double Added = PeakOf([](const std::string &Path) {
        TIniFile Ini(Path);
        Ini.SetCacheUpdates(true);
        Ini.WriteInteger("Raeume", "Anzahl", 1);
        Ini.WriteString("Raeume", "Namen", "R");
        Ini.WriteInteger("R", "Anzahl", 2);
        Ini.WriteString("R", "Client1", "PC,10,10");
        Ini.WriteString("R", "Client2", "PC,138,20");
        Ini.UpdateFile();
    });
    if (Added < 0)
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory (/proc/self/clear_refs)";
    EXPECT_LE(Added, GetParam().Factor * static_cast<double>(FileSize) + Slack)
        << "a load and save of " << FileSize << " bytes added " << Added << " bytes at its peak";
}

// Loading a room's record and splitting it, as loading a room does: a record of nothing but
// separators makes an item per byte.
TEST_P(LoadingMemory, SplittingTheFirstRecordStaysWithinTwiceTheBound) {
    if (Sanitized)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the peak say nothing about the store";
    const double Added = PeakOf([](const std::string &Path) {
        TIniFile Ini(Path);
        TStringList Items;
        Items.SetCommaText(Ini.ReadString("R", "Client1", ""));
    });
    if (Added < 0)
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory (/proc/self/clear_refs)";
    EXPECT_LE(Added, 2 * GetParam().Factor * static_cast<double>(FileSize) + Slack)
        << "a load and split of " << FileSize << " bytes added " << Added << " bytes at its peak";
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoadingMemory, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<MemoryCase> &Info) { return std::string(Info.param.Name); });

} // namespace
