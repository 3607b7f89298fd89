#pragma once

#include <QImage>
#include <QString>

// Writes a binary picture (Format_Mono) as a 1-bit grey PNG (1 is white, as in the picture),
// through libspng and a FileReplacement: much smaller than a 1-bit BMP of the same picture,
// whole on the disc when write returns, and a failed write leaves the file that was there.
class PngWriter {
public:
    // Throws QelError WrongFormat for a picture of any other format.
    explicit PngWriter(const QImage& picture);

    // Throws QelError FileWrite with the system's reason, OutOfMemory.
    void write(const QString& path) const;

private:
    QImage m_picture;
};
