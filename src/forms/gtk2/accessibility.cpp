#include "toolkit.h"

namespace {

// The type of accessible that the accessibility module (gail) makes for widgets of a type; the
// default no-op type while no module is loaded.
GType ModuleAccessibleType(GType WidgetType) {
    AtkObjectFactory *Factory = atk_registry_get_factory(atk_get_default_registry(), WidgetType);
    return Factory ? atk_object_factory_get_accessible_type(Factory) : G_TYPE_INVALID;
}

} // namespace

GType Toolkit::WidgetAccessibleType() {
    GType Type = ModuleAccessibleType(GTK_TYPE_DRAWING_AREA);
    return g_type_is_a(Type, GTK_TYPE_ACCESSIBLE) ? Type : G_TYPE_INVALID;
}

AtkObject *Toolkit::NewWidgetAccessible(GType Type, GtkWidget *Widget) {
    auto *Object = ATK_OBJECT(g_object_new(Type, nullptr));
    atk_object_initialize(Object, Widget);
    return Object;
}

bool Toolkit::MakesAccessibles(GType WidgetType) {
    return g_type_is_a(ModuleAccessibleType(WidgetType), GTK_TYPE_ACCESSIBLE);
}

// GTK selects an entry's text when it gets the focus from the keyboard, not from a click in it. The
// accessibility module reports the focus as it arrives, before the selection.
void Toolkit::SelectOnKeyboardFocus(GtkWidget *Entry) {
    g_object_set(gtk_widget_get_settings(Entry), "gtk-entry-select-on-focus", TRUE, nullptr);
}
