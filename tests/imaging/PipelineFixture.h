#pragma once

#include "bmp_bytes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <algorithm>
#include <string>

// A small master and processing image and the settings the batch's pipeline runs them with, for
// the tests that hold the bytes of its result files on every processor: the component's calls
// here, the batch command in the workbench's tests.
namespace pipeline {

constexpr int Width = 45;  // odd, so that rows end in a partial byte
constexpr int Height = 29;

// A bright plate with a gradient (so that the local threshold has work to do) and two holes;
// the processing image is the master moved by (2, 1), one hole filled and a scratch added.
inline int masterGrey(int x, int y)
{
    const bool plate = x >= 6 && x < 38 && y >= 4 && y < 24;
    const bool hole = (x - 14) * (x - 14) + (y - 12) * (y - 12) < 9 || (x >= 28 && x < 32 && y >= 15 && y < 19);
    const int light = 30 + 2 * x + y;
    return plate && !hole ? std::min(255, light + 120) : light;
}

inline int processingGrey(int x, int y)
{
    const int mx = x - 2;
    const int my = y - 1;
    if (y == 20 && x >= 10 && x < 22)
        return 10;  // the scratch: an extra dark line across the plate
    if (mx >= 28 && mx < 32 && my >= 15 && my < 19)
        return std::min(255, 30 + 2 * mx + my + 120);  // the filled hole
    return masterGrey(mx, my);
}

inline QByteArray greyFile(int (*grey)(int, int))
{
    return greyBmp(Width, Height, grey);
}

// The recipe: master in the range 120 .. 220, processing by Sauvola (radius 5, k 0.3) at 128,
// EOR within 3, 2 - 40, 26, the inspection searching +/- 4 px with a tolerance of 1, blobs from
// 2 px, no blob allowed.
constexpr int MasterThreshold = 120;
constexpr int MasterHigh = 220;
constexpr int ProcessingThreshold = 128;
constexpr int Radius = 5;
constexpr double K = 0.3;
constexpr double R = 128;
constexpr int Left = 3, Top = 2, Right = 40, Bottom = 26;
constexpr int Search = 4;
constexpr int Tolerance = 1;
constexpr int MinArea = 2;

inline const char* RecipeText = "[Recipe]\nVersion=1\n"
                                "[Master]\nThreshold=120\nHigh=220\n"
                                "[Processing]\nThreshold=128\nMethod=Sauvola\nRadius=5\nK=0.3\nR=128\n"
                                "[Area]\nLeft=3\nTop=2\nRight=40\nBottom=26\n"
                                "[Logic]\nOperation=EOR\n"
                                "[Inspection]\nEnabled=true\nAlign=true\nSearch=4\nTolerance=1\nMinArea=2\n"
                                "MaxBlobs=0\n";

// The SHA-256 of the files the pipeline writes, the same on every processor.
inline const char* ResultBmp = "54024e1617db5714b8aa194251100a8cdc2a948ca14d3aa650dda9ee23467f8d";
inline const char* DefectsBmp = "e5cb824b10eebe326eda45dc33542cf95927671cce34d794a9b06bab58cc618a";
inline const char* ResultPng = "b717ca6a8f357fce396db18eb1ec4c95ecb93625fd939aa992689e9328e60059";
inline const char* DefectsPng = "c3084cc7d35119d3a1ca50d1cdb1b9cad059fe64dfb037581928bb0909a6256b";

inline std::string sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(no file " + path.toStdString() + ")";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace pipeline
