/*
 * Creates the arrow cursor and cursors drawn from a pair of one-bit bitmaps, which are painted
 * into an ARGB surface first. A cursor made here is a reference that the caller gives back through
 * ReleaseCursor.
 */
#include "toolkit.h"

#include "gtkptr.h"

#include <cstdint>

GdkCursor *Toolkit::NewArrowCursor() {
    return gdk_cursor_new_for_display(gdk_display_get_default(), GDK_LEFT_PTR);
}

GdkCursor *Toolkit::NewBitmapCursor(const unsigned char *Bits, const unsigned char *Mask, int Width, int Height,
                                    int HotX, int HotY) {
    Forms::SurfacePtr Image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height));
    cairo_surface_flush(Image.get());
    unsigned char *Pixels = cairo_image_surface_get_data(Image.get());
    const int Stride = cairo_image_surface_get_stride(Image.get());
    const int RowBytes = (Width + 7) / 8;
    for (int Y = 0; Y < Height; ++Y) {
        auto *Row = reinterpret_cast<uint32_t *>(Pixels + Y * Stride);
        for (int X = 0; X < Width; ++X) {
            // Rows are padded to whole bytes, lowest bit leftmost: at width 17 a row takes 3
            // bytes, so X = 10, Y = 1 is bit 2 of byte 4.
            const int Byte = Y * RowBytes + X / 8, Bit = 1 << (X % 8);
            const bool Shown = Mask[Byte] & Bit, Black = Bits[Byte] & Bit;
            Row[X] = !Shown ? 0x00000000u : Black ? 0xff000000u : 0xffffffffu;
        }
    }
    cairo_surface_mark_dirty(Image.get());
    return gdk_cursor_new_from_surface(gdk_display_get_default(), Image.get(), HotX, HotY);
}

void Toolkit::ReleaseCursor(GdkCursor *Cursor) { g_object_unref(Cursor); }
