#include "exceptions.h"
#include "intconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using namespace std::string_literals;

namespace {

struct Case {
    std::string Text;
    std::optional<int32_t> Value; // nothing: the integer rule does not accept the text
};

void PrintTo(const Case &C, std::ostream *Out) {
    *Out << '"';
    for (unsigned char Byte : C.Text)
        if (Byte < 0x20 || Byte >= 0x7f)
            *Out << "\\x" << std::hex << int(Byte) << std::dec;
        else
            *Out << Byte;
    *Out << '"';
}

class IntegerRule : public testing::TestWithParam<Case> {};

TEST_P(IntegerRule, ReadersAgree) {
    const Case &C = GetParam();
    EXPECT_EQ(Text::ParseInteger(C.Text), C.Value);
    EXPECT_EQ(StrToIntDef(C.Text, 777), C.Value.value_or(777));
    if (C.Value) {
        EXPECT_EQ(StrToInt(C.Text), *C.Value);
    } else {
        try {
            StrToInt(C.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &E) {
            EXPECT_EQ(E.Message(), "\"" + C.Text + "\" is an invalid integer");
        }
    }
}

const std::string Long255 = std::string(254, ' ') + "7";
const std::string Long256 = std::string(255, ' ') + "7";

INSTANTIATE_TEST_SUITE_P(Cases, IntegerRule, testing::Values(
    // Plain decimal, signs and blanks in front.
    Case{"0", 0}, Case{"42", 42}, Case{" 42", 42}, Case{"\t 42", 42}, Case{"+7", 7}, Case{"-0", 0},
    Case{"-5", -5}, Case{"007", 7}, Case{"  -12", -12},
    // Only spaces and tabs are skipped, and only in front.
    Case{"42 ", std::nullopt}, Case{"\n42", std::nullopt}, Case{"\r42", std::nullopt},
    Case{"1 0", std::nullopt}, Case{"- 5", std::nullopt}, Case{"+-5", std::nullopt},
    Case{"--5", std::nullopt},
    // Base prefixes.
    Case{"$1F", 31}, Case{"0x1f", 31}, Case{"x1F", 31}, Case{"X1f", 31}, Case{"0X1F", 31},
    Case{"%101", 5}, Case{"&17", 15}, Case{"-$10", -16}, Case{"+%11", 3}, Case{"$abcdef", 0xabcdef},
    Case{"%102", std::nullopt}, Case{"&8", std::nullopt}, Case{"$G", std::nullopt},
    Case{"0x", std::nullopt}, Case{"$-1", std::nullopt}, Case{"0b1", std::nullopt},
    Case{"1e3", std::nullopt}, Case{"1.0", std::nullopt},
    // A sign or prefix alone, the empty text, blanks.
    Case{"", std::nullopt}, Case{" ", std::nullopt}, Case{"-", std::nullopt}, Case{"+", std::nullopt},
    Case{"$", std::nullopt}, Case{"%", std::nullopt}, Case{"&", std::nullopt}, Case{"x", std::nullopt},
    // A NUL byte ends the digits; before any digit it leaves none.
    Case{"12\0abc"s, 12}, Case{"$f\0zz"s, 15}, Case{"\0"s "1", std::nullopt}, Case{"-\0"s "1", std::nullopt},
    // Reduction to the low 32 bits.
    Case{"2147483647", 2147483647}, Case{"2147483648", INT32_MIN}, Case{"-2147483648", INT32_MIN},
    Case{"-2147483649", 2147483647}, Case{"4294967295", -1}, Case{"$FFFFFFFF", -1},
    Case{"4294967296", 0}, Case{"4294967301", 5}, Case{"$100000000", 0},
    // The 64-bit limits: 2^63-1 in decimal (2^63 after "-"), 2^64-1 in the other bases.
    Case{"9223372036854775807", -1}, Case{"9223372036854775808", std::nullopt},
    Case{"-9223372036854775808", 0}, Case{"-9223372036854775809", std::nullopt},
    Case{"99999999999999999999", std::nullopt},
    Case{"$FFFFFFFFFFFFFFFF", -1}, Case{"-$FFFFFFFFFFFFFFFF", 1}, Case{"$10000000000000000", std::nullopt},
    Case{"%" + std::string(64, '1'), -1}, Case{"%1" + std::string(64, '0'), std::nullopt},
    Case{"&1777777777777777777777", -1}, Case{"&2000000000000000000000", std::nullopt},
    Case{"00000000000000000000000000000042", 42},
    // The length limit counts every byte, leading blanks included.
    Case{Long255, 7}, Case{Long256, std::nullopt}));

TEST(IntToStr, WritesPlainDecimal) {
    const std::pair<int32_t, const char *> Cases[] = {
        {0, "0"}, {5, "5"}, {-5, "-5"}, {138, "138"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (auto [Value, Text] : Cases)
        EXPECT_EQ(IntToStr(Value), Text);
}

TEST(IntToStr, RoundTripsThroughTheRule) {
    for (int64_t V = INT32_MIN; V <= INT32_MAX; V += 104729)
        ASSERT_EQ(StrToInt(IntToStr(static_cast<int32_t>(V))), V);
}

} // namespace
