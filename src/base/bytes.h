// Small facts about bytes and names that the readers of text and the reporters share.
#pragma once

#include <string_view>

namespace Base {

// A blank: a byte from 0x00 to 0x20, the control characters and the space. Lists and the settings
// store drop blanks around what they read.
constexpr bool IsBlank(char Byte) noexcept { return static_cast<unsigned char>(Byte) <= 0x20; }

// The last part of a path, after its last "/": the file name without its directory.
constexpr std::string_view FileNameOf(std::string_view Path) noexcept {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
}

} // namespace Base
