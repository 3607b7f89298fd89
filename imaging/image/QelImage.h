#pragma once

#include "image/QelPendingPicture.h"

#include <QImage>

#include <memory>
#include <utility>

// One picture of the imaging component, or none.
//
// Formats a picture can have (Bpp, ColorMode -> pixels):
//   1, 0         binary: QImage::Format_Mono, 1 bit a pixel, most significant bit leftmost,
//                a set bit is white, padding bits at the end of each row zero
//   4 or 8, 0    grey: QImage::Format_Grayscale8, 0 black .. 255 white (a 4-bit grey file
//                keeps Bpp 4; its pixels are its palette's grey values)
//   n, non-zero  colour: QImage::Format_RGB32; Bpp is the depth the picture came with
//                (4, 8, 16, 24 or 32), 24 when it came from a grey or binary picture
//
// A new image holds no picture and has the format 512 x 480, Bpp 8, ColorMode 0; Clear drops
// the picture and keeps the format. While there is no picture the properties read the format
// that a write would give a picture.
//
// Property writes change the picture the way a user of an image tool expects:
//   setBpp(1)            the picture is thresholded at grey 128 into a binary picture
//   setBpp(4 or 8)       a binary picture becomes grey (0 / 255); colour stays colour with
//                        that depth recorded
//   setBpp(16, 24, 32)   grey and binary pictures become colour
//   setColorMode(0)      a colour picture becomes its grey (luminance) version, Bpp 8
//   setColorMode(!= 0)   a grey or binary picture becomes colour, Bpp 24
//   setWidth, setHeight  crop, or pad with black at the right and bottom
// Any of these writes to an image with no picture gives it a black picture of the new format.
//
// Pixels are implicitly shared: CopyTo and the display share one buffer until one holder
// writes. The component's kernels write into a buffer that nobody else holds (takeBuffer)
// and hand it back with setPicture, so a picture on show is never copied behind a write.
class QelImage {
public:
    static constexpr int DefaultWidth = 512;
    static constexpr int DefaultHeight = 480;
    static constexpr int DefaultBpp = 8;
    // The component's size limit: 2^30 pixels (a 1 GiB grey image), at most 65536 a side.
    static constexpr int MaxSide = 65536;
    static constexpr qint64 MaxPixels = qint64(1) << 30;

    QelImage() = default;
    virtual ~QelImage();
    QelImage(const QelImage&) = delete;
    QelImage& operator=(const QelImage&) = delete;

    virtual int Width() const;
    virtual int Height() const;
    virtual int Bpp() const;
    virtual int ColorMode() const;
    virtual void setWidth(int width);
    virtual void setHeight(int height);
    virtual void setBpp(int bpp);
    virtual void setColorMode(int colorMode);
    virtual void Clear();
    // The destination becomes a copy of this image: format and pixels (shared, not copied).
    virtual void CopyTo(QelImage& destination) const;

    // For the component's own classes.
    bool hasPicture() const { return !m_picture.isNull() || m_pending; }
    bool isBinary() const { return hasPicture() && m_bpp == 1; }
    bool isGrey() const { return hasPicture() && m_colorMode == 0 && m_bpp != 1; }
    // The picture, finished first when it is pending.
    const QImage& picture() const
    {
        if (m_pending)
            finishPending();
        return m_picture;
    }

