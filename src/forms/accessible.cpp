#include "accessible.h"

#include "customcontrol.h"
#include "customwidget.h"
#include "dispatch.h"
#include "gtkptr.h"
#include "toolkit.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Forms {

namespace {

// ---- Geometry -----------------------------------------------------------------------------------

TCustomControl *CustomParentOf(const TGraphicControl *Control) {
    return Control ? static_cast<TCustomControl *>(Control->Parent()) : nullptr;
}

// Where the custom control's client area starts, in the coordinates ATK asks for; false while it
// has no window on the screen.
bool ClientOrigin(const TCustomControl *Control, AtkCoordType Coords, int64_t &X, int64_t &Y) {
    GdkWindow *Window = Control && Control->Handle() ? gtk_widget_get_window(Control->Handle()) : nullptr;
    if (!Window || !gdk_window_is_viewable(Window))
        return false;
    gint WX = 0, WY = 0;
    gdk_window_get_origin(Window, &WX, &WY);
    X = WX;
    Y = WY;
    if (Coords == ATK_XY_WINDOW) {
        gint TX = 0, TY = 0;
        gdk_window_get_origin(gdk_window_get_toplevel(Window), &TX, &TY);
        X -= TX;
        Y -= TY;
    }
    return true;
}

// The part of a graphic control that its parent shows, in the parent's client coordinates.
TRect ShownRect(const TGraphicControl *Control) {
    const TCustomControl *Parent = CustomParentOf(Control);
    if (!Parent || !Control->Visible())
        return {};
    return Control->BoundsRect().Intersect(Parent->ClientRect());
}

bool Showing(const TGraphicControl *Control) {
    const TCustomControl *Parent = CustomParentOf(Control);
    GdkWindow *Window = Parent && Parent->Handle() ? gtk_widget_get_window(Parent->Handle()) : nullptr;
    return Window && gdk_window_is_viewable(Window) && !ShownRect(Control).IsEmpty();
}

// ---- The accessible of a graphic control --------------------------------------------------------
// An image with the control's name and description; its extents are the part of the control that
// its parent shows, its image size the control's whole size.

struct TGraphicControlAccessible {
    AtkObject Parent;
    TGraphicControl *Control; // null once the control has left its parent
    gchar *Name;              // the last name and description handed out
    gchar *Description;
    TRect Reported;           // the bounds, visibility and showing state the readers were last told of
    bool ReportedVisible;
    bool ReportedShowing;
};

struct TGraphicControlAccessibleClass {
    AtkObjectClass Parent;
};

void ChildComponentInit(AtkComponentIface *Iface);
void ChildImageInit(AtkImageIface *Iface);

G_DEFINE_TYPE_WITH_CODE(TGraphicControlAccessible, t_graphic_control_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ChildComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_IMAGE, ChildImageInit))

TGraphicControlAccessible *AsChild(gpointer Object) {
    return G_TYPE_CHECK_INSTANCE_CAST(Object, t_graphic_control_accessible_get_type(), TGraphicControlAccessible);
}

AtkObjectClass *ChildParentClass() { return ATK_OBJECT_CLASS(t_graphic_control_accessible_parent_class); }

void ChildFinalize(GObject *Object) {
    g_free(AsChild(Object)->Name);
    g_free(AsChild(Object)->Description);
    G_OBJECT_CLASS(t_graphic_control_accessible_parent_class)->finalize(Object);
}

// Asks a name or description handler for its text, into `Text` (the last text handed out), through
// the dispatcher: ATK calls from C, which an exception must not cross. False, with `Text` null, when
// the handler raised an error; the dispatcher has reported it.
bool Ask(const std::function<std::string()> &Handler, gchar *&Text) {
    g_free(Text);
    Text = nullptr;
    Dispatch([&] { Text = g_strdup(Handler().c_str()); });
    return Text != nullptr;
}

const gchar *ChildGetName(AtkObject *Object) {
    TGraphicControlAccessible *Self = AsChild(Object);
    const TGraphicControl *Control = Self->Control;
    if (Control && Control->OnAccessibleName && Ask(Control->OnAccessibleName, Self->Name))
        return Self->Name;
    if (!Control || Control->AccessibleName().empty())
        return ChildParentClass()->get_name(Object);
    return Control->AccessibleName().c_str();
}

