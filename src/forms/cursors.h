// Mouse cursors by number: 0 is the default arrow, -12 the drag cursor (an arrow pointing up and
// left with a small dotted rectangle under its tail).
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

using TCursor = int32_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crDrag = -12;

namespace Forms {

// The GDK cursor for a cursor number, made once per display and kept for the program's life;
// numbers without artwork of their own give the default arrow.
GdkCursor *CursorHandle(TCursor Cursor) noexcept;

} // namespace Forms
