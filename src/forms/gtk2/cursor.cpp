#include "toolkit.h"

#include "gtkptr.h"

GdkCursor *Toolkit::NewArrowCursor() { return gdk_cursor_new(GDK_LEFT_PTR); }

GdkCursor *Toolkit::NewBitmapCursor(const unsigned char *Bits, const unsigned char *Mask, int Width, int Height,
                                    int HotX, int HotY) {
    GdkWindow *Root = gdk_get_default_root_window();
    Forms::GObjectPtr<GdkPixmap> Source(
        gdk_bitmap_create_from_data(Root, reinterpret_cast<const gchar *>(Bits), Width, Height));
    Forms::GObjectPtr<GdkPixmap> Shape(
        gdk_bitmap_create_from_data(Root, reinterpret_cast<const gchar *>(Mask), Width, Height));
    GdkColor Black{0, 0, 0, 0};
    GdkColor White{0, 0xffff, 0xffff, 0xffff};
    return gdk_cursor_new_from_pixmap(Source.get(), Shape.get(), &Black, &White, HotX, HotY);
}

void Toolkit::ReleaseCursor(GdkCursor *Cursor) { gdk_cursor_unref(Cursor); }