const gchar *ChildGetDescription(AtkObject *Object) {
    TGraphicControlAccessible *Self = AsChild(Object);
    if (Self->Control && Self->Control->OnAccessibleDescription &&
        Ask(Self->Control->OnAccessibleDescription, Self->Description))
        return Self->Description;
    return ChildParentClass()->get_description(Object);
}

gint ChildGetIndexInParent(AtkObject *Object) {
    const TGraphicControl *Control = AsChild(Object)->Control;
    const TCustomControl *Parent = CustomParentOf(Control);
    if (!Parent)
        return -1;
    for (int32_t I = 0; I < Parent->ControlCount(); ++I)
        if (Parent->Controls(I) == Control)
            return I;
    return -1;
}

AtkStateSet *ChildRefStateSet(AtkObject *Object) {
    AtkStateSet *States = ChildParentClass()->ref_state_set(Object);
    const TGraphicControl *Control = AsChild(Object)->Control;
    if (!Control) {
        atk_state_set_add_state(States, ATK_STATE_DEFUNCT);
        return States;
    }
    atk_state_set_add_state(States, ATK_STATE_ENABLED);
    atk_state_set_add_state(States, ATK_STATE_SENSITIVE);
    if (Control->Visible())
        atk_state_set_add_state(States, ATK_STATE_VISIBLE);
    if (Showing(Control))
        atk_state_set_add_state(States, ATK_STATE_SHOWING);
    return States;
}

void ChildGetExtents(AtkComponent *Component, gint *X, gint *Y, gint *Width, gint *Height,
                     AtkCoordType Coords) {
    *X = *Y = *Width = *Height = 0;
    const TGraphicControl *Control = AsChild(Component)->Control;
    int64_t OX = 0, OY = 0;
    if (!Control || !ClientOrigin(CustomParentOf(Control), Coords, OX, OY))
        return;
    TRect Shown = ShownRect(Control);
    if (Shown.IsEmpty()) {
        // Nothing of it is drawn: an empty area at its corner.
        *X = Narrow(OX + Control->Left());
        *Y = Narrow(OY + Control->Top());
        return;
    }
    *X = Narrow(OX + Shown.Left);
    *Y = Narrow(OY + Shown.Top);
    *Width = Narrow(Shown.Right - Shown.Left);
    *Height = Narrow(Shown.Bottom - Shown.Top);
}

void ChildComponentInit(AtkComponentIface *Iface) { Iface->get_extents = ChildGetExtents; }

void ChildGetImagePosition(AtkImage *Image, gint *X, gint *Y, AtkCoordType Coords) {
    *X = *Y = 0;
    const TGraphicControl *Control = AsChild(Image)->Control;
    int64_t OX = 0, OY = 0;
    if (!Control || !ClientOrigin(CustomParentOf(Control), Coords, OX, OY))
        return;
    *X = Narrow(OX + Control->Left());
    *Y = Narrow(OY + Control->Top());
}

void ChildGetImageSize(AtkImage *Image, gint *Width, gint *Height) {
    const TGraphicControl *Control = AsChild(Image)->Control;
    *Width = Control ? Control->Width() : 0;
    *Height = Control ? Control->Height() : 0;
}

const gchar *ChildGetImageDescription(AtkImage *Image) { return atk_object_get_description(ATK_OBJECT(Image)); }

void ChildImageInit(AtkImageIface *Iface) {
    Iface->get_image_position = ChildGetImagePosition;
    Iface->get_image_size = ChildGetImageSize;
    Iface->get_image_description = ChildGetImageDescription;
}

void t_graphic_control_accessible_class_init(TGraphicControlAccessibleClass *Class) {
    G_OBJECT_CLASS(Class)->finalize = ChildFinalize;
    auto *Atk = ATK_OBJECT_CLASS(Class);
    Atk->get_name = ChildGetName;
    Atk->get_description = ChildGetDescription;
    Atk->get_index_in_parent = ChildGetIndexInParent;
    Atk->ref_state_set = ChildRefStateSet;
}

