// Pictures: colours, bitmaps and the picture that holds a bitmap.
#pragma once

#include "gtkptr.h"

#include <cstdint>
#include <functional>

// A colour laid out as 0x00BBGGRR, red in the lowest byte.
using TColor = uint32_t;

namespace Forms {

inline double RedOf(TColor Color) { return (Color & 0xff) / 255.0; }
inline double GreenOf(TColor Color) { return (Color >> 8 & 0xff) / 255.0; }
inline double BlueOf(TColor Color) { return (Color >> 16 & 0xff) / 255.0; }

} // namespace Forms

// A bitmap in the display's 24-bit colour format. Its pixels start out all zero, which shows black.
class TBitmap {
public:
    int32_t Width() const noexcept { return FWidth; }
    int32_t Height() const noexcept { return FHeight; }
    // Resizing makes new pixels, all zero.
    void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
    void SetHeight(int32_t Value) { SetSize(FWidth, Value); }
    void SetSize(int32_t AWidth, int32_t AHeight);

    // The pixels, or null while the bitmap is empty.
    cairo_surface_t *Surface() const noexcept { return FSurface.get(); }
    // The pixels as a surface like `Target`'s, made once and kept until the bitmap changes: drawn
    // onto a window, they then stay on the display's side instead of travelling at every repaint.
    // On a display that shares no memory with the program (one across the network), a dragged
    // tile's repaint would otherwise send a quarter of a megabyte a move. Null while the bitmap is
    // empty.
    cairo_surface_t *SurfaceLike(cairo_surface_t *Target) const noexcept;

    std::function<void()> OnChange;

private:
    int32_t FWidth = 0, FHeight = 0;
    Forms::SurfacePtr FSurface;
    mutable Forms::SurfacePtr FCopy;
};

class TPicture {
public:
    TBitmap &Bitmap() noexcept { return FBitmap; }
    const TBitmap &Bitmap() const noexcept { return FBitmap; }

private:
    TBitmap FBitmap;
};
