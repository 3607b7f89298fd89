#pragma once

#include <QString>

class QelImage;

// BMP file reading and writing.
class QelFileAccess {
public:
    virtual ~QelFileAccess() = default;

    // The file of the next Load or Save.
    virtual void setFileName(const QString& path);
    // Reads the file into the image with the file's size, depth (Bpp) and colour mode.
    // On failure the image keeps what it held.
    virtual void Load(QelImage& image);
    // Writes a binary image as a 1-bit BMP, a grey one as an 8-bit BMP, atomically: a failed
    // save leaves the file that was there untouched.
    virtual void Save(const QelImage& image);
};