    // Takes over a picture; its QImage format must agree with bpp and colorMode as above.
    void setPicture(QImage picture, int bpp, int colorMode);
    // Takes over pixels still being computed, which will be a width x height picture of that
    // format.
    void setPendingPicture(std::shared_ptr<QelPendingPicture> pending, int width, int height, int bpp, int colorMode);
    // The pixels still being computed, or null when the picture is finished or there is none.
    const QelPendingPicture* pendingPicture() const { return m_pending.get(); }
    // Stops computing a pending picture that is about to be replaced: its result is never
    // needed. The image then holds no picture; the buffer is kept for takeBuffer, at once or
    // once the background no longer writes it.
    void abandonPending();
    // A buffer of this size and format for a kernel to write into. When the current picture
    // already has that size and format and nobody shares it, its memory is moved out and
    // reused (the image then holds no picture until setPicture). When the display still
    // shares it, the picture it replaced is used instead once nobody holds that one any more:
    // a result shown after every change then alternates between two buffers rather than
    // allocating (and first touching) a new one each time. Otherwise it is a new buffer.
    // A pending picture is finished first, so that a moved-out buffer holds its pixels.
    // Contents are unspecified, except that a new Format_Mono buffer is all zero so that its
    // padding bits are, unless the caller writes every byte of every row itself (a kernel's
    // whole-row output): zeroing a fresh buffer would then only cost a pass over its memory.
    // Throws TooLarge or OutOfMemory.
    enum class NewBuffer { Zeroed, WrittenWhole };
    QImage takeBuffer(int width, int height, QImage::Format format, NewBuffer fresh = NewBuffer::Zeroed);
    // The picture that setPicture replaced, when it has this size and format and nobody
    // holds it any more; otherwise a null image. Unlike takeBuffer it never takes the picture
    // itself, so that a reader that fails afterwards leaves the image as it was.
    QImage takeSpare(int width, int height, QImage::Format format);
    // The same for the native values of the file details (Format_Grayscale16): those of the
    // picture that setPicture replaced, when they have this size and nobody holds them.
    QImage takeSpareNative(int width, int height);

    // A new picture of that size and format, contents unspecified; a Format_Mono one has the
    // colour table black, white. One of 32 MiB or more lies in memory advised for 2 MiB pages,
    // where its first touch costs far fewer page faults. Throws OutOfMemory.
    static QImage newPicture(int width, int height, QImage::Format format);
    // What a file or a camera frame said beyond the picture: the grey values of more than 8 bits
    // that the grey picture was narrowed from (Format_Grayscale16, one native value a pixel, null
    // for 8 bits or fewer), the largest native value there can be (4095 for 12 bits), how many
    // pages the file held (the picture is the first), and the native range [low, high] that the
    // narrowing mapped onto 0 .. 255. Kept until the picture changes: set it after setPicture;
    // every write of a picture, reformat or Clear drops it; CopyTo copies it.
    struct FileDetails {
        QImage native;
        int nativeMax = 255;
        int pages = 1;
        int low = 0;
        int high = 255;
    };
    const FileDetails& fileDetails() const { return m_details; }
    void setFileDetails(FileDetails details) { m_details = std::move(details); }

    // Zeroes the bits past the width of every row of a Format_Mono picture.
    static void clearMonoPadding(QImage& mono);
    // Throws TooLarge unless width x height is within the component's limit (and both >= 1).
    static void checkSize(qint64 width, qint64 height);
    static QImage::Format formatFor(int bpp, int colorMode);

private:
    void reformat(int width, int height, int bpp, int colorMode);
    // Makes picture (possibly null while pixels are pending) the current one; the one it
    // replaces becomes the spare when it has the new size and format.
    void replacePicture(QImage picture, int width, int height, int bpp, int colorMode);
    void finishPending() const;
    // The buffer of earlier abandoned work once it is free, else a null picture.
    QImage reclaimAbandoned();
    // Keeps a free buffer as the spare when it has the image's size and format.
    void keepForReuse(QImage buffer);

    // Finishing a pending picture changes how the picture is held, not what it is: both may
    // change in const members.
    mutable QImage m_picture;
    mutable std::shared_ptr<QelPendingPicture> m_pending;
    QImage m_reserve;  // a second spare, for work abandoned in the background (keepForReuse)
    // Abandoned work whose buffer was still being written: a buffer for later.
    std::shared_ptr<QelPendingPicture> m_abandoned;
    QImage m_spare;  // the picture that setPicture replaced, while it has the same size and format
    FileDetails m_details;
    QImage m_spareNative;  // the native values of the picture setPicture replaced
    int m_width = DefaultWidth;
    int m_height = DefaultHeight;
    int m_bpp = DefaultBpp;
    int m_colorMode = 0;
};
