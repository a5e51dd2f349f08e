/*
 * Turns icon art given as XPM text into RGBA pixels, resizes such pixels by averaging areas, and
 * writes them as SVG. ReadXpm builds an image that can go to ResizeByArea or PixelArtSvg; both
 * leave their argument unchanged and return a new result. Colour is stored apart from alpha, not
 * multiplied by it, which the resizing relies on. Averages are summed in whole numbers and rounded
 * once, at the end. Malformed XPM text and unusable sizes end in std::invalid_argument.
 */
#include "iconart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string_view>

// Zero bytes make a new image fully transparent. Width is widened before the product so that it is
// not computed in int; the callers here make sure that both sizes are at least 1.
RgbaImage::RgbaImage(int Width, int Height)
    : Width(Width), Height(Height), Pixels(static_cast<size_t>(Width) * Height * 4, 0) {}

namespace {

// How one target index along an axis draws on the source indices: the source is thought of as
// enlarged `Up` times by repetition and then shrunk `Down` times by averaging, with Up / Down the
// ratio of the sizes in lowest terms. Target index T covers enlarged indices [T * Down, (T + 1) *
// Down); enlarged index E is source index E / Up. The weights of one target index add up to Down.
struct Share {
    int Source;
    // The number of enlarged indices of Source that fall into the target index, so at least 1.
    uint64_t Weight;
};

// Both sizes must be at least 1. From 48 to 36, Common is 12, Up 3 and Down 4: target 0 covers
// enlarged indices 0 to 3 and takes source 0 with weight 3 and source 1 with weight 1; target 1
// covers 4 to 7 and takes sources 1 and 2 with weight 2 each. Down is handed back because the
// caller divides by it.
std::vector<std::vector<Share>> AxisShares(int SourceSize, int TargetSize, uint64_t &Down) {
    const int Common = std::gcd(SourceSize, TargetSize);
    const int Up = TargetSize / Common;
    Down = static_cast<uint64_t>(SourceSize / Common);
    std::vector<std::vector<Share>> Shares(TargetSize);
    for (int T = 0; T < TargetSize; ++T) {
        const int64_t Begin = int64_t{T} * static_cast<int64_t>(Down);
        const int64_t End = Begin + static_cast<int64_t>(Down);
        for (int64_t E = Begin; E < End;) {
            const int64_t S = E / Up;
            // The run stops at the last copy of source S or at the end of the target's range,
            // whichever comes first. It is always past E, so the loop advances.
            const int64_t RunEnd = std::min(End, (S + 1) * Up);
            Shares[T].push_back({static_cast<int>(S), static_cast<uint64_t>(RunEnd - E)});
            E = RunEnd;
        }
    }
    return Shares;
}

// The results are views into Line's characters and must not outlive them. Runs of blanks yield no
// empty words, and a blank line yields an empty vector.
std::vector<std::string_view> Words(std::string_view Line) {
    std::vector<std::string_view> Result;
    size_t At = 0;
    while (true) {
        At = Line.find_first_not_of(" \t", At);
        if (At == std::string_view::npos)
            return Result;
        // The last word has no blank after it; the search then gives npos, which the minimum turns
        // into the line's length.
        const size_t End = std::min(Line.find_first_of(" \t", At), Line.size());
        Result.push_back(Line.substr(At, End - At));
        At = End;
    }
}

int PositiveNumber(std::string_view Word, const char *What) {
    int Value = 0;
    const auto [End, Error] = std::from_chars(Word.data(), Word.data() + Word.size(), Value);
    // Parsing stops at the first character that is not a digit, so the end is compared too: "12x"
    // is refused, as are an empty word and a number too large for int.
    if (Error != std::errc() || End != Word.data() + Word.size() || Value < 1)
        throw std::invalid_argument("XPM: the " + std::string(What) + " is not a positive number: \"" +
                                    std::string(Word) + "\"");
    return Value;
}

int HexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// The RGBA of a colour line's "c" value: "None" or "#RRGGBB".
std::array<uint8_t, 4> XpmColour(std::string_view Line, int CharsPerPixel) {
    // The pixel code is cut off before splitting, since it may itself hold a blank or be the
    // letter c. The line must be at least CharsPerPixel long, which ReadXpm checks first.
    const std::vector<std::string_view> Pairs = Words(Line.substr(static_cast<size_t>(CharsPerPixel)));
    static constexpr std::string_view Keys[] = {"c", "m", "s", "g", "g4"};
    std::string Value;
    bool Found = false;
    for (size_t I = 0; I < Pairs.size(); ++I) {
        if (Pairs[I] != "c")
            continue;
        // A value may be several words ("light green"): it runs to the next key.
        for (size_t J = I + 1; J < Pairs.size() && std::find(std::begin(Keys), std::end(Keys), Pairs[J]) == std::end(Keys); ++J)
            Value += (Value.empty() ? "" : " ") + std::string(Pairs[J]);
        Found = true;
        break;
    }
    if (!Found || Value.empty())
        throw std::invalid_argument("XPM: no colour (\"c\") in \"" + std::string(Line) + "\"");
    std::string Lower = Value;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](char C) { return C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C; });
    if (Lower == "none")
        return {0, 0, 0, 0};
    if (Value.size() == 7 && Value[0] == '#') {
        std::array<uint8_t, 4> Rgba{0, 0, 0, 255};
        bool Valid = true;
        for (int C = 0; C < 3; ++C) {
            const int High = HexDigit(Value[1 + 2 * C]), Low = HexDigit(Value[2 + 2 * C]);
            // A bad digit leaves a meaningless byte in Rgba, but Valid then stays false and the
            // array is not returned.
            Valid = Valid && High >= 0 && Low >= 0;
            Rgba[C] = static_cast<uint8_t>(High * 16 + Low);
        }
        if (Valid)
            return Rgba;
    }
    throw std::invalid_argument("XPM: a colour other than None or #RRGGBB: \"" + Value + "\"");
}