// GObject hands the instance out zeroed: no control, no texts, nothing reported yet.
void t_graphic_control_accessible_init(TGraphicControlAccessible *Self) { Self->Parent.role = ATK_ROLE_IMAGE; }

// ---- Announcements ------------------------------------------------------------------------------
// Screen readers speak of the object that has the focus; of a change elsewhere they hear nothing,
// however it is notified. What Orca does speak wherever the focus is: an object of role
// notification that comes to show. An announcement is such an object, a child of the control's
// accessible that is listed among none of its children (it is no part of what the control shows),
// named with the sentence, visible and showing whenever asked.

struct TAnnouncementAccessible {
    AtkObject Parent;
};

struct TAnnouncementAccessibleClass {
    AtkObjectClass Parent;
};

G_DEFINE_TYPE(TAnnouncementAccessible, t_announcement_accessible, ATK_TYPE_OBJECT)

AtkStateSet *AnnouncementRefStateSet(AtkObject *Object) {
    AtkStateSet *States = ATK_OBJECT_CLASS(t_announcement_accessible_parent_class)->ref_state_set(Object);
    atk_state_set_add_state(States, ATK_STATE_ENABLED);
    atk_state_set_add_state(States, ATK_STATE_VISIBLE);
    atk_state_set_add_state(States, ATK_STATE_SHOWING);
    return States;
}

void t_announcement_accessible_class_init(TAnnouncementAccessibleClass *Class) {
    ATK_OBJECT_CLASS(Class)->ref_state_set = AnnouncementRefStateSet;
}

void t_announcement_accessible_init(TAnnouncementAccessible *Self) { Self->Parent.role = ATK_ROLE_NOTIFICATION; }

// ---- The accessibles of a custom control's children ---------------------------------------------
// The reader of a custom control: the accessible objects of its graphic children, in the control's
// painting order. It lives as long as the control's accessible; the control tells it of every change.

class TControlAccessible final : public TControlReader {
public:
    TControlAccessible(AtkObject *Object, TCustomControl *Control);
    ~TControlAccessible();
    TControlAccessible(const TControlAccessible &) = delete;
    TControlAccessible &operator=(const TControlAccessible &) = delete;

    int Count() const noexcept { return static_cast<int>(FChildren.size()); }
    AtkObject *Child(int Index) const;
    TCustomControl *Control() const noexcept { return FControl; }

    void ChildInserted(TGraphicControl *Child) override;
    void ChildRemoved(TGraphicControl *Child) override;
    void ChildMoved(TGraphicControl *Child) override;
    void ControlDestroyed() override;
    // Through a notification that comes to show (see Announcements above).
    void Announce(const std::string &Text) override;

private:
    void ReleaseChildren();

    using TChildren = std::vector<std::pair<TGraphicControl *, GObjectPtr<AtkObject>>>;

    AtkObject *FObject;       // the control's accessible: owns this
    TCustomControl *FControl; // null once the control is gone
    TChildren FChildren;
    GObjectPtr<AtkObject> FAnnouncement; // made on the first announcement
};

GObjectPtr<AtkObject> NewChildAccessible(TGraphicControl *Control, AtkObject *Parent) {
    GObjectPtr<AtkObject> Object(ATK_OBJECT(g_object_new(t_graphic_control_accessible_get_type(), nullptr)));
    TGraphicControlAccessible *Self = AsChild(Object.get());
    Self->Control = Control;
    Self->Reported = Control->BoundsRect();
    Self->ReportedVisible = Control->Visible();
    Self->ReportedShowing = Showing(Control);
    atk_object_set_parent(Object.get(), Parent);
    return Object;
}

// The object's control is gone: from now on the object reads as defunct to a reader that still
// holds it, and this layer lets it go. The reader has learnt of the removal from the parent's
// children-changed notice; no state-change notice for "defunct" is sent, since the AT-SPI bridge
// (at-spi2-core 2.46) leaks the list of event properties it builds for each such notice while a
// client listens for state changes: 56 bytes for every tile removed.
void Defunct(GObjectPtr<AtkObject> Object) { AsChild(Object.get())->Control = nullptr; }

