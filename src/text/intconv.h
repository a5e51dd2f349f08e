// Conversions between 32-bit signed integers and text, with no locale involved.
//
// The integer rule, shared by the readers: at most 255 bytes; leading spaces and tabs skipped; one
// optional sign "+" or "-"; one optional base prefix ("$", "x", "X", "0x", "0X" hex, "%" binary,
// "&" octal, else decimal); then at least one digit of that base up to the end, where a NUL byte
// also ends the digits. The number may not exceed 2^63-1 in decimal (2^63 after "-") or 2^64-1 in
// the other bases; it is negated after "-" and reduced to its low 32 bits read as signed, so
// "4294967295" and "-1" both give -1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Text {

// The value of `Text` under the integer rule, or nothing when the rule does not accept it.
std::optional<int32_t> ParseInteger(std::string_view Text) noexcept;

} // namespace Text

// The three conversions keep the names the program knows them by, in the global namespace.

// Raises EConvertError "\"Text\" is an invalid integer" when the rule does not accept `Text`.
int32_t StrToInt(std::string_view Text);

// `Default` when the rule does not accept `Text`; never raises.
int32_t StrToIntDef(std::string_view Text, int32_t Default) noexcept;

// Plain decimal, "-" in front of a negative value: -2147483648 gives "-2147483648".
std::string IntToStr(int32_t Value);
