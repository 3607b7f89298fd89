#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The contents of one video configuration file (an INI file, see configs/README), checked.
class QelVideoConf {
public:
    static constexpr int DefaultGrabTimeoutMs = 2000;
    static constexpr int DefaultOpenTimeoutMs = 5000;
    static constexpr int MaxTimeoutMs = 60000;
    // Far beyond any camera's chain; parsing grows with the square of a chain's length.
    static constexpr qsizetype MaxSourceBytes = qsizetype(64) * 1024;

    enum class Fault { None, FileUnreadable, Invalid };

    // Reads and checks the file; on a fault the returned object holds only the fault and why
    // (which does not repeat the file's path).
    static QelVideoConf read(const QString& path);

    Fault fault = Fault::None;
    QString why;

    QString source;  // GStreamer element chain that delivers raw video
    QString folder;  // the file's folder: relative locations in source are under it
    int width = 0;   // 0: as the source delivers
    int height = 0;
    int frameRateNum = 0;  // 0: as the source delivers
    int frameRateDen = 1;
    int grabTimeoutMs = DefaultGrabTimeoutMs;
    int openTimeoutMs = DefaultOpenTimeoutMs;
    // How frames of more than 8 bits become 8-bit grey (kernels/GreyNarrowing): by their
    // significant bits, or by a native range; neither given: the source's own depth.
    std::optional<int> significantBits;
    std::optional<int> low;
    std::optional<int> high;
    // The Aravis interfaces to enable, all others disabled; none given: left as they are.
    std::optional<QStringList> aravisInterfaces;
};
