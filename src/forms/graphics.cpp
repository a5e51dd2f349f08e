#include "graphics.h"

#include "exceptions.h"

#include <utility>

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
    if (AWidth == FWidth && AHeight == FHeight)
        return;
    SurfacePtr Surface;
    if (AWidth > 0 && AHeight > 0) {
        Surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, AWidth, AHeight));
        if (cairo_surface_status(Surface.get()) != CAIRO_STATUS_SUCCESS)
            throw EInOutError("Out of memory for a bitmap of " + std::to_string(AWidth) + " x " +
                              std::to_string(AHeight) + " pixels");
    }
    FSurface = std::move(Surface);
    FWidth = AWidth;
    FHeight = AHeight;
    if (OnChange)
        OnChange();
}
