#include "files/InputFile.h"
#include "files/QelFileAccess.h"
#include "files/ReadAhead.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "kernels/GreyNarrowing.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <iterator>
#include <string>
#include <vector>

using qel::kernels::GreyNarrowing;

namespace {

// A Python with Pillow and NumPy, or an empty text.
QString pythonWithPillow()
{
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QString program = QStandardPaths::findExecutable(candidate);
        if (program.isEmpty())
            continue;
        QProcess probe;
        probe.start(program, {QStringLiteral("-c"), QStringLiteral("import PIL, numpy")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return program;
    }
    return {};
}

// One file that write_image_files.py wrote, and the picture the component must load from it.
struct Written {
    QString file;
    QString kind;  // binary, grey, native
    int width = 0;
    int height = 0;
    int pages = 1;
    int low = 0;  // the native range mapped onto 0 .. 255, and the largest native value
    int high = 0;
    int max = 0;
    QString reference;
};

// Files of every kind, written by Pillow and by ImageMagick into a folder of the test's own.
class WrittenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString python = pythonWithPillow();
        if (python.isEmpty())
            GTEST_SKIP() << "Python 3 with Pillow and NumPy is not installed (scripts/install-deps test adds it)";
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps test adds it)";
        QProcess writer;
        writer.start(python, {QStringLiteral(QEL_WRITE_IMAGE_FILES), dir.path()});
        ASSERT_TRUE(writer.waitForFinished(600000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 9)
                continue;
            files.push_back({dir.filePath(QString::fromUtf8(f[0])), QString::fromUtf8(f[1]), f[2].toInt(), f[3].toInt(),
                             f[4].toInt(), f[5].toInt(), f[6].toInt(), f[7].toInt(),
                             dir.filePath(QString::fromUtf8(f[8]))});
        }
        ASSERT_FALSE(files.empty());
    }

    QTemporaryDir dir;
    std::vector<Written> files;
};

// Where a loaded image differs from what it must be; empty when it does not.
std::string difference(const QelImage& image, const Written& w)
{
    if (!image.hasPicture())
        return "no picture";
    const QImage& picture = image.picture();
    if (picture.size() != QSize(w.width, w.height))
        return "size " + std::to_string(picture.width()) + " x " + std::to_string(picture.height());
    const bool binary = w.kind == QLatin1String("binary");
    const bool native = w.kind == QLatin1String("native");
    if (image.Bpp() != (binary ? 1 : 8) || image.ColorMode() != 0)
        return "Bpp " + std::to_string(image.Bpp()) + ", colour mode " + std::to_string(image.ColorMode());
    const QelImage::FileDetails& details = image.fileDetails();
    if (details.pages != w.pages)
        return std::to_string(details.pages) + " pages";
    if (native == details.native.isNull() || (native && details.nativeMax != w.max))
        return "native values up to " + std::to_string(details.nativeMax);
    QFile reference(w.reference);
    if (!reference.open(QIODevice::ReadOnly))
        return "no reference";
    const QByteArray want = reference.readAll();
    const auto byte = [&](qsizetype i) { return int(static_cast<uchar>(want[i])); };
    // Deeper grey is narrowed by the component's one rule, which its own tests check.
    const GreyNarrowing narrowing = GreyNarrowing::range(native ? w.low : 0, native ? w.high : 65535);
    int wrong = 0;
    std::string first;
    const auto compare = [&](int x, int y, int got, int expected, const char* what) {
        if (got != expected && wrong++ == 0)
            first = std::string(what) + " (" + std::to_string(x) + ", " + std::to_string(y) + ") is "
                    + std::to_string(got) + ", not " + std::to_string(expected);
    };
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            const qsizetype i = qsizetype(y) * w.width + x;
            const uchar* row = picture.constScanLine(y);
            if (binary) {
                compare(x, y, MonoRow::bit(row, x), byte(i), "pixel");
            } else if (!native) {
                compare(x, y, row[x], byte(i), "pixel");
            } else {
                const int value = byte(2 * i) | byte(2 * i + 1) << 8;
                compare(x, y, reinterpret_cast<const std::uint16_t*>(details.native.constScanLine(y))[x], value,
                        "native value");
                compare(x, y, row[x], narrowing(static_cast<std::uint16_t>(value)), "pixel");
            }
        }
    return wrong == 0 ? std::string() : first + " (" + std::to_string(wrong) + " differ)";
}

