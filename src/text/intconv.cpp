/*
 * Turns text into 32-bit integers and back. StrToInt and StrToIntDef both rely on ParseInteger,
 * which scans the text once from left to right and reports a rejection as an empty optional; the
 * former turns that into an exception, the latter into the caller's default.
 */
#include "intconv.h"

#include "exceptions.h"

#include <charconv>
#include <limits>

namespace Text {

namespace {

constexpr size_t MaxLength = 255;

int DigitValue(char Byte) {
    if (Byte >= '0' && Byte <= '9')
        return Byte - '0';
    if (Byte >= 'a' && Byte <= 'f')
        return Byte - 'a' + 10;
    if (Byte >= 'A' && Byte <= 'F')
        return Byte - 'A' + 10;
    // Above every base, so the one test against Base rejects foreign characters as well as digits
    // too large for it.
    return 99;
}

} // namespace

std::optional<int32_t> ParseInteger(std::string_view Text) noexcept {
    if (Text.size() > MaxLength)
        return std::nullopt;
    size_t At = 0;
    const size_t End = Text.size();
    while (At < End && (Text[At] == ' ' || Text[At] == '\t'))
        ++At;

    bool Negative = false;
    if (At < End && (Text[At] == '+' || Text[At] == '-'))
        Negative = Text[At++] == '-';

    unsigned Base = 10;
    if (At < End) {
        switch (Text[At]) {
        case '$': case 'x': case 'X': Base = 16; ++At; break;
        case '%': Base = 2; ++At; break;
        case '&': Base = 8; ++At; break;
        case '0':
            // A "0" without an x stays in place as a digit: "0" gives 0 and "010" gives decimal
            // 10.
            if (At + 1 < End && (Text[At + 1] == 'x' || Text[At + 1] == 'X')) {
                Base = 16;
                At += 2;
            }
            break;
        default: break;
        }
    }

    // Decimal stops at 2^63-1 (2^63 after "-"), the other bases at 2^64-1.
    constexpr uint64_t TwoTo63 = uint64_t{1} << 63;
    const uint64_t Max = Base != 10 ? std::numeric_limits<uint64_t>::max()
                                    : (Negative ? TwoTo63 : TwoTo63 - 1);
    uint64_t Number = 0;
    size_t Digits = 0;
    for (; At < End && Text[At] != '\0'; ++At, ++Digits) {
        unsigned Digit = static_cast<unsigned>(DigitValue(Text[At]));
        if (Digit >= Base)
            return std::nullopt;
        // Checked before multiplying, so Number cannot wrap: in decimal, 922337203685477580 may
        // still take a 7 but not an 8.
        if (Number > (Max - Digit) / Base)
            return std::nullopt;
        Number = Number * Base + Digit;
    }
    // Reached with no digits by empty text, a bare sign or a bare prefix such as "$".
    if (Digits == 0)
        return std::nullopt;
    if (Negative)
        Number = 0 - Number; // wraps modulo 2^64, which keeps the low 32 bits right
    return static_cast<int32_t>(static_cast<uint32_t>(Number));
}

} // namespace Text

int32_t StrToInt(std::string_view Text) {
    if (auto Value = Text::ParseInteger(Text))
        return *Value;
    throw EConvertError("\"" + std::string(Text) + "\" is an invalid integer");
}

int32_t StrToIntDef(std::string_view Text, int32_t Default) noexcept {
    return Text::ParseInteger(Text).value_or(Default);
}

std::string IntToStr(int32_t Value) {
    // The longest result, "-2147483648", has 11 characters, so to_chars cannot run out of room.
    char Buffer[16];
    auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    return std::string(Buffer, Result.ptr);
}
