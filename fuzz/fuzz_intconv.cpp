// Fuzzes the integer rule: the three readers agree with each other and with a second, deliberately
// plain reading of the rule kept here, and IntToStr's text reads back as the same value.
#include "exceptions.h"
#include "intconv.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

using U128 = unsigned __int128;

// Aborting instead of throwing means a failed check inside the try block below cannot be mistaken
// for an error raised by the reader under test.
[[noreturn]] void Fail(const char *What, std::string_view Text) {
    std::fprintf(stderr, "invariant broken: %s (text of %zu bytes)\n", What, Text.size());
    std::abort();
}

void Check(bool Holds, const char *What, std::string_view Text) {
    if (!Holds)
        Fail(What, Text);
}

// The rule once more, read step by step with 128-bit arithmetic instead of overflow bounds.
std::optional<int32_t> Reference(std::string_view Text) {
    if (Text.size() > 255)
        return std::nullopt;
    std::string_view Rest = Text;
    while (!Rest.empty() && (Rest.front() == ' ' || Rest.front() == '\t'))
        Rest.remove_prefix(1);
    bool Negative = false;
    // At most one sign is taken, and it comes before the base prefix: "-$10" is -16, while "$-10"
    // fails because "-" is no digit.
    if (!Rest.empty() && (Rest.front() == '-' || Rest.front() == '+')) {
        Negative = Rest.front() == '-';
        Rest.remove_prefix(1);
    }
    unsigned Base = 10;
    if (Rest.starts_with("0x") || Rest.starts_with("0X")) {
        Base = 16;
        Rest.remove_prefix(2);
    } else if (!Rest.empty()) {
        // The position of a prefix character picks its base, so both tables must stay in step: "%"
        // is at 3 and gives 2.
        const std::string_view Prefixes = "$xX%&";
        const unsigned Bases[] = {16, 16, 16, 2, 8};
        if (const size_t Found = Prefixes.find(Rest.front()); Found != std::string_view::npos) {
            Base = Bases[Found];
            Rest.remove_prefix(1);
        }
    }
    if (const size_t Nul = Rest.find('\0'); Nul != std::string_view::npos)
        Rest = Rest.substr(0, Nul);
    // A sign or prefix with no digits behind it, such as "-" or "0x", is no number.
    if (Rest.empty())
        return std::nullopt;
    U128 Number = 0;
    for (const char Byte : Rest) {
        unsigned Digit;
        if (Byte >= '0' && Byte <= '9')
            Digit = static_cast<unsigned>(Byte - '0');
        else if (Byte >= 'a' && Byte <= 'f')
            Digit = static_cast<unsigned>(Byte - 'a' + 10);
        else if (Byte >= 'A' && Byte <= 'F')
            Digit = static_cast<unsigned>(Byte - 'A' + 10);
        else
            return std::nullopt;
        if (Digit >= Base)
            return std::nullopt;
        // Number is below 2^65 here, so taking in one more digit stays below 2^69 and cannot wrap.
        Number = Number * Base + Digit;
        if (Number >> 65) // far past every limit; stops the number from growing without end
            return std::nullopt;
    }
    // Decimal texts must fit a signed 64-bit value, so -2^63 passes and +2^63 does not; the other
    // bases may fill all 64 bits, whatever the sign.
    const U128 Limit = Base != 10 ? (U128{1} << 64) - 1 : (U128{1} << 63) - (Negative ? 0 : 1);
    if (Number > Limit)
        return std::nullopt;
    // Only the low 32 bits count: "4294967295" gives -1 and "4294967296" gives 0. Negating them
    // unsigned keeps 0x80000000, the pattern of INT32_MIN, free of signed overflow.
    auto Low = static_cast<uint32_t>(static_cast<uint64_t>(Number));
    if (Negative)
        Low = 0u - Low;
    return static_cast<int32_t>(Low);
}

void CheckIntToStr(int32_t Value, std::string_view Origin) {
    const std::string Text = IntToStr(Value);
    Check(!Text.empty() && Text.size() <= 11, "IntToStr gives 1 to 11 bytes", Origin);
    Check(Text.find_first_not_of("-0123456789") == std::string::npos, "IntToStr writes plain decimal", Origin);
    Check((Text.front() == '-') == (Value < 0), "IntToStr puts \"-\" before negative values only", Origin);
    // The first 0 may not stand where the digits begin, index 1 after a "-" and index 0 otherwise:
    // "-105" has it at 2 and passes.
    Check(Text == "0" || Text.find_first_of('0') != (Value < 0 ? 1u : 0u), "IntToStr writes no leading zero",
          Origin);
    // Before "::" name lookup passes over the local variable Text and finds the scope Text.
    Check(Text::ParseInteger(Text) == Value, "IntToStr reads back as the same value", Origin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char *>(Data), Size);
    const std::optional<int32_t> Parsed = Text::ParseInteger(Text);

    Check(Parsed == Reference(Text), "ParseInteger agrees with the plain reading of the rule", Text);
    if (Size > 255)
        Check(!Parsed, "texts over 255 bytes are rejected", Text);

    // A parsed value can equal at most one of these, so the others expose a default returned in
    // its place.
    for (const int32_t Default : {0, -1, INT32_MIN, INT32_MAX, 777})
        Check(StrToIntDef(Text, Default) == Parsed.value_or(Default), "StrToIntDef agrees with ParseInteger", Text);

    bool Raised = false;
    try {
        const int32_t Value = StrToInt(Text);
        Check(Parsed && Value == *Parsed, "StrToInt returns ParseInteger's value", Text);
    } catch (const EConvertError &E) {
        Raised = true;
        Check(E.Message() == "\"" + std::string(Text) + "\" is an invalid integer",
              "StrToInt's message quotes the text", Text);
    }
    Check(Raised == !Parsed, "StrToInt raises exactly when ParseInteger gives nothing", Text);

    // Blanks in front change nothing while the text stays within the length limit.
    if (Size < 255)
        Check(Text::ParseInteger(" " + std::string(Text)) == Parsed, "a leading blank changes nothing", Text);

    if (Parsed)
        CheckIntToStr(*Parsed, Text);
    if (Size >= 4) {
        uint32_t Bits;
        // Raw bytes reach values across the whole int32_t range; memcpy is used because Data need
        // not be aligned.
        __builtin_memcpy(&Bits, Data, 4);
        CheckIntToStr(static_cast<int32_t>(Bits), Text);
    }
    return 0;
}
