#include "customwidget.h"

namespace Forms {

namespace {

struct TCustomControlArea {
    // Must stay the first member: GObject treats the start of an instance as its parent's
    // structure.
    GtkDrawingArea Parent;
    TCustomControl *Control;
};

struct TCustomControlAreaClass {
    GtkDrawingAreaClass Parent;
};

G_DEFINE_TYPE(TCustomControlArea, t_custom_control_area, GTK_TYPE_DRAWING_AREA)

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
        return GTK_WIDGET_CLASS(t_custom_control_area_parent_class)->get_accessible(Widget);
    g_object_set_qdata_full(G_OBJECT(Widget), AccessibleQuark(), Object, g_object_unref);
    return Object;
}

void t_custom_control_area_class_init(TCustomControlAreaClass *Class) {
    GTK_WIDGET_CLASS(Class)->get_accessible = AreaGetAccessible;
}

void t_custom_control_area_init(TCustomControlArea *Self) { Self->Control = nullptr; }

} // namespace

GtkWidget *NewCustomControlWidget(TCustomControl *Control) {
    auto *Widget = static_cast<TCustomControlArea *>(g_object_new(t_custom_control_area_get_type(), nullptr));
    Widget->Control = Control;
    return GTK_WIDGET(Widget);
}

TCustomControl *CustomControlOf(GtkWidget *Widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(Widget, t_custom_control_area_get_type(), TCustomControlArea)->Control;
}

void SetAccessibleMaker(TAccessibleMaker Maker) { GMaker = Maker; }

} // namespace Forms
