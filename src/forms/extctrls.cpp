#include "extctrls.h"

#include "toolkit.h"

#include <cstdint>

// ---- TPanel -------------------------------------------------------------------------------------

TPanel::TPanel() { gtk_widget_set_can_focus(Handle(), FALSE); }

void TPanel::SetColor(TColor Value) {
    FColor = Value;
    InvalidateRect(ClientRect());
}

namespace {

void SetSourceColor(cairo_t *Cairo, const Toolkit::TShade &Color) {
    cairo_set_source_rgb(Cairo, Color.Red, Color.Green, Color.Blue);
}

void FillRect(cairo_t *Cairo, int64_t X, int64_t Y, int64_t W, int64_t H) {
    cairo_rectangle(Cairo, double(X), double(Y), double(W), double(H));
    cairo_fill(Cairo);
}

} // namespace

void TPanel::PaintBackground(cairo_t *Cairo, const TRect &Area) noexcept {
    cairo_set_source_rgb(Cairo, Forms::RedOf(FColor), Forms::GreenOf(FColor), Forms::BlueOf(FColor));
    FillRect(Cairo, Area.Left, Area.Top, Area.Right - Area.Left, Area.Bottom - Area.Top);

    // The bevel in the light and dark shades of the theme's buttons: light on the top and left
    // edges, dark on the bottom and right edges.
    const int64_t W = Width(), H = Height();
    if (W <= 0 || H <= 0)
        return;
    const Toolkit::TBevel Bevel = Toolkit::ButtonBevel(Handle());
    SetSourceColor(Cairo, Bevel.Light);
    FillRect(Cairo, 0, 0, W, 1);
    FillRect(Cairo, 0, 0, 1, H);
    SetSourceColor(Cairo, Bevel.Dark);
    FillRect(Cairo, 0, H - 1, W, 1);
    FillRect(Cairo, W - 1, 0, 1, H);
}

// ---- TImage -------------------------------------------------------------------------------------

TImage::TImage() {
    FPicture.Bitmap().OnChange = [this] { Invalidate(); };
}

void TImage::Paint(cairo_t *Cairo, const TRect &Visible) noexcept {
    const TBitmap &Bitmap = FPicture.Bitmap();
    if (!Bitmap.Surface())
        return;
    TRect Pixels{Left(), Top(), int64_t{Left()} + Bitmap.Width(), int64_t{Top()} + Bitmap.Height()};
    TRect Area = Pixels.Intersect(Visible);
    if (Area.IsEmpty())
        return;
    // The bitmap reaches into the visible area, so its corner is a small coordinate here.
    cairo_set_source_surface(Cairo, Bitmap.SurfaceLike(cairo_get_target(Cairo)), double(Left()), double(Top()));
    FillRect(Cairo, Area.Left, Area.Top, Area.Right - Area.Left, Area.Bottom - Area.Top);
}
