/*
 * Checks three operations on RGBA images: reading them from XPM text, resizing them by the area
 * each source pixel covers, and writing them as SVG rectangles. Each is tested by itself on images
 * built here pixel by pixel, so a fault in one does not show up in the tests of another. Most
 * expected colours are worked out by hand; the SVG is instead drawn back into pixels and compared
 * with the image it came from. The helpers take coordinates as column, then row, and bytes as red,
 * green, blue, opacity.
 */
#include "iconart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Rgba = std::array<uint8_t, 4>;

// Copies the four bytes into an array, which compares by value; the pointer from At would compare
// by address.
Rgba PixelAt(const RgbaImage &Image, int X, int Y) {
    const uint8_t *P = Image.At(X, Y);
    return {P[0], P[1], P[2], P[3]};
}

void SetPixel(RgbaImage &Image, int X, int Y, Rgba Value) {
    std::copy(Value.begin(), Value.end(), Image.At(X, Y));
}

// Every pixel different from its neighbours, some of them partly transparent.
RgbaImage Pattern(int Width, int Height) {
    RgbaImage Image(Width, Height);
    // The casts keep the low byte, so large coordinates wrap: at column 47 an opacity of 90 + 423
    // = 513 becomes 1. At the sizes used here no pixel's opacity becomes 0, so every pixel of a
    // fresh pattern is visible.
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            SetPixel(Image, X, Y,
                     {static_cast<uint8_t>(X * 37 + Y * 11), static_cast<uint8_t>(X * 5 + Y * 53),
                      static_cast<uint8_t>(X * Y * 7 + 3), static_cast<uint8_t>((X + Y) % 3 == 0 ? 255 : 90 + X * 9)});
    return Image;
}

