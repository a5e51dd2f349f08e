#include "desktops.h"

#include "gui_util.h"

#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;

// GTK 2: a theme of the test's own, written into the run's home, which paints with the pixmap engine
// from images; the engine leaves a style's light and dark colours unset until the style is attached.
constexpr const char *OwnPixmapTheme = "(pixmap)";

struct TDesktop {
    const char *Name;
    int Toolkit; // 2 or 3; 0: both
    // GTK 2: a theme's directory (or OwnPixmapTheme); GTK 3: GTK_THEME. Null: the toolkit's default.
    const char *Theme = nullptr;
    std::vector<const char *> Engines{}; // GTK 2: the theme engines its files load
    const char *Packages = nullptr;      // the Debian packages of the theme and its engines, if not GTK's own
    const char *Font = nullptr;          // the font of the toolkit's settings (gtk-font-name)
    int XftDpi = 0;                      // Xft.dpi in the display's resources
    const char *UserCss = nullptr;       // GTK 3: the user's gtk.css
    const char *DpiScale = nullptr;      // GTK 3: GDK_DPI_SCALE
};

// Each desktop is a run of its own (tests/gui/CMakeLists.txt reads the names and toolkits from here):
// every engine that Debian's GTK 2 themes use, the themes of GTK 3 that Debian has, and each way a
// user makes the font larger.
const TDesktop Desktops[] = {
    {.Name = "Adwaita", .Toolkit = 2, .Theme = "Adwaita", .Engines = {"adwaita", "pixmap"}, .Packages = "gnome-themes-extra"},
    {.Name = "Adwaita-dark", .Toolkit = 2, .Theme = "Adwaita-dark", .Engines = {"adwaita", "pixmap"},
     .Packages = "gnome-themes-extra"},
    {.Name = "Breeze", .Toolkit = 2, .Theme = "Breeze", .Engines = {"adwaita", "pixmap"},
     .Packages = "breeze-gtk-theme gnome-themes-extra"},
    {.Name = "Breeze-Dark", .Toolkit = 2, .Theme = "Breeze-Dark", .Engines = {"adwaita", "pixmap"},
     .Packages = "breeze-gtk-theme gnome-themes-extra"},
    {.Name = "Clearlooks", .Toolkit = 2, .Theme = "Clearlooks", .Engines = {"clearlooks"}, .Packages = "gtk2-engines"},
    {.Name = "Industrial", .Toolkit = 2, .Theme = "Industrial", .Engines = {"industrial"}, .Packages = "gtk2-engines"},
    {.Name = "Mist", .Toolkit = 2, .Theme = "Mist", .Engines = {"mist"}, .Packages = "gtk2-engines"},
    {.Name = "Greybird", .Toolkit = 2, .Theme = "Greybird", .Engines = {"murrine", "pixmap"},
     .Packages = "greybird-gtk-theme"},
    {.Name = "HighContrast", .Toolkit = 2, .Theme = "HighContrast", .Engines = {"hcengine"},
     .Packages = "gnome-accessibility-themes gtk2-engines"},
    {.Name = "Raleigh", .Toolkit = 2, .Theme = "Raleigh"},
    {.Name = "pixmap", .Toolkit = 2, .Theme = OwnPixmapTheme, .Engines = {"pixmap"}, .Packages = "gtk2-engines-pixbuf"},
    {.Name = "Adwaita", .Toolkit = 3, .Theme = "Adwaita"},
    {.Name = "Adwaita-dark", .Toolkit = 3, .Theme = "Adwaita:dark"},
    {.Name = "Breeze", .Toolkit = 3, .Theme = "Breeze", .Packages = "breeze-gtk-theme"},
    {.Name = "Breeze-Dark", .Toolkit = 3, .Theme = "Breeze-Dark", .Packages = "breeze-gtk-theme"},
    {.Name = "HighContrast", .Toolkit = 3, .Theme = "HighContrast"},
    {.Name = "HighContrastInverse", .Toolkit = 3, .Theme = "HighContrastInverse"},
    {.Name = "xft-dpi-192", .Toolkit = 0, .XftDpi = 192},
    {.Name = "font-20", .Toolkit = 0, .Font = "Sans 20"},
    {.Name = "css-24px", .Toolkit = 3, .UserCss = "* { font-size: 24px; }\n"},
    {.Name = "dpi-scale-2", .Toolkit = 3, .DpiScale = "2"},
};

bool ForThisToolkit(const TDesktop &D) { return D.Toolkit == 0 || D.Toolkit == GTK_MAJOR_VERSION; }

void Write(const fs::path &Path, const std::string &Text) {
    fs::create_directories(Path.parent_path());
    std::ofstream Out(Path);
    Out << Text;
    if (!Out.flush())
        throw std::runtime_error("cannot write " + Path.string());
}

// The run's home, removed when the run ends.
struct THome {
    fs::path Path;
    ~THome() {
        std::error_code Ignored;
        fs::remove_all(Path, Ignored);
    }
};

const fs::path &Home() {
    static THome Home = [] {
        char Template[] = "/tmp/roomlayout-desktop-XXXXXX";
        if (!mkdtemp(Template))
            throw std::runtime_error("no home for the desktop");
        return THome{Template};
    }();
    return Home.Path;
}

// A theme's file in the system's data directories; empty where none has it.
fs::path SystemThemeFile(const std::string &Theme, const char *File) {
    for (const gchar *const *Dir = g_get_system_data_dirs(); *Dir; ++Dir) {
        fs::path Path = fs::path(*Dir) / "themes" / Theme / File;
        if (fs::exists(Path))
            return Path;
    }
    return {};
}