TControlAccessible::TControlAccessible(AtkObject *Object, TCustomControl *Control)
    : FObject(Object), FControl(Control) {
    FControl->SetReader(this);
    for (int32_t I = 0; I < FControl->ControlCount(); ++I) {
        TGraphicControl *Child = FControl->Controls(I);
        FChildren.emplace_back(Child, NewChildAccessible(Child, FObject));
    }
}

TControlAccessible::~TControlAccessible() {
    if (FControl)
        FControl->SetReader(nullptr);
    ReleaseChildren();
}

AtkObject *TControlAccessible::Child(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FChildren[static_cast<size_t>(Index)].second.get();
}

void TControlAccessible::ChildInserted(TGraphicControl *Child) {
    AtkObject *Object = FChildren.emplace_back(Child, NewChildAccessible(Child, FObject)).second.get();
    g_signal_emit_by_name(FObject, "children-changed::add", Count() - 1, Object);
}

void TControlAccessible::ChildRemoved(TGraphicControl *Child) {
    auto Found = std::find_if(FChildren.begin(), FChildren.end(), [Child](const auto &C) { return C.first == Child; });
    if (Found == FChildren.end())
        return;
    GObjectPtr<AtkObject> Object = std::move(Found->second);
    const auto Index = static_cast<gint>(Found - FChildren.begin());
    FChildren.erase(Found);
    g_signal_emit_by_name(FObject, "children-changed::remove", Index, Object.get());
    Defunct(std::move(Object));
}

void TControlAccessible::ChildMoved(TGraphicControl *Child) {
    auto Found = std::find_if(FChildren.begin(), FChildren.end(), [Child](const auto &C) { return C.first == Child; });
    if (Found == FChildren.end())
        return;
    AtkObject *Object = Found->second.get();
    TGraphicControlAccessible *Self = AsChild(Object);
    const TRect Bounds = Child->BoundsRect();
    if (Bounds == Self->Reported && Child->Visible() == Self->ReportedVisible)
        return;
    Self->Reported = Bounds;
    Self->ReportedVisible = Child->Visible();

    AtkRectangle Extents;
    atk_component_get_extents(ATK_COMPONENT(Object), &Extents.x, &Extents.y, &Extents.width, &Extents.height,
                              ATK_XY_SCREEN);
    g_signal_emit_by_name(Object, "bounds-changed", &Extents);
    if (Child->OnAccessibleName)
        g_object_notify(G_OBJECT(Object), "accessible-name");
    g_object_notify(G_OBJECT(Object), "accessible-description");
    g_signal_emit_by_name(Object, "visible-data-changed");
    if (const bool IsShowing = Showing(Child); IsShowing != Self->ReportedShowing) {
        Self->ReportedShowing = IsShowing;
        atk_object_notify_state_change(Object, ATK_STATE_SHOWING, IsShowing);
    }
}

void TControlAccessible::ControlDestroyed() {
    FControl = nullptr;
    ReleaseChildren();
}

void TControlAccessible::Announce(const std::string &Text) {
    if (!FAnnouncement) {
        FAnnouncement.reset(ATK_OBJECT(g_object_new(t_announcement_accessible_get_type(), nullptr)));
        atk_object_set_parent(FAnnouncement.get(), FObject);
    }
    atk_object_set_name(FAnnouncement.get(), Text.c_str());
    atk_object_notify_state_change(FAnnouncement.get(), ATK_STATE_SHOWING, TRUE);
}

void TControlAccessible::ReleaseChildren() {
    TChildren Gone;
    Gone.swap(FChildren);
    for (auto &[Control, Object] : Gone)
        Defunct(std::move(Object));
}

// ---- The accessible of a custom control ---------------------------------------------------------
// A panel named by the control, derived from the accessible that GTK's accessibility module makes
// for a drawing area, with the accessibles of the graphic children as its children.

GQuark ReaderQuark() {
    static const GQuark Quark = g_quark_from_static_string("roomlayout-control-accessible");
    return Quark;
}

// The reader that a custom control's accessible carries: the accessibles of the control's children.
TControlAccessible *ReaderOf(AtkObject *Object) {
    return static_cast<TControlAccessible *>(g_object_get_qdata(G_OBJECT(Object), ReaderQuark()));
}

