/*
 * Runs a paint callback on a widget's draw signal, with GTK's own cairo context, which is not
 * freed here.
 */
#include "toolkit.h"

#include <cmath>

namespace {

struct TPainter {
    Toolkit::TPaintCallback Paint;
    gpointer Data;
};

gboolean PaintClippedArea(GtkWidget *, cairo_t *Cairo, TPainter *Painter) {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    cairo_clip_extents(Cairo, &X1, &Y1, &X2, &Y2);
    // Rounded outwards, so that partly covered pixels count: a clip from 1.5 to 3.2 becomes 1 to
    // 4.
    const TRect Dirty{static_cast<int64_t>(std::floor(X1)), static_cast<int64_t>(std::floor(Y1)),
                      static_cast<int64_t>(std::ceil(X2)), static_cast<int64_t>(std::ceil(Y2))};
    Painter->Paint(Cairo, Dirty, Painter->Data);
    // TRUE stops the signal here, before the widget's default drawing.
    return TRUE;
}

void FreePainter(gpointer Painter, GClosure *) { delete static_cast<TPainter *>(Painter); }

} // namespace

void Toolkit::ConnectPainting(GtkWidget *Widget, TPaintCallback Paint, gpointer Data) {
    g_signal_connect_data(Widget, "draw", G_CALLBACK(PaintClippedArea), new TPainter{Paint, Data}, FreePainter,
                          GConnectFlags(0));
}