// Every kind and depth of PNG, TIFF and PNM file that Pillow and ImageMagick write (odd
// widths, interlaced PNG, striped and tiled TIFF in each compression, several pages), loaded
// pixel-equal to Pillow's reading of it by the component's rules.
TEST_F(WrittenFiles, LoadPixelEqualToPillowsReading)
{
    int compared = 0;
    for (const Written& w : files) {
        SCOPED_TRACE(QFileInfo(w.file).fileName().toStdString());
        QelFileAccess access;
        access.setFileName(w.file);
        QelImage image;
        try {
            access.Load(image);
        } catch (const QelError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(difference(image, w), std::string());
        ++compared;
    }
    std::printf("compared %d files\n", compared);
}

// A file cut in half, of every kind written, is refused with a reason, and the image keeps what
// it held.
TEST_F(WrittenFiles, TruncatedFilesAreRefusedWithAReason)
{
    for (const Written& w : files) {
        QFile whole(w.file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        if (bytes.size() < 400)
            continue;
        SCOPED_TRACE(QFileInfo(w.file).fileName().toStdString());
        QFile cut(dir.filePath(QStringLiteral("cut")));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(bytes.first(bytes.size() / 2));
        cut.close();
        QelImage image;
        QImage before(3, 2, QImage::Format_Grayscale8);
        before.fill(77);
        image.setPicture(before, 8, 0);
        QelFileAccess access;
        access.setFileName(cut.fileName());
        try {
            access.Load(image);
            ADD_FAILURE() << "the half file loaded";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), QelError::BadFile) << e.what();
            EXPECT_GT(e.Description().size(), cut.fileName().size() + 20) << e.what();
        }
        EXPECT_EQ(image.picture(), before) << "a failed load changed the image";
    }
}

// The CRC of PNG chunks (ISO 3309), bit by bit.
quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<uchar>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBig32(QByteArray& out, quint32 v)
{
    for (int shift : {24, 16, 8, 0})
        out.append(static_cast<char>(v >> shift & 0xFF));
}

void putLittle(QByteArray& out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>(v >> (8 * i) & 0xFF));
}

// A PNG file whose header claims width x height 8-bit grey pixels, and no pixels.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray chunk("IHDR");
    putBig32(chunk, width);
    putBig32(chunk, height);
    chunk.append("\x08\x00\x00\x00\x00", 5);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    putBig32(out, 13);
    out += chunk;
    putBig32(out, crc32(chunk));
    return out;
}

// A little-endian TIFF file whose one page claims width x height 8-bit grey pixels in one strip.
QByteArray tiffClaiming(quint32 width, quint32 height)
{
    const struct {
        quint16 tag;
        quint16 type;  // 3 SHORT, 4 LONG
        quint32 value;
    } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},
                   {262, 3, 1},     {273, 4, 8},      {278, 4, height}, {279, 4, width * height}};
    QByteArray out("II*\0", 4);
    putLittle(out, 8, 4);
    putLittle(out, std::size(entries), 2);
    for (const auto& e : entries) {
        putLittle(out, e.tag, 2);
        putLittle(out, e.type, 2);
        putLittle(out, 1, 4);
        putLittle(out, e.value, 4);
    }
    putLittle(out, 0, 4);
    return out;
}

// Headers that claim more than the component's limit are refused from the header, whatever
// the kind, with the limit named; nothing of the size claimed is allocated.
TEST(FileFormats, SizesBeyondTheLimitAreRefusedFromTheHeader)
{
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"PNG 65537 pixels wide", pngClaiming(65537, 1)},   {"PNG 32768 x 32769", pngClaiming(32768, 32769)},
        {"TIFF 65537 pixels high", tiffClaiming(1, 65537)}, {"TIFF 32769 x 32768", tiffClaiming(32769, 32768)},
        {"PGM 65537 pixels wide", "P5\n65537 1\n255\n"},    {"PPM 32768 x 32769", "P6 32768 32769 255 "},
        {"PBM 1 x 4294967296", "P4\n1 4294967296\n"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(dir.filePath(QStringLiteral("large")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        QelFileAccess access;
        access.setFileName(file.fileName());
        QelImage image;
        try {
            access.Load(image);
            ADD_FAILURE() << "it loaded";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), QelError::TooLarge) << e.what();
            EXPECT_TRUE(e.Description().contains(QStringLiteral("1073741824"))) << e.what();
        }
        EXPECT_FALSE(image.hasPicture());
    }
}