gpointer GAreaParentClass = nullptr;

gint AreaGetNChildren(AtkObject *Object) {
    const TControlAccessible *Children = ReaderOf(Object);
    return Children ? Children->Count() : 0;
}

AtkObject *AreaRefChild(AtkObject *Object, gint Index) {
    const TControlAccessible *Children = ReaderOf(Object);
    AtkObject *Child = Children ? Children->Child(Index) : nullptr;
    return Child ? ATK_OBJECT(g_object_ref(Child)) : nullptr;
}

const gchar *AreaGetName(AtkObject *Object) {
    const TControlAccessible *Children = ReaderOf(Object);
    if (Children && Children->Control() && !Children->Control()->AccessibleName().empty())
        return Children->Control()->AccessibleName().c_str();
    return ATK_OBJECT_CLASS(GAreaParentClass)->get_name(Object);
}

// The child drawn on top at a point, as the pointer finds it: the last visible child containing it.
AtkObject *AreaRefAccessibleAtPoint(AtkComponent *Component, gint X, gint Y, AtkCoordType Coords) {
    const TControlAccessible *Children = ReaderOf(ATK_OBJECT(Component));
    for (int I = Children ? Children->Count() - 1 : -1; I >= 0; --I) {
        AtkObject *Child = Children->Child(I);
        if (atk_state_set_contains_state(GObjectPtr<AtkStateSet>(atk_object_ref_state_set(Child)).get(),
                                         ATK_STATE_SHOWING) &&
            atk_component_contains(ATK_COMPONENT(Child), X, Y, Coords))
            return ATK_OBJECT(g_object_ref(Child));
    }
    return nullptr;
}

void AreaComponentInit(gpointer Interface, gpointer) {
    static_cast<AtkComponentIface *>(Interface)->ref_accessible_at_point = AreaRefAccessibleAtPoint;
}

void AreaClassInit(gpointer Class, gpointer) {
    GAreaParentClass = g_type_class_peek_parent(Class);
    auto *Atk = ATK_OBJECT_CLASS(Class);
    Atk->get_n_children = AreaGetNChildren;
    Atk->ref_child = AreaRefChild;
    Atk->get_name = AreaGetName;
}

// Derived once from the type that the toolkit makes for drawing areas. That type is known only at
// run time (on GTK 2 it comes with the accessibility module), so it is registered here by hand, with
// the parent's sizes, where the other types of the layer use G_DEFINE_TYPE.
GType AreaAccessibleType(GType Parent) {
    static const GType Type = [Parent] {
        GTypeQuery Query;
        g_type_query(Parent, &Query);
        GTypeInfo Info{};
        Info.class_size = static_cast<guint16>(Query.class_size);
        Info.class_init = AreaClassInit;
        Info.instance_size = static_cast<guint16>(Query.instance_size);
        GType T = g_type_register_static(Parent, "TCustomControlAccessible", &Info, GTypeFlags(0));
        // Takes over the parent's component methods but the one that finds a child at a point.
        const GInterfaceInfo Component{AreaComponentInit, nullptr, nullptr};
        g_type_add_interface_static(T, ATK_TYPE_COMPONENT, &Component);
        return T;
    }();
    return Type;
}

// Made for a custom control's widget when a reader first asks; null where the toolkit makes no
// accessibles (on GTK 2 without its accessibility module).
AtkObject *MakeAccessible(GtkWidget *Widget) {
    const GType Parent = Toolkit::WidgetAccessibleType();
    if (Parent == G_TYPE_INVALID)
        return nullptr;
    AtkObject *Object = Toolkit::NewWidgetAccessible(AreaAccessibleType(Parent), Widget);
    atk_object_set_role(Object, ATK_ROLE_PANEL);
    auto *Children = new TControlAccessible(Object, CustomControlOf(Widget));
    g_object_set_qdata_full(G_OBJECT(Object), ReaderQuark(), Children,
                            [](gpointer Data) { delete static_cast<TControlAccessible *>(Data); });
    return Object;
}

} // namespace

void ReadCustomControlsAloud() { SetAccessibleMaker(MakeAccessible); }

} // namespace Forms
