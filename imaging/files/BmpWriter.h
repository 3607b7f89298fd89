#pragma once

#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>

// Writes a binary picture (Format_Mono) as a 1-bit BMP with the palette (black, white), a grey
// one (Format_Grayscale8) as an 8-bit BMP with the grey ramp as palette: a 40-byte header,
// rows bottom-up, padding zero. The rows go straight from the picture to the file in one
// gathered write, through a FileReplacement: the file is whole on the disc when write
// returns, and a failed write leaves the file that was there as it was.
class BmpWriter {
public:
    // Throws QelError WrongFormat for a picture of any other format.
    explicit BmpWriter(const QImage& picture);

    // Throws QelError FileWrite with the system's reason.
    void write(const QString& path) const;

private:
    QImage m_picture;
    int m_depth = 0;
    QList<QRgb> m_palette;
};
