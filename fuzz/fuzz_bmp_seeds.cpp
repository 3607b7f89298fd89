// Writes a small seed corpus for fuzz_bmp_load: one valid file of every kind the reader
// knows.   fuzz_bmp_seeds <folder>
#include "bmp_bytes.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Describes one picture that bmpBytes can turn into a file. Depths up to 8 bits get a grey ramp
// with one entry for each possible index, 16 at 4 bits, and the same number goes to patternPixels.
BmpLayout layout(quint32 headerSize, int bpp, quint32 compression, int width, int height)
{
    BmpLayout s;
    s.headerSize = headerSize;
    s.bpp = bpp;
    s.compression = compression;
    s.width = width;
    s.height = height;
    if (bpp <= 8)
        s.palette = greyRamp(1 << bpp, compression == 1);
    s.pixels = patternPixels(width, height, bpp <= 8 ? 1u << bpp : 0xFFFFFFu, static_cast<quint32>(width + bpp));
    // The 16-bit masks split a pixel into 5, 6 and 5 bits; the 32-bit ones give each of the four
    // masks a whole byte.
    if (compression == 3)
        s.masks = bpp == 16 ? std::array<quint32, 4>{0xF800, 0x07E0, 0x001F, 0}
                            : std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    std::vector<BmpLayout> seeds;
    // Six header sizes by six depths make 36 files. Seven pixels end inside a byte at 1 and 4
    // bits, and at 24 bits they fill 21 bytes of a 24-byte row, so padding is covered too.
    for (quint32 headerSize : {12u, 40u, 52u, 56u, 108u, 124u})
        for (int bpp : {1, 4, 8, 16, 24, 32})
            seeds.push_back(layout(headerSize, bpp, 0, 7, 3));
    seeds.push_back(layout(40, 8, 1, 9, 4));
    seeds.push_back(layout(124, 4, 2, 9, 4));
    for (quint32 headerSize : {40u, 56u, 124u}) {
        seeds.push_back(layout(headerSize, 16, 3, 5, 2));
        seeds.push_back(layout(headerSize, 32, 3, 5, 2));
    }
    BmpLayout topDown = layout(40, 1, 0, 17, 3);
    topDown.topDown = true;
    seeds.push_back(topDown);
    BmpLayout skips = layout(40, 8, 1, 4, 3);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    skips.compressedData = QByteArray("\x00\x02\x01\x01\x02\x07\x00\x00\x01\x05\x00\x01", 12);
    seeds.push_back(skips);
    BmpLayout colourPalette = layout(40, 8, 0, 6, 2);
    // A single entry with unequal channels is enough to make the palette a colour one.
    colourPalette.palette.back() = qRgb(200, 10, 30);
    seeds.push_back(colourPalette);

    for (size_t i = 0; i < seeds.size(); ++i) {
        QFile file(dir.filePath(QStringLiteral("seed-%1.bmp").arg(i, 2, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(bmpBytes(seeds[i])) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    std::printf("%zu seeds in %s\n", seeds.size(), argv[1]);
    return 0;
}