// Reads served from the block read ahead, straight from the file, and partly from each give
// the file's bytes, wherever they start and end: in a stream of small reads across the end
// of a block, after a jump back into the block and out of it, large, and past the file's end.
TEST(FileFormats, ReadsAheadGiveTheFilesBytes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bytes")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(qsizetype(ReadAhead::BlockBytes) * 3 + 123, Qt::Uninitialized);
    std::mt19937 random(9);
    for (char& b : bytes)
        b = static_cast<char>(random());
    file.write(bytes);
    file.close();
    const InputFile input(file.fileName());
    ReadAhead reads(input);
    const qint64 block = ReadAhead::BlockBytes;
    const struct {
        qint64 offset;
        qint64 length;
    } cases[] = {
        {0, 8},
        {8, 25},
        {33, 1000},
        {1033, block - 1040},
        {block - 7, 20},
        {block + 13, 5},
        {block + 50000, 9},
        {block - 100, 50},
        {2 * block - 20, 40},
        {block + 18, 4000},
        {10, 2 * block},
        {2 * block + 10, 30},
        {3 * block + 100, 50},
        {3 * block + 150, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.offset) + ", " + std::to_string(c.length) + " bytes");
        QByteArray got(qsizetype(c.length), '\0');
        const qint64 done = reads.read(c.offset, got.data(), c.length);
        const QByteArray want = bytes.mid(qsizetype(c.offset), qsizetype(c.length));
        ASSERT_EQ(done, want.size());
        EXPECT_TRUE(got.first(qsizetype(done)) == want);
    }
}

// A PNG file's chunks after the signature, and the file made of them again, each chunk with
// its CRC unless it is the one named wrong.
struct PngChunk {
    QByteArray type;
    QByteArray data;
};

