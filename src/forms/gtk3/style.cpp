#include "toolkit.h"

#include "gtkptr.h"

#include <algorithm>

namespace {

// A theme's entries ask for more room than a form gives them (Adwaita: 34 px high, 150 px wide), and
// GTK 3 never makes a widget smaller than it asks. The form's own style, above the theme's, lets them
// take the form's sizes: an edit of the designed 27 px height. A button asks for nothing
// (button.cpp); its padding is kept small, so that a caption that fits 75 x 25 shows whole.
constexpr const char *FormStyle = "button.roomlayout-form-button { padding: 0 2px; }\n"
                                  "entry.roomlayout-form-edit { min-height: 25px; min-width: 0; }\n";

void InstallFormStyle() {
    static bool Installed = false;
    if (Installed)
        return;
    Installed = true;
    Forms::GObjectPtr<GtkCssProvider> Provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(Provider.get(), FormStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(Provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GQuark FocusOrderQuark() {
    static const GQuark Quark = g_quark_from_static_string("roomlayout-focus-order");
    return Quark;
}

bool CanTakeFocus(GtkWidget *Widget) {
    return gtk_widget_get_can_focus(Widget) && gtk_widget_is_sensitive(Widget) && gtk_widget_get_visible(Widget);
}

// Tab and Shift+Tab: the next control of the order after the one with the focus, wrapping around.
gboolean MoveFocusInOrder(GtkWidget *Container, GtkDirectionType Direction, gpointer) {
    if (Direction != GTK_DIR_TAB_FORWARD && Direction != GTK_DIR_TAB_BACKWARD)
        return FALSE;
    auto *Order = static_cast<std::vector<GtkWidget *> *>(g_object_get_qdata(G_OBJECT(Container), FocusOrderQuark()));
    if (!Order || Order->empty())
        return FALSE;
    const auto Count = static_cast<std::ptrdiff_t>(Order->size());
    const std::ptrdiff_t Step = Direction == GTK_DIR_TAB_FORWARD ? 1 : -1;
    auto Current = std::find(Order->begin(), Order->end(), gtk_container_get_focus_child(GTK_CONTAINER(Container)));
    std::ptrdiff_t At = Current == Order->end() ? (Step > 0 ? -1 : Count) : Current - Order->begin();
    for (std::ptrdiff_t Tried = 0; Tried < Count; ++Tried) {
        At = ((At + Step) % Count + Count) % Count;
        GtkWidget *Next = (*Order)[static_cast<size_t>(At)];
        if (CanTakeFocus(Next)) {
            gtk_widget_grab_focus(Next);
            return TRUE;
        }
    }
    return FALSE;
}

// The light or dark shade of a background that GTK gives a style (GtkStyle's light and dark, as
// GTK 2 has them): lightness and saturation, in HLS, times `Factor`, each at most 1.
Toolkit::TShade Shade(const GdkRGBA &Color, double Factor) {
    const double Max = std::max({Color.red, Color.green, Color.blue});
    const double Min = std::min({Color.red, Color.green, Color.blue});
    const double Delta = Max - Min;
    double Hue = 0, Saturation = 0;
    const double Lightness = std::min(1.0, (Max + Min) / 2 * Factor);
    if (Delta > 0) {
        const double Mid = (Max + Min) / 2;
        Saturation = Mid <= 0.5 ? Delta / (Max + Min) : Delta / (2 - Max - Min);
        if (Color.red == Max)
            Hue = (Color.green - Color.blue) / Delta;
        else if (Color.green == Max)
            Hue = 2 + (Color.blue - Color.red) / Delta;
        else
            Hue = 4 + (Color.red - Color.green) / Delta;
        Hue = Hue * 60 < 0 ? Hue * 60 + 360 : Hue * 60;
    }
    Saturation = std::min(1.0, Saturation * Factor);
    if (Saturation == 0)
        return {Lightness, Lightness, Lightness};
    const double M2 = Lightness <= 0.5 ? Lightness * (1 + Saturation) : Lightness + Saturation - Lightness * Saturation;
    const double M1 = 2 * Lightness - M2;
    const auto Channel = [M1, M2](double H) {
        H = H > 360 ? H - 360 : H < 0 ? H + 360 : H;
        if (H < 60)
            return M1 + (M2 - M1) * H / 60;
        if (H < 180)
            return M2;
        if (H < 240)
            return M1 + (M2 - M1) * (240 - H) / 60;
        return M1;
    };
    return {Channel(Hue + 120), Channel(Hue), Channel(Hue - 120)};
}

// The style of a theme's button, followed through theme changes.
GtkStyleContext *ButtonStyle() {
    static GtkStyleContext *const Style = [] {
        GtkStyleContext *Context = gtk_style_context_new();
        GtkWidgetPath *Path = gtk_widget_path_new();
        // The names that themes select by ("window.background button"), which a path of types lacks.
        gtk_widget_path_iter_set_object_name(Path, gtk_widget_path_append_type(Path, GTK_TYPE_WINDOW), "window");
        gtk_widget_path_iter_add_class(Path, 0, GTK_STYLE_CLASS_BACKGROUND);
        gtk_widget_path_iter_set_object_name(Path, gtk_widget_path_append_type(Path, GTK_TYPE_BUTTON), "button");
        gtk_style_context_set_path(Context, Path);
        gtk_widget_path_unref(Path);
        gtk_style_context_set_screen(Context, gdk_screen_get_default());
        return Context;
    }();
    return Style;
}

// A style's background colour, or nothing where it is transparent.
bool OpaqueBackground(GtkStyleContext *Style, GdkRGBA &Color) {
    GdkRGBA *Found = nullptr;
    gtk_style_context_get(Style, GTK_STATE_FLAG_NORMAL, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &Found, nullptr);
    if (!Found)
        return false;
    const bool Opaque = Found->alpha > 0;
    if (Opaque)
        Color = *Found;
    gdk_rgba_free(Found);
    return Opaque;
}

} // namespace

void Toolkit::StyleFormButton(GtkWidget *Button) {
    InstallFormStyle();
    gtk_style_context_add_class(gtk_widget_get_style_context(Button), "roomlayout-form-button");
}

void Toolkit::StyleFormEdit(GtkWidget *Entry) {
    InstallFormStyle();
    gtk_style_context_add_class(gtk_widget_get_style_context(Entry), "roomlayout-form-edit");
    gtk_entry_set_width_chars(GTK_ENTRY(Entry), 1);
}

// GTK 3 gives a hidden widget no size: it is measured as shown.
int32_t Toolkit::RequestedHeight(GtkWidget *Widget) {
    const bool Hidden = !gtk_widget_get_visible(Widget);
    if (Hidden)
        gtk_widget_set_visible(Widget, TRUE);
    gint Minimum = 0, Natural = 0;
    gtk_widget_get_preferred_height(Widget, &Minimum, &Natural);
    if (Hidden)
        gtk_widget_set_visible(Widget, FALSE);
    return Natural;
}

GtkWidget *Toolkit::NewVerticalBox() { return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0); }

void Toolkit::SetFocusOrder(GtkWidget *Container, const std::vector<GtkWidget *> &Order) {
    const bool Connected = g_object_get_qdata(G_OBJECT(Container), FocusOrderQuark()) != nullptr;
    g_object_set_qdata_full(G_OBJECT(Container), FocusOrderQuark(), new std::vector<GtkWidget *>(Order),
                            [](gpointer Data) { delete static_cast<std::vector<GtkWidget *> *>(Data); });
    if (!Connected)
        g_signal_connect(Container, "focus", G_CALLBACK(MoveFocusInOrder), nullptr);
}

// The light and dark colours of the theme's button style, made from its background as GTK makes
// them for a button's GtkStyle (which is deprecated, and needs a widget of its own): the button's
// own background colour, and where that is transparent (Adwaita and Breeze paint their buttons
// with an image), the colour that the theme gives the fallback class.
Toolkit::TBevel Toolkit::ButtonBevel(GtkWidget *) {
    GtkStyleContext *Button = ButtonStyle();
    GdkRGBA Background{0.87, 0.87, 0.87, 1};
    if (!OpaqueBackground(Button, Background)) {
        gtk_style_context_save(Button);
        gtk_style_context_add_class(Button, "gtkstyle-fallback");
        OpaqueBackground(Button, Background);
        gtk_style_context_restore(Button);
    }
    return {Shade(Background, 1.3), Shade(Background, 0.7)};
}

// GTK 3 styles every widget through its style context.
bool Toolkit::HasMenuStyle(GtkWidget *) { return true; }
