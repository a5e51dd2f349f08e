// The program's icon art in the forms desktops ask for: read from the XPM source compiled into the
// icon tool, resized to the sizes of an icon theme, and drawn as scalable vector graphics. Pure
// functions on pixels in memory; reading and writing image files is left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom with no padding.
struct RgbaImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;

    RgbaImage() = default;
    RgbaImage(int Width, int Height); // every pixel transparent black

    uint8_t *At(int X, int Y) { return Pixels.data() + (static_cast<size_t>(Y) * Width + X) * 4; }
    const uint8_t *At(int X, int Y) const { return Pixels.data() + (static_cast<size_t>(Y) * Width + X) * 4; }
    friend bool operator==(const RgbaImage &, const RgbaImage &) = default;
};

// Decodes XPM 3 image data as a C array of strings holds it: the values line "WIDTH HEIGHT COLOURS
// CHARS_PER_PIXEL" (a hot spot and XPMEXT after them are ignored), one line per colour, one line
// per row. Each colour's "c" (colour visual) value is used: "None" (transparent black, 0 0 0 0)
// or "#RRGGBB"; named colours are not read. Throws std::invalid_argument naming what is wrong for
// anything else: a missing or short line, an unknown pixel, a size that does not fit the lines.
RgbaImage ReadXpm(std::span<const char *const> Lines);

// Resizes by area: each target pixel is the average of the source area it covers, every source
// pixel weighted by the share of that area it covers, colours weighted by their opacity so that
// transparent pixels add no colour of their own. For a whole multiple of the source size this is
// exactly nearest neighbour (every source pixel becomes a solid block), for a whole fraction it is a
// plain box average, and between the two only the target pixels across which a source pixel edge
// runs are mixed: pixel art stays as crisp as the target grid allows.
// Throws std::invalid_argument for an empty source or a target size below 1.
RgbaImage ResizeByArea(const RgbaImage &Source, int Width, int Height);

// The art as an SVG document of Width x Height user units, one rectangle for each horizontal run
// of equal non-transparent pixels, drawn without anti-aliasing between them.
std::string PixelArtSvg(const RgbaImage &Art);
