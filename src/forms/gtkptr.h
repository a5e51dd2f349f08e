// Small owners for GTK, GDK and cairo objects, so that every reference the layer takes is released.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace Forms {

struct GObjectUnref {
    void operator()(gpointer Object) const noexcept { g_object_unref(Object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
// A reference of its own to an object that someone else holds.
template <class T> GObjectPtr<T> Referenced(T *Object) { return GObjectPtr<T>(static_cast<T *>(g_object_ref(Object))); }

struct GFree {
    void operator()(gpointer Memory) const noexcept { g_free(Memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct CairoDestroy {
    void operator()(cairo_t *Cairo) const noexcept { cairo_destroy(Cairo); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;

struct OptionContextFree {
    void operator()(GOptionContext *Context) const noexcept { g_option_context_free(Context); }
};
using OptionContextPtr = std::unique_ptr<GOptionContext, OptionContextFree>;

struct ErrorFree {
    void operator()(GError *Error) const noexcept { g_error_free(Error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t *Surface) const noexcept { cairo_surface_destroy(Surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Owns a widget: sinks its floating reference on creation, destroys and releases it at the end, so
// the widget lives exactly as long as the control that wraps it, whatever container holds it.
class WidgetPtr {
public:
    explicit WidgetPtr(GtkWidget *Widget) : FWidget(Widget) { g_object_ref_sink(FWidget); }
    ~WidgetPtr() {
        gtk_widget_destroy(FWidget);
        g_object_unref(FWidget);
    }
    WidgetPtr(const WidgetPtr &) = delete;
    WidgetPtr &operator=(const WidgetPtr &) = delete;

    GtkWidget *get() const noexcept { return FWidget; }

private:
    GtkWidget *FWidget;
};

} // namespace Forms
