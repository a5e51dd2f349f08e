#include "iconart.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>

RgbaImage::RgbaImage(int Width, int Height)
    : Width(Width), Height(Height), Pixels(static_cast<size_t>(Width) * Height * 4, 0) {}

namespace {

// How one target index along an axis draws on the source indices: the source is thought of as
// enlarged `Up` times by repetition and then shrunk `Down` times by averaging, with Up / Down the
// ratio of the sizes in lowest terms. Target index T covers enlarged indices [T * Down, (T + 1) *
// Down); enlarged index E is source index E / Up. The weights of one target index add up to Down.
struct Share {
    int Source;
    uint64_t Weight;
};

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
            const int64_t RunEnd = std::min(End, (S + 1) * Up);
            Shares[T].push_back({static_cast<int>(S), static_cast<uint64_t>(RunEnd - E)});
            E = RunEnd;
        }
    }
    return Shares;
}

// Rounds Numerator / Denominator to the nearest integer, halves up.
uint64_t RoundedQuotient(uint64_t Numerator, uint64_t Denominator) {
    return (2 * Numerator + Denominator) / (2 * Denominator);
}

} // namespace

RgbaImage ResizeByArea(const RgbaImage &Source, int Width, int Height) {
    if (Source.Width < 1 || Source.Height < 1 ||
        Source.Pixels.size() != static_cast<size_t>(Source.Width) * Source.Height * 4)
        throw std::invalid_argument("ResizeByArea: the source image is empty or malformed");
    if (Width < 1 || Height < 1)
        throw std::invalid_argument("ResizeByArea: the target size must be at least 1 x 1");
    uint64_t DownX = 0, DownY = 0;
    const auto SharesX = AxisShares(Source.Width, Width, DownX);
    const auto SharesY = AxisShares(Source.Height, Height, DownY);
    const uint64_t Area = DownX * DownY;

    RgbaImage Target(Width, Height);
    for (int Y = 0; Y < Height; ++Y) {
        for (int X = 0; X < Width; ++X) {
            uint64_t Alpha = 0;      // sum of weight * alpha
            uint64_t Colour[3] = {}; // sums of weight * alpha * channel
            for (const Share &SY : SharesY[Y]) {
                for (const Share &SX : SharesX[X]) {
                    const uint8_t *P = Source.At(SX.Source, SY.Source);
                    const uint64_t W = SX.Weight * SY.Weight * P[3];
                    Alpha += W;
                    for (int C = 0; C < 3; ++C)
                        Colour[C] += W * P[C];
                }
            }
            uint8_t *Out = Target.At(X, Y);
            Out[3] = static_cast<uint8_t>(RoundedQuotient(Alpha, Area));
            for (int C = 0; C < 3; ++C)
                Out[C] = Out[3] == 0 ? 0 : static_cast<uint8_t>(RoundedQuotient(Colour[C], Alpha));
        }
    }
    return Target;
}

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
                char Fill[8];
                std::snprintf(Fill, sizeof Fill, "#%02x%02x%02x", P[0], P[1], P[2]);
                Svg += "<rect x=\"" + Number(X) + "\" y=\"" + Number(Y) + "\" width=\"" + Number(End - X) +
                       "\" height=\"1\" fill=\"" + Fill + "\"";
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