RgbaImage Solid(int Width, int Height, Rgba Value) {
    RgbaImage Image(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            SetPixel(Image, X, Y, Value);
    return Image;
}

constexpr Rgba Black{0, 0, 0, 255};
// The same colour as #8ED7B5 in the XPM art and #8ed7b5 in the SVG text below.
constexpr Rgba Green{142, 215, 181, 255};
// Colour and opacity are both zero, since whole images are compared byte for byte and a leftover
// colour under zero opacity would count as a difference.
constexpr Rgba Clear{0, 0, 0, 0};

TEST(ReadXpm, DecodesColoursAndTransparency) {
    // A "None" pixel is transparent black, whatever the colour key's case or a second visual says.
    const char *const Art[] = {
        "3 2 4 1 0 0", // a hot spot after the four values is ignored
        ". c None",
        "g c #8ED7B5",
        "k s border c #000000 m black",
        "w m white c #fFfFfF",
        "g.k",
        "wkg",
    };
    // Pixel (1, 0) is "." and is not set here: the expected image relies on a new RgbaImage
    // starting as transparent black.
    RgbaImage Expected(3, 2);
    SetPixel(Expected, 0, 0, Green);
    SetPixel(Expected, 2, 0, Black);
    SetPixel(Expected, 0, 1, {255, 255, 255, 255});
    SetPixel(Expected, 1, 1, Black);
    SetPixel(Expected, 2, 1, Green);
    EXPECT_EQ(ReadXpm(Art), Expected);
}

TEST(ReadXpm, ReadsPixelsOfSeveralCharacters) {
    // Two characters a pixel; codes that share a first character are told apart by the second.
    const char *const Art[] = {
        "2 2 3 2",
        "aa c #010203",
        "ab c #A0B0C0",
        "  c NONE",
        "aaab",
        "  aa",
    };
    // The rows split into "aa" "ab" and "  " "aa". Two blanks are a code like any other, so codes
    // must be cut by their length and not at white space. Pixel (0, 1) is that transparent code
    // and stays unset.
    RgbaImage Expected(2, 2);
    SetPixel(Expected, 0, 0, {1, 2, 3, 255});
    SetPixel(Expected, 1, 0, {160, 176, 192, 255});
    SetPixel(Expected, 1, 1, {1, 2, 3, 255});
    EXPECT_EQ(ReadXpm(Art), Expected);
}

TEST(ReadXpm, RejectsWhatItCannotRead) {
    struct Case {
        const char *What;
        std::vector<const char *> Lines;
    };
    // The art is kept as small as possible around the fault. With a zero width the row is empty
    // too, so it agrees with the header; with two colours announced, the "." line stands where the
    // second colour should be.
    const Case Cases[] = {
        {"no lines", {}},
        {"three values", {"1 1 1", ". c None", "."}},
        {"a zero width", {"0 1 1 1", ". c None", ""}},
        {"a width that is no number", {"1x 1 1 1", ". c None", "."}},
        {"a colour line missing", {"1 1 2 1", ". c None", "."}},
        {"a row missing", {"1 2 1 1", ". c None", "."}},
        {"a row too short", {"2 1 1 1", ". c None", "."}},
        {"a pixel of no colour", {"2 1 1 1", ". c None", ".x"}},
        {"a named colour", {"1 1 1 1", ". c green", "."}},
        {"a colour of three hex digits", {"1 1 1 1", ". c #fff", "."}},
        {"a colour with a bad hex digit", {"1 1 1 1", ". c #00ff0g", "."}},
        {"only a mono visual", {"1 1 1 1", ". m black", "."}},
        {"a null line", {"1 1 1 1", nullptr, "."}},
    };
    for (const Case &C : Cases)
        EXPECT_THROW(ReadXpm(C.Lines), std::invalid_argument) << C.What;
}

// The pattern has partly transparent pixels, so weighting colours by opacity and dividing it out
// again must lose nothing.
TEST(ResizeByArea, TheSameSizeGivesTheSameImage) {
    const RgbaImage Source = Pattern(7, 5);
    EXPECT_EQ(ResizeByArea(Source, 7, 5), Source);
}

TEST(ResizeByArea, AWholeMultipleRepeatsEverySourcePixelAsABlock) {
    const RgbaImage Source = Pattern(6, 4);
    for (int Factor : {2, 3, 5}) {
        const RgbaImage Big = ResizeByArea(Source, 6 * Factor, 4 * Factor);
        ASSERT_EQ(Big.Width, 6 * Factor);
        ASSERT_EQ(Big.Height, 4 * Factor);
        // At a whole factor each target pixel lies inside one source pixel, which integer division
        // finds: at factor 5, column 7 comes from source column 1.
        for (int Y = 0; Y < Big.Height; ++Y)
            for (int X = 0; X < Big.Width; ++X)
                ASSERT_EQ(PixelAt(Big, X, Y), PixelAt(Source, X / Factor, Y / Factor))
                    << "factor " << Factor << " at " << X << "," << Y;
    }
}

TEST(ResizeByArea, AWholeFractionAveragesEachBlock) {
    RgbaImage Source(4, 2);
    // Left block: three black pixels and one white one; right block: four grey ones.
    SetPixel(Source, 0, 0, Black);
    SetPixel(Source, 1, 0, Black);
    SetPixel(Source, 0, 1, Black);
    SetPixel(Source, 1, 1, {255, 255, 255, 255});
    for (int X = 2; X < 4; ++X)
        for (int Y = 0; Y < 2; ++Y)
            SetPixel(Source, X, Y, {10, 20, 30, 255});
    const RgbaImage Small = ResizeByArea(Source, 2, 1);
    // The result is rounded to the nearest value; cutting off the fraction would give 63.
    EXPECT_EQ(PixelAt(Small, 0, 0), (Rgba{64, 64, 64, 255})); // 255 / 4 = 63.75
    EXPECT_EQ(PixelAt(Small, 1, 0), (Rgba{10, 20, 30, 255}));
}

TEST(ResizeByArea, FourThirdsMixesOnlyWhereASourceEdgeCrossesATargetPixel) {
    // Enlarged four times, A B C reads AAAA BBBB CCCC; in threes: AAA, ABB, BBC, CCC.
    RgbaImage Source(3, 1);
    // All channels are multiples of three, so the blends below come out whole and do not depend on
    // rounding: for red, 2 * 90 / 3 = 60 and (180 + 255) / 3 = 145.
    SetPixel(Source, 0, 0, {0, 0, 0, 255});
    SetPixel(Source, 1, 0, {90, 30, 240, 255});
    SetPixel(Source, 2, 0, {255, 255, 255, 255});
    const RgbaImage Wide = ResizeByArea(Source, 4, 1);
    EXPECT_EQ(PixelAt(Wide, 0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(Wide, 1, 0), (Rgba{60, 20, 160, 255}));  // (0 + 2 * B) / 3
    EXPECT_EQ(PixelAt(Wide, 2, 0), (Rgba{145, 105, 245, 255})); // (2 * B + 255) / 3
    EXPECT_EQ(PixelAt(Wide, 3, 0), (Rgba{255, 255, 255, 255}));
}

TEST(ResizeByArea, TransparentPixelsAddNoColour) {
    RgbaImage Source(2, 1);
    SetPixel(Source, 0, 0, {200, 100, 50, 255});
    SetPixel(Source, 1, 0, Clear);
    // The clear pixel has weight 0, so the colour stays as it was; a plain average would darken it
    // to 100, 50, 25. Only the opacity is halved, 127.5 rounding to 128.
    EXPECT_EQ(PixelAt(ResizeByArea(Source, 1, 1), 0, 0), (Rgba{200, 100, 50, 128}));

    RgbaImage Faint(2, 1); // a faint white beside an opaque black: opacity weighs the colours
    SetPixel(Faint, 0, 0, Black);
    SetPixel(Faint, 1, 0, {255, 255, 255, 85});
    // The opacity itself is a plain mean: (255 + 85) / 2 = 170.
    EXPECT_EQ(PixelAt(ResizeByArea(Faint, 1, 1), 0, 0), (Rgba{64, 64, 64, 170})); // 255 * 85 / 340

    // Here the weights add up to zero, so there is nothing to divide the colours by; the result
    // must still be transparent black.
    EXPECT_EQ(ResizeByArea(Solid(6, 6, Clear), 4, 4), Solid(4, 4, Clear));
}

TEST(ResizeByArea, ASolidImageStaysSolidAtEverySize) {
    const RgbaImage Source = Solid(48, 48, Green);
    // Sizes such as 22 and 64 are no whole fraction or multiple of 48, so target pixels mix parts
    // of several source pixels. The parts must add up to exactly one whole, or the colour would
    // drift.
    for (int Size : {16, 22, 24, 32, 64, 128, 256})
        EXPECT_EQ(ResizeByArea(Source, Size, Size), Solid(Size, Size, Green)) << Size;
}

TEST(ResizeByArea, TheTotalCoverageIsKept) {
    // Area weighting keeps the mean opacity: every target pixel is off by at most half a step.
    const RgbaImage Source = Pattern(48, 48);
    uint64_t SourceAlpha = 0;
    for (int Y = 0; Y < 48; ++Y)
        for (int X = 0; X < 48; ++X)
            SourceAlpha += Source.At(X, Y)[3];
    for (int Size : {16, 22, 24, 32, 64, 128, 256}) {
        const RgbaImage Target = ResizeByArea(Source, Size, Size);
        uint64_t TargetAlpha = 0;
        for (int Y = 0; Y < Size; ++Y)
            for (int X = 0; X < Size; ++X)
                TargetAlpha += Target.At(X, Y)[3];
        // The sum of opacities grows with the number of pixels: at size 16 it should be a ninth of
        // the source's, give or take 128 for 256 pixels.
        const double Expected = static_cast<double>(SourceAlpha) * Size * Size / (48 * 48);
        EXPECT_NEAR(static_cast<double>(TargetAlpha), Expected, 0.5 * Size * Size) << Size;
    }
}

TEST(ResizeByArea, WidthAndHeightAreIndependent) {
    RgbaImage Source(2, 2);
    SetPixel(Source, 0, 0, Black);
    SetPixel(Source, 1, 0, Green);
    SetPixel(Source, 0, 1, Green);
    SetPixel(Source, 1, 1, Black);
    const RgbaImage Stretched = ResizeByArea(Source, 4, 1); // each column doubled, the rows averaged
    // Each column holds one black and one green pixel, so all four results agree: 142 / 2 = 71,
    // 107.5 rounds to 108 and 90.5 to 91.
    EXPECT_EQ(PixelAt(Stretched, 0, 0), (Rgba{71, 108, 91, 255}));
    EXPECT_EQ(PixelAt(Stretched, 1, 0), PixelAt(Stretched, 0, 0));
    EXPECT_EQ(PixelAt(Stretched, 3, 0), PixelAt(Stretched, 0, 0));
}

TEST(ResizeByArea, RejectsEmptyImagesAndSizes) {
    EXPECT_THROW(ResizeByArea(RgbaImage(), 4, 4), std::invalid_argument);
    EXPECT_THROW(ResizeByArea(Pattern(3, 3), 0, 4), std::invalid_argument);
    EXPECT_THROW(ResizeByArea(Pattern(3, 3), 4, -1), std::invalid_argument);
    // Width and Height still say 3 by 3 while the pixel data is one element short, so the resize
    // has to compare the two before it reads.
    RgbaImage Short = Pattern(3, 3);
    Short.Pixels.pop_back();
    EXPECT_THROW(ResizeByArea(Short, 4, 4), std::invalid_argument);
}

// Draws the SVG's rectangles back into pixels; fails on anything it does not expect.
RgbaImage RasterizeSvg(const std::string &Svg, int Width, int Height) {
    RgbaImage Image(Width, Height);
    // The height is fixed at 1, so a rectangle covers part of a single row. The opacity group is
    // optional, and a rectangle without it is opaque.
    const std::regex Rect(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="1" fill="#([0-9a-f]{6})"(?: fill-opacity="([0-9.]+)")?/>)re");
    for (auto It = std::sregex_iterator(Svg.begin(), Svg.end(), Rect); It != std::sregex_iterator(); ++It) {
        const std::smatch &M = *It;
        const int X = std::stoi(M[1]), Y = std::stoi(M[2]), W = std::stoi(M[3]);
        const unsigned long Fill = std::stoul(M[4].str(), nullptr, 16);
        // Adding 0.5 before the cast rounds to the nearest step: 0.353 * 255 + 0.5 = 90.515 gives
        // 90. The SVG's fraction must therefore be within half a step of the true opacity.
        const int Alpha = M[5].matched ? static_cast<int>(std::stod(M[5]) * 255 + 0.5) : 255;
        EXPECT_LE(X + W, Width);
        EXPECT_LT(Y, Height);
        // The expectations above report a rectangle outside the image but do not stop, so the loop
        // keeps its own limits to avoid writing past the pixels.
        for (int I = X; I < X + W && I < Width && Y < Height; ++I) {
            // Zero opacity stands for "not drawn yet", which works because the image starts out
            // transparent.
            EXPECT_EQ(PixelAt(Image, I, Y)[3], 0) << "pixel " << I << "," << Y << " drawn twice";
            SetPixel(Image, I, Y,
                     {static_cast<uint8_t>(Fill >> 16), static_cast<uint8_t>(Fill >> 8), static_cast<uint8_t>(Fill),
                      static_cast<uint8_t>(Alpha)});
        }
    }
    return Image;
}

TEST(PixelArtSvg, DrawsEveryVisiblePixelOnceAndNothingElse) {
    // The two opposite corners made clear below are the only invisible pixels, one at the very
    // start of the image and one at its very end.
    RgbaImage Art = Pattern(9, 6);
    SetPixel(Art, 0, 0, Clear);
    SetPixel(Art, 8, 5, Clear);
    RgbaImage Expected = Art;
    // Transparent pixels come back as transparent black whatever colour they carried.
    for (int Y = 0; Y < Art.Height; ++Y)
        for (int X = 0; X < Art.Width; ++X)
            if (Art.At(X, Y)[3] == 0)
                SetPixel(Expected, X, Y, Clear);
    const std::string Svg = PixelArtSvg(Art);
    EXPECT_EQ(RasterizeSvg(Svg, 9, 6), Expected);
    EXPECT_NE(Svg.find(R"(viewBox="0 0 9 6")"), std::string::npos) << Svg;
    EXPECT_NE(Svg.find(R"(shape-rendering="crispEdges")"), std::string::npos);
    // "</svg>" and the LF are seven characters, and nothing may follow them.
    EXPECT_EQ(Svg.substr(Svg.size() - 7), "</svg>\n");
}

TEST(PixelArtSvg, OneRectangleForARunOfEqualPixels) {
    RgbaImage Art(5, 2);
    for (int X = 0; X < 5; ++X)
        SetPixel(Art, X, 0, Green);
    SetPixel(Art, 1, 1, Black);
    SetPixel(Art, 2, 1, Black);
    const std::string Svg = PixelArtSvg(Art);
    EXPECT_NE(Svg.find(R"(<rect x="0" y="0" width="5" height="1" fill="#8ed7b5"/>)"), std::string::npos) << Svg;
    EXPECT_NE(Svg.find(R"(<rect x="1" y="1" width="2" height="1" fill="#000000"/>)"), std::string::npos) << Svg;
    const std::regex Rect("<rect ");
    // The count rules out extra rectangles: the clear pixels at columns 0, 3 and 4 of the second
    // row must give none.
    EXPECT_EQ(std::distance(std::sregex_iterator(Svg.begin(), Svg.end(), Rect), std::sregex_iterator()), 2);
}

} // namespace
