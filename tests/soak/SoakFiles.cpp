/*
 * Makes a set of well-formed, odd and broken BMP files in memory and keeps them on disk in a
 * temporary folder. The constructor fills a map from file name to bytes and ends with restore(),
 * which writes the map out. The map is the master copy: whatever saves or removeVanishing() do to
 * those files, another restore() writes them back from it.
 */
#include "SoakFiles.h"

#include "../imaging/bmp_bytes.h"

#include <QDir>
#include <QFile>

const QString SoakFiles::Vanishing = QStringLiteral("vanishing.bmp");
const QString SoakFiles::Folder = QStringLiteral("folder.bmp");
const QString SoakFiles::CameraSized = QStringLiteral("grey-640x480.bmp");

namespace {

BmpLayout greyLayout(int width, int height, quint32 seed)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bpp = 8;
    layout.palette = greyRamp(256);
    // The 256 here and the size of the palette belong together, so a change of depth has to
    // replace both.
    layout.pixels = patternPixels(width, height, 256, seed);
    return layout;
}

QByteArray grey(int width, int height, quint32 seed)
{
    return bmpBytes(greyLayout(width, height, seed));
}

// The layout comes by value, so the change works on a copy. A plain function pointer accepts only
// lambdas without captures, which is why they write their seed out as a literal.
QByteArray withChange(BmpLayout layout, void (*change)(BmpLayout&))
{
    change(layout);
    return bmpBytes(layout);
}

}  // namespace

SoakFiles::SoakFiles()
{
    // BMP rows are padded to a multiple of four bytes: 97 grey pixels take 100 bytes, so a width
    // like this one exercises the padding.
    m_files[QStringLiteral("grey-97x61.bmp")] = grey(97, 61, 1);
    m_files[CameraSized] = grey(640, 480, 2);
    m_files[QStringLiteral("grey-1600x1200.bmp")] = grey(1600, 1200, 3);
    // Large enough to be binarized in the background.
    m_files[QStringLiteral("grey-2048x1536.bmp")] = grey(2048, 1536, 16);
    m_files[QStringLiteral("grey-4097x3.bmp")] = grey(4097, 3, 4);
    m_files[QStringLiteral("grey-1x1.bmp")] = grey(1, 1, 5);
    m_files[QStringLiteral("grey-top-down-33x17.bmp")] =
        withChange(greyLayout(33, 17, 6), [](BmpLayout& l) { l.topDown = true; });
    m_files[QStringLiteral("grey-rle8-40x30.bmp")] =
        withChange(greyLayout(40, 30, 7), [](BmpLayout& l) { l.compression = 1; });
    m_files[QStringLiteral("grey-4bit-31x9.bmp")] = withChange(greyLayout(31, 9, 8), [](BmpLayout& l) {
        l.bpp = 4;
        l.palette = greyRamp(16);
        l.pixels = patternPixels(l.width, l.height, 16, 8);
    });
    m_files[QStringLiteral("binary-131x77.bmp")] = withChange(greyLayout(131, 77, 9), [](BmpLayout& l) {
        l.bpp = 1;
        l.palette = greyRamp(2);
        l.pixels = patternPixels(l.width, l.height, 2, 9);
    });
    m_files[QStringLiteral("binary-inverted-8x8.bmp")] = withChange(greyLayout(8, 8, 10), [](BmpLayout& l) {
        l.bpp = 1;
        l.palette = greyRamp(2, true);
        l.pixels = patternPixels(l.width, l.height, 2, 10);
    });
    m_files[QStringLiteral("colour-24bit-50x40.bmp")] = withChange(greyLayout(50, 40, 11), [](BmpLayout& l) {
        l.bpp = 24;
        l.palette.clear();
        l.pixels = patternPixels(l.width, l.height, 0xFFFFFF, 11);
    });
    m_files[QStringLiteral("colour-palette-20x20.bmp")] = withChange(greyLayout(20, 20, 12), [](BmpLayout& l) {
        for (int i = 0; i < l.palette.size(); ++i)
            l.palette[i] = qRgb(i, 255 - i, i / 2);
    });
    // Only the stored size changes, the pixels remain those of a 1 x 1 image. The claimed
    // 3,600,000,000 pixels are more than a signed 32-bit integer holds.
    m_files[QStringLiteral("claims-60000x60000.bmp")] = withChange(greyLayout(1, 1, 13), [](BmpLayout& l) {
        l.storedWidth = 60000;
        l.storedHeight = 60000;
    });
    m_files[QStringLiteral("zero-width.bmp")] =
        withChange(greyLayout(4, 4, 14), [](BmpLayout& l) { l.storedWidth = 0; });
    const QByteArray whole = m_files.at(CameraSized);
    m_files[QStringLiteral("truncated.bmp")] = whole.left(whole.size() / 2);
    // 54 bytes are the 14 of the BMP file header and the 40 of the information header, so palette
    // and pixels are gone.
    m_files[QStringLiteral("header-only.bmp")] = whole.left(54);
    QByteArray noise(300, '\0');
    // The formula gives the same bytes in each run; they start with 13 and 151, so the BM
    // signature is absent.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    m_files[QStringLiteral("noise.bmp")] = noise;
    m_files[QStringLiteral("empty.bmp")] = QByteArray();
    m_files[Vanishing] = grey(64, 48, 15);
    restore();
}

void SoakFiles::restore()
{
    const QDir dir(m_dir.path());
    // When the folder is there already, mkdir() just returns false, so restore() can be repeated.
    dir.mkdir(Folder);
    for (const auto& [name, bytes] : m_files) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
}

void SoakFiles::removeVanishing()
{
    QFile::remove(QDir(m_dir.path()).filePath(Vanishing));
}

// Sorted by name, as the map is. Folder is no key of the map and so is not in this list.
QStringList SoakFiles::loadNames() const
{
    QStringList names;
    for (const auto& entry : m_files)
        names << entry.first;
    return names;
}

QStringList SoakFiles::saveNames()
{
    // With the suffix the two long names have 204 and 304 characters; the usual limit of 255 bytes
    // for a file name lies between them.
    return {QStringLiteral("saved.bmp"),
            QStringLiteral("saved"),
            QStringLiteral("with space.bmp"),
            QStringLiteral("grey-97x61.bmp"),
            QStringLiteral("binary-131x77.bmp"),
            Folder,
            QStringLiteral("no-such-folder/saved.bmp"),
            QString::fromUtf8("\xC3\xBC\x6E\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9.bmp"),
            QString(200, QLatin1Char('x')) + QStringLiteral(".bmp"),
            QString(300, QLatin1Char('y')) + QStringLiteral(".bmp"),
            QString()};
}
