/*
 * Encodes a one-bit picture as a complete PNG in memory with libspng and only then passes the
 * bytes to a FileReplacement, so an encoding error is thrown before the target path is involved.
 * The constructor's format check is what lets write feed the picture's scan lines to the encoder
 * as they are.
 */
#include "files/PngWriter.h"

#include "files/FileReplacement.h"
#include "image/QelError.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

#include <sys/uio.h>

PngWriter::PngWriter(const QImage& picture) : m_picture(picture)
{
    if (picture.format() != QImage::Format_Mono)
        throw QelError(QelError::WrongFormat, QStringLiteral("Only binary images are written as PNG files."));
}

void PngWriter::write(const QString& path) const
{
    struct Free {
        void operator()(spng_ctx* context) const { spng_ctx_free(context); }
        void operator()(void* buffer) const { std::free(buffer); }
    };
    const std::unique_ptr<spng_ctx, Free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    const auto failed = [](int status) {
        throw QelError(
            status == SPNG_EMEM ? QelError::OutOfMemory : QelError::FileWrite,
            QStringLiteral("The PNG data could not be made (%1).").arg(QString::fromLatin1(spng_strerror(status))));
    };
    if (!ctx)
        failed(SPNG_EMEM);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(m_picture.width());
    ihdr.height = static_cast<uint32_t>(m_picture.height());
    ihdr.bit_depth = 1;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    // PNG's row length, not QImage's: scan lines that QImage allocates are padded to four bytes,
    // so a picture 10 pixels wide has (10 + 7) / 8 = 2 bytes here but 4 in memory.
    const size_t rowBytes = (size_t(m_picture.width()) + 7) / 8;
    if (int status = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1); status != 0)
        failed(status);
    if (int status = spng_set_ihdr(ctx.get(), &ihdr); status != 0)
        failed(status);
    // With a null image and the progressive flag this only prepares the encoder; the rows follow
    // one by one. Finalising ends the file with the last row, whose call answers SPNG_EOI, a
    // success.
    if (int status =
            spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
        status != 0)
        failed(status);
    // The picture's rows are PNG's rows: eight pixels a byte, the leftmost the highest bit.
    for (int y = 0; y < m_picture.height(); ++y)
        if (int status = spng_encode_row(ctx.get(), m_picture.constScanLine(y), rowBytes);
            status != 0 && status != SPNG_EOI)
            failed(status);
    size_t size = 0;
    int status = 0;
    // The caller owns this buffer from here on; it comes from malloc, hence std::free in Free.
    const std::unique_ptr<void, Free> bytes(spng_get_png_buffer(ctx.get(), &size, &status));
    if (!bytes)
        failed(status);
    FileReplacement file(path, static_cast<qint64>(size));
    const iovec piece{bytes.get(), size};
    file.write(&piece, 1);
    file.commit();
}
