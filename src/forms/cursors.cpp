#include "cursors.h"

#include "gtkptr.h"

#include <map>

namespace {

#include "drag_cursor.xbm"
#include "drag_cursor_mask.xbm"

static_assert(drag_cursor_width == drag_cursor_mask_width && drag_cursor_height == drag_cursor_mask_height);

GdkCursor *MakeDragCursor() {
    GdkWindow *Root = gdk_get_default_root_window();
    GObjectPtr<GdkPixmap> Source(gdk_bitmap_create_from_data(
        Root, reinterpret_cast<const gchar *>(drag_cursor_bits), drag_cursor_width, drag_cursor_height));
    GObjectPtr<GdkPixmap> Mask(gdk_bitmap_create_from_data(
        Root, reinterpret_cast<const gchar *>(drag_cursor_mask_bits), drag_cursor_mask_width,
        drag_cursor_mask_height));
    GdkColor Black{0, 0, 0, 0};
    GdkColor White{0, 0xffff, 0xffff, 0xffff};
    return gdk_cursor_new_from_pixmap(Source.get(), Mask.get(), &Black, &White, drag_cursor_x_hot,
                                      drag_cursor_y_hot);
}

} // namespace

GdkCursor *CursorHandle(TCursor Cursor) {
    static std::map<TCursor, CursorPtr> Cache;
    if (Cursor != crDrag)
        Cursor = crDefault;
    auto &Slot = Cache[Cursor];
    if (!Slot)
        Slot.reset(Cursor == crDrag ? MakeDragCursor() : gdk_cursor_new(GDK_LEFT_PTR));
    return Slot.get();
}