std::vector<PngChunk> pngChunks(const QByteArray& file)
{
    std::vector<PngChunk> chunks;
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const auto length = qsizetype(quint32(uchar(file[at])) << 24 | quint32(uchar(file[at + 1])) << 16
                                      | quint32(uchar(file[at + 2])) << 8 | quint32(uchar(file[at + 3])));
        chunks.push_back({file.mid(at + 4, 4), file.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

QByteArray pngOf(const std::vector<PngChunk>& chunks, const QByteArray& wrongCrc = {})
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk& c : chunks) {
        putBig32(out, quint32(c.data.size()));
        out += c.type + c.data;
        putBig32(out, crc32(c.type + c.data) ^ (c.type == wrongCrc ? 1u : 0u));
    }
    return out;
}

// Every chunk's CRC is checked: a wrong one in the header or the pixel data refuses the file,
// one in a chunk the picture does not need drops that chunk. The Adler-32 of the pixel data
// is left to the CRCs: a wrong one loads the pixels.
TEST(FileFormats, PngChecksumsRefuseOnlyDamageToWhatThePictureNeeds)
{
    QImage grey(37, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(x * 7 + y * 31);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grey.png"));
    ASSERT_TRUE(grey.save(path, "PNG"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    std::vector<PngChunk> chunks = pngChunks(saved.readAll());
    saved.close();
    ASSERT_EQ(chunks.front().type, "IHDR");
    chunks.insert(chunks.begin() + 1, {"tEXt", QByteArray("Comment\0a camera's picture", 26)});
    std::vector<PngChunk> wrongAdler = chunks;
    const auto lastData =
        std::find_if(wrongAdler.rbegin(), wrongAdler.rend(), [](const PngChunk& c) { return c.type == "IDAT"; });
    ASSERT_NE(lastData, wrongAdler.rend());
    lastData->data.back() = static_cast<char>(lastData->data.back() ^ 0x55);
    std::vector<PngChunk> huge = chunks;
    huge.front().data[1] = 1;  // 65573 pixels wide

    const struct {
        const char* what;
        QByteArray file;
        bool loads;
    } cases[] = {
        {"all CRCs right", pngOf(chunks), true},
        {"the header's CRC wrong", pngOf(chunks, "IHDR"), false},
        {"a header of 65573 x 5 pixels with a wrong CRC", pngOf(huge, "IHDR"), false},
        {"the pixel data's CRC wrong", pngOf(chunks, "IDAT"), false},
        {"the text's CRC wrong", pngOf(chunks, "tEXt"), true},
        {"the Adler-32 of the pixel data wrong", pngOf(wrongAdler), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        QelFileAccess access;
        access.setFileName(path);
        QelImage image;
        try {
            access.Load(image);
            EXPECT_TRUE(c.loads) << "it loaded";
            EXPECT_EQ(image.picture(), grey);
        } catch (const QelError& e) {
            EXPECT_FALSE(c.loads) << e.what();
            EXPECT_EQ(e.Number(), QelError::BadFile) << e.what();
        }
    }
}

// Binary images written as 1-bit PNG files read back the same, by the component and by Qt's
// own reader, for every width up to 33; a picture with structure takes a fraction of its BMP
// file; grey images are refused.
TEST(FileFormats, BinaryImagesSavedAsPngReadBackTheSame)
{
    QTemporaryDir dir;
    QelFileAccess access;
    std::mt19937 random(5);
    for (int width = 1; width <= 33; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        QImage mono = QelImage::newPicture(width, 3, QImage::Format_Mono);
        mono.fill(0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                if (random() & 1)
                    MonoRow::set(mono.scanLine(y), x);
        QelImage image;
        image.setPicture(mono, 1, 0);
        const QString file = dir.filePath(QStringLiteral("out.png"));
        access.setFileName(file);
        access.saveAsPng(image);
        QelImage back;
        access.Load(back);
        ASSERT_EQ(back.Bpp(), 1);
        EXPECT_EQ(back.picture(), mono);
        const QImage qt(file);
        ASSERT_EQ(qt.size(), mono.size());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(qGray(qt.pixel(x, y)) >= 128, MonoRow::bit(mono.constScanLine(y), x)) << x << ", " << y;
    }

    QImage stripes = QelImage::newPicture(1000, 300, QImage::Format_Mono);
    for (int y = 0; y < stripes.height(); ++y)
        std::memset(stripes.scanLine(y), (y / 10) % 2 != 0 ? 0xF0 : 0x0F, size_t(stripes.bytesPerLine()));
    QelImage::clearMonoPadding(stripes);
    QelImage striped;
    striped.setPicture(stripes, 1, 0);
    access.setFileName(dir.filePath(QStringLiteral("stripes.png")));
    access.saveAsPng(striped);
    access.setFileName(dir.filePath(QStringLiteral("stripes.bmp")));
    access.Save(striped);
    EXPECT_LT(QFileInfo(dir.filePath(QStringLiteral("stripes.png"))).size() * 20,
              QFileInfo(dir.filePath(QStringLiteral("stripes.bmp"))).size());

    QelImage grey;
    grey.setPicture(QelImage::newPicture(4, 4, QImage::Format_Grayscale8), 8, 0);
    access.setFileName(dir.filePath(QStringLiteral("grey.png")));
    try {
        access.saveAsPng(grey);
        ADD_FAILURE() << "a grey image was written as PNG";
    } catch (const QelError& e) {
        EXPECT_EQ(e.Number(), QelError::WrongFormat) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("grey.png"))));
}

// Files of one size loaded in turn into the workbench's load buffer, whose picture a view
// shares, alternate between two pictures and two buffers of native values (fresh memory costs
// as much as the decoding); each load's pixels are its own, and a failed load leaves the
// image as it was.
TEST(FileFormats, LoadsOfOneSizeAlternateBetweenTwoBuffers)
{
    QTemporaryDir dir;
    QelFileAccess access;
    QelImage temp;
    QelImage view;
    std::vector<const uchar*> pictures;
    std::vector<const uchar*> natives;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE("file " + std::to_string(n));
        QImage grey16(300, 200, QImage::Format_Grayscale16);
        for (int y = 0; y < grey16.height(); ++y)
            for (int x = 0; x < grey16.width(); ++x)
                reinterpret_cast<std::uint16_t*>(grey16.scanLine(y))[x] = static_cast<std::uint16_t>((x + y) * 97 + n);
        const QString file = dir.filePath(QStringLiteral("%1.png").arg(n));
        ASSERT_TRUE(grey16.save(file));
        access.setFileName(file);
        access.Load(temp);
        ASSERT_EQ(temp.fileDetails().native, grey16);
        EXPECT_EQ(temp.picture().constScanLine(1)[2], ((1 + 2) * 97 + n) >> 8);
        temp.CopyTo(view);
        pictures.push_back(temp.picture().constBits());
        natives.push_back(temp.fileDetails().native.constBits());
    }
    for (const auto* buffers : {&pictures, &natives}) {
        EXPECT_NE((*buffers)[0], (*buffers)[1]);
        EXPECT_EQ((*buffers)[2], (*buffers)[0]) << "the third load reuses the first one's memory";
        EXPECT_EQ((*buffers)[3], (*buffers)[1]);
    }

    const QImage before = temp.picture().copy();
    const QImage nativeBefore = temp.fileDetails().native.copy();
    QFile whole(dir.filePath(QStringLiteral("0.png")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(dir.filePath(QStringLiteral("cut.png")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.readAll().chopped(100));
    cut.close();
    access.setFileName(cut.fileName());
    EXPECT_THROW(access.Load(temp), QelError);
    EXPECT_EQ(temp.picture(), before);
    EXPECT_EQ(temp.fileDetails().native, nativeBefore);
    EXPECT_EQ(view.picture(), before);
}

}  // namespace
