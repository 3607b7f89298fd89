#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel kernels of the imaging component: pure functions on rows of pixels that know nothing
// of QelImage or QImage. Each exists as a plain scalar version, which is always built and is
// the reference the fast versions are tested against, and as SIMD versions chosen at run time
// from what the CPU has. Setting the environment variable QEL_FORCE_SCALAR=1 makes the scalar
// version the one in use, to rule the vector code out when a result looks wrong; QEL_TARGET
// names the one to use instead of the fastest (scalar, sse2, avx2, avx512, neon), to compare
// them, and is ignored where the CPU does not run it.
//
// Binary rows are packed 1 bit a pixel, most significant bit leftmost, a set bit white. Every
// byte of every destination row is written, so the padding bits at the end of a row are zero.
namespace qel::kernels {

// Scalar runs everywhere; Sse2, Avx2 and Avx512 (with BW, VL, VBMI and GFNI) on x86-64, Neon on
// AArch64.
enum class Target { Scalar, Sse2, Avx2, Neon, Avx512 };

enum class LogicOp { And, Or, Eor };

// Grey pixels, one byte each; row y starts at bits + y * stride.
struct GreyPixels {
    const std::uint8_t* bits;
    std::ptrdiff_t stride;
};

// Packed binary rows to read. A stride of 0 reads the same row for every y, so one zero row
// stands for an all-black image.
struct MonoPixels {
    const std::uint8_t* bits;
    std::ptrdiff_t stride;
};

// Packed binary rows to write: all `stride` bytes of each row are written.
struct MonoOutput {
    std::uint8_t* bits;
    std::ptrdiff_t stride;
};

// At least 1 x 1 and below 2^31 pixels.
struct Size {
    int width;
    int height;
};

// Two opposite corners of an area, as pixel indices that are both inside the area, in either
// order. They may lie partly or wholly outside the image; only what is inside is processed.
struct Corners {
    int x1, y1, x2, y2;
};

// The fastest target this CPU runs, or the one the environment names (see above).
Target activeTarget();
// Every target this CPU runs, Scalar first.
std::vector<Target> supportedTargets();
// Whether this CPU runs the target; asked once, so cheap enough for every call of a kernel.
bool isSupported(Target target);
const char* targetName(Target target);

struct Options {
    Target target = activeTarget();
    // 0: split the rows across as many threads as pay, by costs measured on this machine;
    // 1: the calling thread only; n: at most n threads.
    int threads = 0;
};

// Grey values from low to high, both included; empty when low > high.
struct GreyBand {
    int low;
    int high;
};

// dst becomes src binarized: a pixel is set when its grey value >= threshold. A threshold
// below 0 acts as 0 (every pixel set), above 255 sets no pixel. dst may not overlap src.
void binarize(GreyPixels src, MonoOutput dst, Size size, int threshold, Options options = {});
// The same with a band: a pixel is set when low <= grey <= high. Dark objects are the band
// 0 .. t - 1, a range low .. high; {t, 255} is the threshold t.
void binarize(GreyPixels src, MonoOutput dst, Size size, GreyBand band, Options options = {});

// dst becomes a op b within the area and 0 outside it. dst may be a or b itself (the same rows
// at the same stride), but may not overlap them otherwise.
void logic(LogicOp op, MonoPixels a, MonoPixels b, MonoOutput dst, Size size, Corners area, Options options = {});

// counts[v] becomes the number of pixels whose grey value is v, for all 256 values.
void histogram(GreyPixels src, Size size, std::uint64_t* counts, Options options = {});

// The white pixels of packed binary rows; the bits past the width in a row's last byte are not
// pixels and are not counted.
std::uint64_t whitePixels(MonoPixels src, Size size, Options options = {});

// 32-bit display pixels to write, 0xFFrrggbb; row y starts at stride bytes after row y - 1.
struct DisplayOutput {
    std::uint32_t* bits;
    std::ptrdiff_t stride;
};

// dst becomes src as opaque display pixels: each grey value as that grey, or, with a band,
// white where it lies in the band and black elsewhere. The x86-64 targets write past the
// caches: a view's pixels are more than the cache holds and are read again only by the window
// system. dst may not overlap src.
void toDisplay(GreyPixels src, DisplayOutput dst, Size size, const GreyBand* band, Options options = {});

}  // namespace qel::kernels
