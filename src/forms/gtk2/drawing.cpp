#include "toolkit.h"

#include "gtkptr.h"

namespace {

struct TPainter {
    Toolkit::TPaintCallback Paint;
    gpointer Data;
};

gboolean PaintExposedArea(GtkWidget *Widget, GdkEventExpose *Event, TPainter *Painter) {
    Forms::CairoPtr Cairo(gdk_cairo_create(gtk_widget_get_window(Widget)));
    gdk_cairo_region(Cairo.get(), Event->region);
    cairo_clip(Cairo.get());
    const TRect Dirty{Event->area.x, Event->area.y, int64_t{Event->area.x} + Event->area.width,
                      int64_t{Event->area.y} + Event->area.height};
    Painter->Paint(Cairo.get(), Dirty, Painter->Data);
    return TRUE;
}

void FreePainter(gpointer Painter, GClosure *) { delete static_cast<TPainter *>(Painter); }

} // namespace

void Toolkit::ConnectPainting(GtkWidget *Widget, TPaintCallback Paint, gpointer Data) {
    // The connection owns the painter: FreePainter runs once the handler is gone.
    g_signal_connect_data(Widget, "expose-event", G_CALLBACK(PaintExposedArea), new TPainter{Paint, Data},
                          FreePainter, GConnectFlags(0));
}
