/*
 * Registers a drawing-area subclass whose instances carry a pointer to their control, and
 * overrides its get_accessible so that an installed maker can supply the accessible. An object the
 * maker returns is stored on the widget and answers later requests. While nothing is stored, each
 * request tries the current maker again before falling back to the parent class.
 */
#include "customwidget.h"

namespace {

struct Area {
    // Must stay the first member: GObject treats the start of an instance as its parent's
    // structure.
    GtkDrawingArea Parent;
    TCustomControl *Control;
};

struct AreaClass {
    GtkDrawingAreaClass Parent;
};

GType AreaType();
gpointer GParentClass = nullptr;
TAccessibleMaker GMaker = nullptr;

GQuark AccessibleQuark() {
    static const GQuark Quark = g_quark_from_static_string("roomlayout-accessible");
    return Quark;
}

// Made once, and kept as long as the widget.
AtkObject *AreaGetAccessible(GtkWidget *Widget) {
    if (auto *Known = static_cast<AtkObject *>(g_object_get_qdata(G_OBJECT(Widget), AccessibleQuark())))
        return Known;
    AtkObject *Object = GMaker ? GMaker(Widget) : nullptr;
    if (!Object)
        return GTK_WIDGET_CLASS(GParentClass)->get_accessible(Widget);
    // The widget takes over the maker's reference and releases it when finalized.
    g_object_set_qdata_full(G_OBJECT(Widget), AccessibleQuark(), Object, g_object_unref);
    return Object;
}

void AreaClassInit(gpointer Class, gpointer) {
    GParentClass = g_type_class_peek_parent(Class);
    GTK_WIDGET_CLASS(Class)->get_accessible = AreaGetAccessible;
}

GType AreaType() {
    static const GType Type = [] {
        GTypeInfo Info{};
        Info.class_size = sizeof(AreaClass);
        Info.class_init = AreaClassInit;
        Info.instance_size = sizeof(Area);
        return g_type_register_static(GTK_TYPE_DRAWING_AREA, "TCustomControlArea", &Info, GTypeFlags(0));
    }();
    return Type;
}

} // namespace

GtkWidget *NewCustomControlWidget(TCustomControl *Control) {
    auto *Widget = static_cast<Area *>(g_object_new(AreaType(), nullptr));
    Widget->Control = Control;
    return GTK_WIDGET(Widget);
}

TCustomControl *CustomControlOf(GtkWidget *Widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(Widget, AreaType(), Area)->Control;
}

void SetAccessibleMaker(TAccessibleMaker Maker) { GMaker = Maker; }
