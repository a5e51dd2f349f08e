#include "graphics.h"

#include "exceptions.h"

#include <utility>

// The layer's classes are global; what they are built of is in Forms.
using namespace Forms;

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
    if (AWidth == FWidth && AHeight == FHeight)
        return;
    SurfacePtr Surface;
    // SetWidth(100) on an empty bitmap stores 100 x 0 without pixels; SetHeight(50) then creates
    // the surface.
    if (AWidth > 0 && AHeight > 0) {
        Surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, AWidth, AHeight));
        if (cairo_surface_status(Surface.get()) != CAIRO_STATUS_SUCCESS)
            throw EInOutError("Out of memory for a bitmap of " + std::to_string(AWidth) + " x " +
                              std::to_string(AHeight) + " pixels");
    }
    // Members change only after creation has succeeded, so a throw leaves the old bitmap intact.
    FSurface = std::move(Surface);
    FCopy.reset();
    FWidth = AWidth;
    FHeight = AHeight;
    if (OnChange)
        OnChange();
}

cairo_surface_t *TBitmap::SurfaceLike(cairo_surface_t *Target) const noexcept {
    if (!FSurface)
        return nullptr;
    if (!FCopy) {
        SurfacePtr Copy(cairo_surface_create_similar(Target, CAIRO_CONTENT_COLOR, FWidth, FHeight));
        if (cairo_surface_status(Copy.get()) != CAIRO_STATUS_SUCCESS)
            return FSurface.get();
        CairoPtr Cairo(cairo_create(Copy.get()));
        cairo_set_source_surface(Cairo.get(), FSurface.get(), 0, 0);
        cairo_set_operator(Cairo.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(Cairo.get());
        FCopy = std::move(Copy);
    }
    return FCopy.get();
}
