// Saves one binary picture, for tests that watch or kill a save from outside:
//   save_child FILE WIDTH HEIGHT
// The picture is the same for the same size. Exit status 0 when saved, 1 with the failure's
// description on standard error.
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_child FILE WIDTH HEIGHT\n");
        return 2;
    }
    const int width = QByteArray(argv[2]).toInt();
    const int height = QByteArray(argv[3]).toInt();
    QImage picture(width, height, QImage::Format_Mono);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < picture.bytesPerLine(); ++i)
            picture.scanLine(y)[i] = static_cast<uchar>(y * 31 + i * 7);
    QelImage::clearMonoPadding(picture);
    QelImage image;
    image.setPicture(picture, 1, 0);
    QelFileAccess access;
    access.setFileName(QString::fromLocal8Bit(argv[1]));
    try {
        access.Save(image);
    } catch (const QelError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
