#pragma once

#include "image/QelImage.h"
#include "NativeHistogram.h"
#include "StabilityCurve.h"
#include "ThresholdMethods.h"
#include "ViewBinarization.h"
#include "ViewSlots.h"
#include "frmHistogram.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QPoint;
class QWidget;
class QelChangeImage;
class QelDisplayEx;
class QelVideo;
class LiveMode;

// The tools beside the specified window: the display's readout, the histogram window, the
// binary looks (grey beneath the binary, fragile band) and what a failed grab leaves on
// display. They read the window's state and reach it only through its controls: a threshold
// chosen in the histogram is typed into the threshold box.
class ViewTools : public QObject {
public:
    // The tools' actions go into the display's context menu, live's action last.
    ViewTools(QWidget& window, QelDisplayEx& display, ViewSlots& views, QelChangeImage& binarizer, QelVideo& video,
              QLineEdit& thresholdBox, const LiveMode& live);
    // Waits for a stability curve still being computed.
    ~ViewTools() override;

    // Where a binarization chosen in the histogram window goes: the window applies it to the
    // view on display, or refuses it with a reason (empty when applied).
    void setBinarizationHandler(std::function<QString(const ViewBinarization&)> handler);

    // Brings the readout, the display's binary look and the histogram window up to date with
    // the window's state; after every handling. Never fails.
    void refresh();
    // After a Grab handling of command: a failed grab leaves the last good frame on display,
    // which the readout then says, with the reason, until the next good grab into that image.
    void noteGrab(const QString& command);
    // After live has stopped on a frame that failed with the video status: one warning with the
    // reason as its details, where a press of Grab (command) only notes it.
    void liveFailed(const QString& command, int status);
    // The binary looks as their menu entries and the histogram's band box set them.
    void setLooks(bool greyBeneath, bool fragileBand, int band);
    bool greyBeneath() const { return m_greyBeneath; }
    bool fragileBand() const { return m_fragileBand; }
    int band() const { return m_band; }

private:
    void actHistogram_Triggered();
    void histogram_ThresholdChosen(int threshold);
    void histogram_BandChanged(int band);
    void histogram_BinarizationChosen(const ViewBinarization& binarization);
    // The stability curve of the values on view, computed on a thread of its own so that a
    // keystroke or a frame never waits for it; only the latest picture asked for is computed.
    void requestStability(const QImage& values, StabilityCurve::Sense sense);
    void startSweep();
    QString pixelReadout(const std::optional<QPoint>& pixel) const;
    QString statusReadout() const;
    // The page note of a file of several pages, of which only the first is shown.
    QString pagesReadout() const;
    // What the file or camera of the picture on view said beside its grey values, or null.
    const QelImage::FileDetails* fileDetailsOnDisplay() const;
    // The native histogram of a grey of more than 8 bits in the histogram window, or none.
    void showNative(const ViewSlots::View& view);

    QWidget& m_window;
    QelDisplayEx& m_display;
    ViewSlots& m_views;
    QelChangeImage& m_binarizer;
    QelVideo& m_video;
    QLineEdit& m_thresholdBox;
    const LiveMode& m_live;

    QAction* actHistogram = nullptr;
    QAction* actGreyBeneath = nullptr;
    QAction* actFragileBand = nullptr;

    bool m_greyBeneath = false;
    bool m_fragileBand = false;
    int m_band = frmHistogram::DefaultBand;
    QPointer<frmHistogram> m_histogram;
    // The histogram of the grey picture on view and its automatic thresholds, made once per
    // picture.
    qint64 m_statsKey = 0;
    ThresholdMethods::Histogram m_counts{};
    std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()> m_methods{};
    // The histogram of the native values on view, made once per picture of them.
    qint64 m_nativeKey = 0;
    NativeHistogram m_native;

    std::function<QString(const ViewBinarization&)> m_applyBinarization;
    struct SweepKey {
        qint64 picture = 0;
        int minimumArea = 0;
        StabilityCurve::Sense sense;
        bool operator==(const SweepKey&) const = default;
    };
    struct SweepJob {
        QImage values;
        ThresholdMethods::Histogram counts;
        SweepKey key;
    };
    QThreadPool m_sweeper;
    bool m_sweeping = false;
    std::optional<SweepJob> m_wanted;
    SweepKey m_curveKey;
    std::optional<StabilityCurve> m_curve;
};
