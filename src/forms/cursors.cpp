#include "cursors.h"

#include "toolkit.h"

#include <memory>

namespace Forms {

namespace {

// The drag cursor is the layer's own, as the arrow is: cursor number -12 looks so wherever a control
// shows it, and a program only picks the number. Its artwork lies in resources/, beside the icon.
#include "drag_cursor.xbm"
#include "drag_cursor_mask.xbm"

// Both bitmaps are passed with one width and height.
static_assert(drag_cursor_width == drag_cursor_mask_width && drag_cursor_height == drag_cursor_mask_height);

struct CursorUnref {
    void operator()(GdkCursor *Cursor) const noexcept { Toolkit::ReleaseCursor(Cursor); }
};
using CursorPtr = std::unique_ptr<GdkCursor, CursorUnref>;

GdkCursor *MakeDragCursor() {
    return Toolkit::NewBitmapCursor(drag_cursor_bits, drag_cursor_mask_bits, drag_cursor_width, drag_cursor_height,
                                    drag_cursor_x_hot, drag_cursor_y_hot);
}

} // namespace

GdkCursor *CursorHandle(TCursor Cursor) noexcept {
    static CursorPtr Arrow, Drag;
    CursorPtr &Slot = Cursor == crDrag ? Drag : Arrow;
    if (!Slot)
        Slot.reset(Cursor == crDrag ? MakeDragCursor() : Toolkit::NewArrowCursor());
    return Slot.get();
}

} // namespace Forms