// Rounds Numerator / Denominator to the nearest integer, halves up.
uint64_t RoundedQuotient(uint64_t Numerator, uint64_t Denominator) {
    // Adding half the denominator before the truncating division does the rounding: 5 / 2 gives 12
    // / 4 = 3, and 7 / 3 gives 17 / 6 = 2. Denominator must not be 0.
    return (2 * Numerator + Denominator) / (2 * Denominator);
}

} // namespace

RgbaImage ReadXpm(std::span<const char *const> Lines) {
    auto LineAt = [&](size_t Index, const char *What) {
        if (Index >= Lines.size() || Lines[Index] == nullptr)
            throw std::invalid_argument("XPM: the " + std::string(What) + " line " + std::to_string(Index + 1) +
                                        " is missing");
        return std::string_view(Lines[Index]);
    };
    // Words after the fourth are ignored.
    const std::vector<std::string_view> Values = Words(LineAt(0, "values"));
    if (Values.size() < 4)
        throw std::invalid_argument("XPM: the values line does not give width, height, colours and characters per pixel");
    const int Width = PositiveNumber(Values[0], "width");
    const int Height = PositiveNumber(Values[1], "height");
    const int Colours = PositiveNumber(Values[2], "number of colours");
    const int CharsPerPixel = PositiveNumber(Values[3], "number of characters per pixel");

    // The keys are views into the caller's lines, which stay in place for the whole call.
    std::map<std::string_view, std::array<uint8_t, 4>> Palette;
    for (int I = 0; I < Colours; ++I) {
        const std::string_view Line = LineAt(1 + static_cast<size_t>(I), "colour");
        if (Line.size() < static_cast<size_t>(CharsPerPixel))
            throw std::invalid_argument("XPM: a colour line shorter than its pixel code: \"" + std::string(Line) + "\"");
        // If a pixel code occurs twice, the later line wins.
        Palette[Line.substr(0, static_cast<size_t>(CharsPerPixel))] = XpmColour(Line, CharsPerPixel);
    }

    RgbaImage Image(Width, Height);
    const size_t RowLength = static_cast<size_t>(Width) * static_cast<size_t>(CharsPerPixel);
    for (int Y = 0; Y < Height; ++Y) {
        const std::string_view Row = LineAt(1 + static_cast<size_t>(Colours) + static_cast<size_t>(Y), "pixel");
        // Only too short a row is an error; characters past RowLength are not read.
        if (Row.size() < RowLength)
            throw std::invalid_argument("XPM: row " + std::to_string(Y + 1) + " has fewer than " +
                                        std::to_string(Width) + " pixels");
        for (int X = 0; X < Width; ++X) {
            const auto Found = Palette.find(Row.substr(static_cast<size_t>(X) * static_cast<size_t>(CharsPerPixel),
                                                       static_cast<size_t>(CharsPerPixel)));
            if (Found == Palette.end())
                throw std::invalid_argument("XPM: row " + std::to_string(Y + 1) + " has a pixel of no colour at column " +
                                            std::to_string(X + 1));
            std::copy(Found->second.begin(), Found->second.end(), Image.At(X, Y));
        }
    }
    return Image;
}