void WritePng(const fs::path &Path, guint32 Rgb) {
    GdkPixbuf *Pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
    gdk_pixbuf_fill(Pixbuf, Rgb << 8 | 0xff);
    const gboolean Saved = gdk_pixbuf_save(Pixbuf, Path.c_str(), "png", nullptr, nullptr);
    g_object_unref(Pixbuf);
    if (!Saved)
        throw std::runtime_error("cannot write " + Path.string());
}

// Every widget and the buttons (with a background of their own) painted from images, as pixmap themes
// such as Breeze's do.
fs::path WriteOwnPixmapTheme() {
    const fs::path Dir = Home() / "themes" / "Pixmap" / "gtk-2.0";
    fs::create_directories(Dir);
    WritePng(Dir / "face.png", 0xb0c4de);
    WritePng(Dir / "button.png", 0xd8bfd8);
    const std::string Face = (Dir / "face.png").string(), Button = (Dir / "button.png").string();
    Write(Dir / "gtkrc", "style \"pixmap-default\" {\n"
                         "  bg[NORMAL] = \"#b0c4de\"\n"
                         "  engine \"pixmap\" {\n"
                         "    image { function = BOX file = \"" + Face + "\" border = {1, 1, 1, 1} stretch = TRUE }\n"
                         "  }\n"
                         "}\n"
                         "style \"pixmap-button\" {\n"
                         "  bg[NORMAL] = \"#d8bfd8\"\n"
                         "  engine \"pixmap\" {\n"
                         "    image { function = BOX file = \"" + Button + "\" border = {2, 2, 2, 2} stretch = TRUE }\n"
                         "  }\n"
                         "}\n"
                         "class \"GtkWidget\" style \"pixmap-default\"\n"
                         "widget_class \"*<GtkButton>\" style \"pixmap-button\"\n");
    return Dir / "gtkrc";
}

// GTK 2: the theme's files and the font, in this order, instead of the system's and the user's.
std::string SetUpGtk2(const TDesktop &D) {
    std::string Missing;
    std::string Files;
    if (D.Theme && D.Theme == std::string(OwnPixmapTheme)) {
        Files = WriteOwnPixmapTheme().string();
    } else if (D.Theme) {
        Files = SystemThemeFile(D.Theme, "gtk-2.0/gtkrc").string();
        if (Files.empty())
            Missing = std::string("the GTK 2 theme ") + D.Theme;
    }
    for (const char *Engine : D.Engines)
        if (!fs::exists(fs::path(ThemeEngineDir()) / (std::string("lib") + Engine + ".so")))
            Missing += std::string(Missing.empty() ? "" : ", ") + "the GTK 2 theme engine " + Engine;
    Write(Home() / "gtkrc-font", D.Font ? std::string("gtk-font-name = \"") + D.Font + "\"\n" : "");
    Files += (Files.empty() ? "" : ":") + (Home() / "gtkrc-font").string();
    g_setenv("GTK2_RC_FILES", Files.c_str(), TRUE);
    return Missing;
}

// GTK 3: the theme, the settings, the user's style sheet and the scale of the font.
std::string SetUpGtk3(const TDesktop &D) {
    std::string Missing;
    if (D.Theme && D.Packages && SystemThemeFile(D.Theme, "gtk-3.0/gtk.css").empty())
        Missing = std::string("the GTK 3 theme ") + D.Theme;
    g_setenv("GTK_THEME", D.Theme ? D.Theme : "Adwaita", TRUE);
    g_setenv("GDK_DPI_SCALE", D.DpiScale ? D.DpiScale : "1", TRUE);
    Write(Home() / "config" / "gtk-3.0" / "settings.ini",
          std::string("[Settings]\ngtk-font-name=") + (D.Font ? D.Font : "DejaVu Sans 10") +
              "\ngtk-enable-animations=false\n");
    if (D.UserCss)
        Write(Home() / "config" / "gtk-3.0" / "gtk.css", D.UserCss);
    return Missing;
}

// The display's resources, which Xlib reads as a program opens the display (what xrdb sets).
void SetDisplayResources(const std::string &Resources) {
    Display *X = XOpenDisplay(nullptr);
    if (!X)
        throw std::runtime_error("no X display to set the resources of");
    XChangeProperty(X, DefaultRootWindow(X), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(Resources.data()), int(Resources.size()));
    XSync(X, False);
    XCloseDisplay(X);
}

} // namespace

bool SetUpDesktop(const std::string &Name, std::string &Missing) {
    const TDesktop *Found = nullptr;
    for (const TDesktop &D : Desktops)
        if (Name == D.Name && ForThisToolkit(D))
            Found = &D;
    if (!Found)
        return false;
    g_setenv("HOME", Home().c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (Home() / "config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (Home() / "data").c_str(), TRUE);
    Missing = GTK_MAJOR_VERSION == 2 ? SetUpGtk2(*Found) : SetUpGtk3(*Found);
    if (!Missing.empty() && Found->Packages)
        Missing += std::string(" (Debian packages: ") + Found->Packages + ")";
    if (Found->XftDpi)
        SetDisplayResources("Xft.dpi:\t" + std::to_string(Found->XftDpi) + "\n");
    return true;
}

std::string DesktopNames() {
    std::string Names;
    for (const TDesktop &D : Desktops)
        if (ForThisToolkit(D))
            Names += (Names.empty() ? "" : " ") + std::string(D.Name);
    return Names;
}
