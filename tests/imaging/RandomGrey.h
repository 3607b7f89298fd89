#pragma once

#include <QImage>

#include <random>

// A grey picture of uniformly random values, the same for the same seed.
inline QImage randomGrey(QSize size, unsigned seed)
{
    QImage grey(size, QImage::Format_Grayscale8);
    std::mt19937 random(seed);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(random());
    return grey;
}