RgbaImage ResizeByArea(const RgbaImage &Source, int Width, int Height) {
    if (Source.Width < 1 || Source.Height < 1 ||
        Source.Pixels.size() != static_cast<size_t>(Source.Width) * Source.Height * 4)
        throw std::invalid_argument("ResizeByArea: the source image is empty or malformed");
    if (Width < 1 || Height < 1)
        throw std::invalid_argument("ResizeByArea: the target size must be at least 1 x 1");
    uint64_t DownX = 0, DownY = 0;
    const auto SharesX = AxisShares(Source.Width, Width, DownX);
    const auto SharesY = AxisShares(Source.Height, Height, DownY);
    // The weights of one target pixel add up to this on both axes together, so it is the divisor
    // for alpha.
    const uint64_t Area = DownX * DownY;

    RgbaImage Target(Width, Height);
    for (int Y = 0; Y < Height; ++Y) {
        for (int X = 0; X < Width; ++X) {
            uint64_t Alpha = 0;      // sum of weight * alpha
            uint64_t Colour[3] = {}; // sums of weight * alpha * channel
            for (const Share &SY : SharesY[Y]) {
                for (const Share &SX : SharesX[X]) {
                    const uint8_t *P = Source.At(SX.Source, SY.Source);
                    // Weighting by alpha keeps the colour of transparent pixels out of the
                    // average. Shrinking an opaque red and a transparent pixel to one gives alpha
                    // 255 / 2, rounded to 128, while red is 255 * 255 / 255 = 255: half
                    // transparent, but not darkened.
                    const uint64_t W = SX.Weight * SY.Weight * P[3];
                    Alpha += W;
                    for (int C = 0; C < 3; ++C)
                        Colour[C] += W * P[C];
                }
            }
            uint8_t *Out = Target.At(X, Y);
            Out[3] = static_cast<uint8_t>(RoundedQuotient(Alpha, Area));
            // Colour is divided by the summed alpha, not by Area. A result alpha of 0 is handled
            // apart because the sum may then be 0 as well.
            for (int C = 0; C < 3; ++C)
                Out[C] = Out[3] == 0 ? 0 : static_cast<uint8_t>(RoundedQuotient(Colour[C], Alpha));
        }
    }
    return Target;
}

// Each run of equal pixels in a row becomes one rectangle of height 1, and transparent runs are
// left out. A row of two red, one transparent and two blue pixels gives rectangles at x 0 and x 3,
// both 2 wide.
std::string PixelArtSvg(const RgbaImage &Art) {
    auto Number = [](int Value) { return std::to_string(Value); };
    std::string Svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(Art.Width) +
                      "\" height=\"" + Number(Art.Height) + "\" viewBox=\"0 0 " + Number(Art.Width) + " " +
                      Number(Art.Height) + "\" shape-rendering=\"crispEdges\">\n";
    for (int Y = 0; Y < Art.Height; ++Y) {
        for (int X = 0; X < Art.Width;) {
            const uint8_t *P = Art.At(X, Y);
            int End = X + 1;
            while (End < Art.Width && std::equal(P, P + 4, Art.At(End, Y)))
                ++End;
            if (P[3] != 0) {
                // Room for "#", six hex digits and the terminating null.
                char Fill[8];
                std::snprintf(Fill, sizeof Fill, "#%02x%02x%02x", P[0], P[1], P[2]);
                Svg += "<rect x=\"" + Number(X) + "\" y=\"" + Number(Y) + "\" width=\"" + Number(End - X) +
                       "\" height=\"1\" fill=\"" + Fill + "\"";
                // Opaque is the SVG default, so only partial alpha is written, as a fraction: 128
                // becomes 0.5020.
                if (P[3] != 255) {
                    char Opacity[16];
                    std::snprintf(Opacity, sizeof Opacity, "%.4f", P[3] / 255.0);
                    Svg += std::string(" fill-opacity=\"") + Opacity + "\"";
                }
                Svg += "/>\n";
            }
            X = End;
        }
    }
    return Svg + "</svg>\n";
}
