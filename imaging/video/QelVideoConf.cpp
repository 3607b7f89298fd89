/*
 * Reads the INI file of a video input and checks it, stopping at the first fault. The order is the
 * file itself, its syntax, the source, each number against its range, then the rules that tie keys
 * together. An absent optional key leaves the default or the empty optional in place; one that is
 * present but bad is a fault.
 */
#include "video/QelVideoConf.h"

#include "image/QelImage.h"
#include "kernels/GreyNarrowing.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

using qel::kernels::GreyNarrowing;

namespace {

// Starts from a new object, so values read before the fault do not reach the caller.
QelVideoConf failed(QelVideoConf::Fault fault, QString why)
{
    QelVideoConf conf;
    conf.fault = fault;
    conf.why = std::move(why);
    return conf;
}

// An unquoted value with commas comes back from QSettings as a list; caps such as
// "video/x-raw, width=640" are meant as one text.
QString text(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString().trimmed();
}

// An optional whole number in [low, high]; false when present but not such a number.
bool readInt(const QSettings& ini, const QString& key, int low, int high, int& out)
{
    if (!ini.contains(key))
        return true;
    bool ok = false;
    // An empty value, "640px" or a number too large for an int fails here; out is written only
    // after the range check.
    const int value = text(ini.value(key)).toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

// "30" or "30000/1001".
bool readFrameRate(const QSettings& ini, const QString& key, int& num, int& den)
{
    if (!ini.contains(key))
        return true;
    const QStringList parts = text(ini.value(key)).split(QLatin1Char('/'));
    if (parts.size() > 2)
        return false;
    // okDen starts true for the form without a slash, where the denominator is 1. "30/" has an
    // empty second part and fails, and so does "29.97", as toInt takes no decimal point.
    bool okNum = false, okDen = true;
    const int n = parts[0].trimmed().toInt(&okNum);
    const int d = parts.size() == 2 ? parts[1].trimmed().toInt(&okDen) : 1;
    if (!okNum || !okDen || n < 1 || d < 1)
        return false;
    num = n;
    den = d;
    return true;
}

}  // namespace

QelVideoConf QelVideoConf::read(const QString& path)
{
    // QSettings treats a missing or unreadable file as an empty one, so look first.
    QFile file(path);
    // The opening is only a trial that finds a file without read permission; isFile turns folders
    // away.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return failed(Fault::FileUnreadable, QStringLiteral("the file is missing or cannot be read."));
    file.close();

    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return failed(Fault::Invalid, QStringLiteral("the file is not a valid INI file."));

    QelVideoConf conf;
    conf.folder = QFileInfo(path).absolutePath();
    conf.source = text(ini.value(QStringLiteral("Video/Source")));
    if (conf.source.isEmpty())
        return failed(Fault::Invalid, QStringLiteral("the file has no Video/Source."));
    // Counted in UTF-8, the form in which VideoPipeline::build passes the source to GStreamer;
    // exactly 65536 bytes still pass.
    if (conf.source.toUtf8().size() > MaxSourceBytes)
        return failed(Fault::Invalid, QStringLiteral("Video/Source is longer than %1 bytes.").arg(MaxSourceBytes));

    struct IntKey {
        const char* key;
        int low;
        int high;
        int& out;
    };
    // Each row refers to the field of conf that it fills. With a low limit of 1, a width or height
    // of 0, meaning as the source delivers, comes only from leaving the key out.
    const IntKey ints[] = {
        {"Video/Width", 1, QelImage::MaxSide, conf.width},
        {"Video/Height", 1, QelImage::MaxSide, conf.height},
        {"Video/GrabTimeout", 1, MaxTimeoutMs, conf.grabTimeoutMs},
        {"Video/OpenTimeout", 1, MaxTimeoutMs, conf.openTimeoutMs},
    };
    for (const IntKey& k : ints)
        if (!readInt(ini, QLatin1String(k.key), k.low, k.high, k.out))
            return failed(Fault::Invalid, QStringLiteral("%1 must be a whole number from %2 to %3.")
                                              .arg(QLatin1String(k.key))
                                              .arg(k.low)
                                              .arg(k.high));
    if (!readFrameRate(ini, QStringLiteral("Video/FrameRate"), conf.frameRateNum, conf.frameRateDen))
        return failed(Fault::Invalid, QStringLiteral("Video/FrameRate must be like 30 or 30000/1001."));

    struct OptionalKey {
        const char* key;
        int low;
        int high;
        std::optional<int>& out;
    };
    const OptionalKey grey[] = {
        {"Video/SignificantBits", GreyNarrowing::MinBits, GreyNarrowing::MaxBits, conf.significantBits},
        {"Video/Low", 0, GreyNarrowing::MaxValue, conf.low},
        {"Video/High", 0, GreyNarrowing::MaxValue, conf.high},
    };
    for (const OptionalKey& k : grey) {
        int value = 0;
        if (!readInt(ini, QLatin1String(k.key), k.low, k.high, value))
            return failed(Fault::Invalid, QStringLiteral("%1 must be a whole number from %2 to %3.")
                                              .arg(QLatin1String(k.key))
                                              .arg(k.low)
                                              .arg(k.high));
        // readInt also succeeds when the key is absent, so without this test a missing Video/Low
        // would become 0, which is a legal value.
        if (ini.contains(QLatin1String(k.key)))
            k.out = value;
    }
    if (conf.low.has_value() != conf.high.has_value())
        return failed(Fault::Invalid, QStringLiteral("Video/Low and Video/High go together: give both or neither."));
    // The test above makes high present whenever low is. Equal values are refused too: 100 and 100
    // would leave no range to spread over 0 to 255.
    if (conf.low && *conf.low >= *conf.high)
        return failed(Fault::Invalid, QStringLiteral("Video/Low, %1, must lie below Video/High, %2: they are the "
                                                     "native grey values that become 0 and 255.")
                                          .arg(*conf.low)
                                          .arg(*conf.high));
    // Here low stands for the pair. VideoPipeline::decideNarrowing looks at low first and would
    // pass over significantBits without a word.
    if (conf.low && conf.significantBits)
        return failed(Fault::Invalid, QStringLiteral("Video/SignificantBits and Video/Low with Video/High both say "
                                                     "how grey of more than 8 bits becomes 8-bit; give one of them."));

    const QString interfacesKey = QStringLiteral("Aravis/Interfaces");
    if (ini.contains(interfacesKey)) {
        QStringList names;
        for (const QString& name : text(ini.value(interfacesKey)).split(QLatin1Char(',')))
            if (!name.trimmed().isEmpty())
                names << name.trimmed();
        // A key with no names gives an empty list, not an absent one, so VideoPipeline::open still
        // calls enableOnly.
        conf.aravisInterfaces = names;
    }
    return conf;
}
