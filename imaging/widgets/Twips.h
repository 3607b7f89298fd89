#pragma once

#include <cmath>

// Layout values of the windows are twips, 1440 to the inch; on screen they become device-
// independent pixels at the screen's logical DPI, so a window keeps its proportions anywhere.
namespace Twips {

constexpr double PerInch = 1440.0;

inline int toPixels(double twips, double logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / PerInch));
}

inline double fromPixels(int pixels, double logicalDpi)
{
    return pixels * PerInch / logicalDpi;
}

}  // namespace Twips
