// The panel and the image control.
#pragma once

#include "customcontrol.h"
#include "graphics.h"

// A flat area in a colour of its own, with a one-pixel raised bevel along its edge, that holds
// graphic controls. Tab does not reach it.
class TPanel : public TCustomControl {
public:
    TPanel();

    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);

protected:
    void PaintBackground(cairo_t *Cairo, const TRect &Area) noexcept override;

private:
    TColor FColor = 0x00d8e9ec;
};

// Shows its picture's bitmap at its top-left corner, clipped to its own rectangle.
class TImage : public TGraphicControl {
public:
    TImage();

    TPicture &Picture() noexcept { return FPicture; }

    void Paint(cairo_t *Cairo, const TRect &Visible) noexcept override;

private:
    TPicture FPicture;
};
