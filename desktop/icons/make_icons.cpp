// roomlayout-icons: writes the program's icon, whose one source is the XPM the program embeds as its
// window icon, as an icon theme expects it:
//   roomlayout-icons DIR SIZE...
// writes DIR/SIZExSIZE/apps/roomlayout.png for every SIZE and DIR/scalable/apps/roomlayout.svg.
// Exits with status 1 and a message on standard error when anything cannot be written.
#include "iconart.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "roomlayout.xpm"

namespace {

// The deleter behind PixbufPtr drops one reference; unique_ptr never calls it for a null pointer,
// so a failed load needs no care here.
struct Unref {
    void operator()(gpointer Object) const { g_object_unref(Object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;

// Takes over Error and frees it, so a caller must not touch it afterwards. The text is copied
// first because it belongs to the error.
std::string TakeMessage(GError *Error) {
    std::string Message = Error ? Error->message : "unknown error";
    if (Error)
        g_error_free(Error);
    return Message;
}

RgbaImage FromPixbuf(GdkPixbuf *Pixbuf) {
    if (gdk_pixbuf_get_colorspace(Pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(Pixbuf) != 8)
        throw std::runtime_error("the icon is not 8-bit RGB");
    // 3 channels for RGB, 4 when there is an alpha channel.
    const int Channels = gdk_pixbuf_get_n_channels(Pixbuf);
    const int Stride = gdk_pixbuf_get_rowstride(Pixbuf);
    // Borrowed from Pixbuf, so valid only as long as the caller holds it.
    const guchar *Data = gdk_pixbuf_read_pixels(Pixbuf);
    RgbaImage Image(gdk_pixbuf_get_width(Pixbuf), gdk_pixbuf_get_height(Pixbuf));
    for (int Y = 0; Y < Image.Height; ++Y) {
        for (int X = 0; X < Image.Width; ++X) {
            // Rows are stepped by Stride because a pixbuf row may end in padding, which RgbaImage
            // never has: with 5 RGB pixels and a stride of 16, row 1 starts at byte 16, not 15.
            const guchar *In = Data + static_cast<size_t>(Y) * Stride + static_cast<size_t>(X) * Channels;
            uint8_t *Out = Image.At(X, Y);
            std::memcpy(Out, In, 3);
            // Without an alpha channel every pixel counts as opaque.
            Out[3] = Channels == 4 ? In[3] : 255;
        }
    }
    return Image;
}

void MakeDirectory(const std::string &Path) {
    // A directory that already exists counts as success, so the tool can run again over an earlier
    // result.
    if (g_mkdir_with_parents(Path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + Path + ": " + std::strerror(errno));
}

void SavePng(const RgbaImage &Image, const std::string &Path) {
    // The pixbuf uses Image's pixels in place and, given no destroy function, never frees them;
    // Image must outlive it. Width * 4 is the full stride because rows are unpadded.
    PixbufPtr Pixbuf(gdk_pixbuf_new_from_data(Image.Pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, Image.Width,
                                              Image.Height, Image.Width * 4, nullptr, nullptr));
    GError *Error = nullptr;
    if (!gdk_pixbuf_save(Pixbuf.get(), Path.c_str(), "png", &Error, nullptr))
        throw std::runtime_error("cannot write " + Path + ": " + TakeMessage(Error));
}

void SaveText(const std::string &Text, const std::string &Path) {
    GError *Error = nullptr;
    // The length is passed explicitly, and GLib replaces the file by renaming a finished temporary
    // one, so a failed write does not leave half an SVG.
    if (!g_file_set_contents(Path.c_str(), Text.data(), static_cast<gssize>(Text.size()), &Error))
        throw std::runtime_error("cannot write " + Path + ": " + TakeMessage(Error));
}

int SizeArgument(const char *Text) {
    char *End = nullptr;
    errno = 0;
    const long Size = std::strtol(Text, &End, 10);
    // End == Text catches text without digits, *End catches a tail as in "48px", and errno catches
    // values beyond long. The upper bound also makes the cast to int lossless.
    if (errno != 0 || End == Text || *End != '\0' || Size < 1 || Size > 4096)
        throw std::runtime_error(std::string("not an icon size from 1 to 4096: \"") + Text + "\"");
    return static_cast<int>(Size);
}

} // namespace

int main(int Argc, char **Argv) {
    if (Argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", Argc > 0 ? Argv[0] : "roomlayout-icons");
        return 2;
    }
    try {
        const std::string Dir = Argv[1];
        PixbufPtr Master(gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(roomlayout_xpm)));
        if (!Master)
            throw std::runtime_error("cannot decode the icon's XPM data");
        const RgbaImage Art = FromPixbuf(Master.get());
        for (int I = 2; I < Argc; ++I) {
            // Sizes are checked one by one as they are reached, so a bad one stops the run after
            // the earlier PNGs are written.
            const int Size = SizeArgument(Argv[I]);
            const std::string AppsDir = Dir + "/" + std::to_string(Size) + "x" + std::to_string(Size) + "/apps";
            MakeDirectory(AppsDir);
            // Each size is resampled from the original art, never from another size, so the order
            // of arguments does not affect the pixels.
            SavePng(ResizeByArea(Art, Size, Size), AppsDir + "/roomlayout.png");
        }
        MakeDirectory(Dir + "/scalable/apps");
        SaveText(PixelArtSvg(Art), Dir + "/scalable/apps/roomlayout.svg");
    } catch (const std::exception &E) {
        std::fprintf(stderr, "%s: %s\n", Argv[0], E.what());
        return 1;
    }
    return 0;
}
