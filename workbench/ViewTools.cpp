/*
 * Carries the state of the view on display to the readout, the binary look and the histogram
 * window. A refresh pulls that state from the view table anew, while the grey counts and automatic
 * thresholds are kept under the cache key of their picture. Blob sweeps run one at a time on a
 * worker thread, which gets a job of its own and hands the curve back by a queued call, so the
 * members are touched only in this object's thread. Choices made in the histogram window travel
 * back through the threshold box or the binarization handler.
 */
#include "ViewTools.h"

#include "kernels/LocalThreshold.h"
#include "kernels/QelChangeImage.h"
#include "kernels/ThresholdSweep.h"
#include "image/MonoRow.h"
#include "image/QelImage.h"
#include "video/QelVideo.h"
#include "widgets/QelDisplayEx.h"
#include "LiveMode.h"
#include "Log.h"
#include "Message.h"
#include "Threshold.h"
#include "ViewSlots.h"

#include <QAction>
#include <QLineEdit>
#include <QWidget>

namespace {

// Above this many pixels the sweep's two 32-bit words a pixel (256 MiB at the bound) would take
// more memory than a tool should: the curve is left out, and the window says so.
constexpr qint64 MaxSweepPixels = qint64(1) << 25;

// The word on a radius that the picture clamps, or empty.
QString radiusNote(const ViewBinarization& binarization, const QImage& grey)
{
    if (binarization.local.method == qel::kernels::LocalMethod::Global || grey.isNull())
        return {};
    const int usable =
        qel::kernels::LocalThreshold::usableRadius({grey.width(), grey.height()}, binarization.local.radius);
    if (usable >= binarization.local.radius)
        return {};
    return QStringLiteral("The radius %1 is larger than this %2 x %3 picture allows; %4 is used.")
        .arg(binarization.local.radius)
        .arg(grey.width())
        .arg(grey.height())
        .arg(usable);
}

}  // namespace

ViewTools::ViewTools(QWidget& window, QelDisplayEx& display, ViewSlots& views, QelChangeImage& binarizer,
                     QelVideo& video, QLineEdit& thresholdBox, const LiveMode& live)
    : m_window(window), m_display(display), m_views(views), m_binarizer(binarizer), m_video(video),
      m_thresholdBox(thresholdBox), m_live(live)
{
    const auto inMenu = [this](QAction* action) {
        if (!action->shortcut().isEmpty())
            action->setToolTip(
                QStringLiteral("%1 (%2)").arg(action->text(), action->shortcut().toString(QKeySequence::NativeText)));
        m_display.addContextAction(action);
    };
    // Fills the member pointer passed as made. The window is the action's parent and so deletes
    // it; the tools only keep the pointer.
    const auto action = [&](QAction*& made, const char* name, const QString& text, const QKeySequence& key,
                            bool checkable) {
        made = new QAction(text, &m_window);
        made->setObjectName(QLatin1String(name));
        made->setShortcut(key);
        made->setCheckable(checkable);
        inMenu(made);
    };
    action(actHistogram, "actHistogram", QStringLiteral("Histogram..."), QKeySequence(Qt::CTRL | Qt::Key_H), false);
    action(actGreyBeneath, "actGreyBeneath", QStringLiteral("Grey Beneath the Binary"), {}, true);
    action(actFragileBand, "actFragileBand", QStringLiteral("Fragile Band"), {}, true);
    inMenu(live.action());

    connect(actHistogram, &QAction::triggered, this, &ViewTools::actHistogram_Triggered);
    connect(actGreyBeneath, &QAction::toggled, this, [this](bool on) {
        m_greyBeneath = on;
        refresh();
    });
    connect(actFragileBand, &QAction::toggled, this, [this](bool on) {
        m_fragileBand = on;
        refresh();
    });

    m_display.addReadoutPart(QStringLiteral("pixel"),
                             [this](const std::optional<QPoint>& pixel) { return pixelReadout(pixel); });
    m_display.addReadoutPart(QStringLiteral("status"),
                             [this](const std::optional<QPoint>&) { return statusReadout(); });
    m_display.addReadoutPart(QStringLiteral("pages"), [this](const std::optional<QPoint>&) { return pagesReadout(); });
    // One thread keeps the sweeps in sequence and lets the thread_local buffers in startSweep
    // serve the next job while that thread lives.
    m_sweeper.setMaxThreadCount(1);
}

ViewTools::~ViewTools()
{
    // A running job posts its result to this object, so it has to end first. A result still queued
    // by then is dropped by Qt together with its receiver.
    m_sweeper.waitForDone();
}

void ViewTools::setBinarizationHandler(std::function<QString(const ViewBinarization&)> handler)
{
    m_applyBinarization = std::move(handler);
}

void ViewTools::refresh()
{
    try {
        const ViewSlots::View* view = m_views.greyOnDisplay();
        // What the threshold acts on: the grey picture, or its values prepared by a local method.
        const QImage grey = view ? view->binarizedFrom : QImage();
        m_display.setUnderlay(grey);
        QelImageView::BinaryLook look;
        look.overGrey = m_greyBeneath;
        // The chosen width stays in m_band while the look is off, so switching it on again brings
        // the same band back.
        look.band = m_fragileBand ? m_band : 0;
        look.bandThreshold = m_views.binLevelOnDisplay();
        m_display.setBinaryLook(look);

        if (m_histogram) {
            // The settings are shown for either grey view, even when it holds a binary file and
            // there is nothing to count below.
            if (view)
                m_histogram->showBinarization(view->binarization, radiusNote(view->binarization, view->madeFrom));
            if (!view) {
                m_histogram->showNothing(m_views.resultOnDisplay() ? frmHistogram::Subject::ResultImage
                                                                   : frmHistogram::Subject::NoPicture);
            } else if (grey.isNull()) {
                // No grey values but a picture on display means that the binary image came from a
                // file; without a picture the view is empty.
                m_histogram->showNothing(m_display.picture().isNull() ? frmHistogram::Subject::NoPicture
                                                                      : frmHistogram::Subject::BinaryFile);
            } else {
                // Copies of a QImage share one cache key until their pixels are changed. Moving
                // the threshold therefore costs no new count, while a new picture or newly
                // prepared values do.
                if (grey.cacheKey() != m_statsKey) {
                    QelImage held;
                    held.setPicture(grey, 8, 0);
                    m_counts = m_binarizer.GreyHistogram(held);
                    for (std::size_t i = 0; i < m_methods.size(); ++i)
                        m_methods[i] = ThresholdMethods::compute(ThresholdMethods::Methods[i], m_counts);
                    // Noted only after the counts and methods are complete: an exception before
                    // this leaves the old key, and the next refresh counts again.
                    m_statsKey = grey.cacheKey();
                }
                m_histogram->showGrey(m_counts, m_methods, m_views.binLevelOnDisplay());
                showNative(*view);
                // Comes after the count, because the job it may set up takes a copy of m_counts.
                requestStability(grey, view->binarization.sense());
            }
        }
        m_display.updateReadout();
    } catch (...) {
        // What is beside the window never ends a handling; the tools show what they had.
    }
}

// Puts the line together from the position, the grey part and the colour. On a one-bit picture
// made from the view's grey, a white pixel of value 90 at column 12, row 7 reads "x 12, y 7: grey
// 90, white".
QString ViewTools::pixelReadout(const std::optional<QPoint>& pixel) const
{
    const QImage& shown = m_display.picture();
    if (!pixel || shown.isNull())
        return {};
    const QString at = QStringLiteral("x %1, y %2: ").arg(pixel->x()).arg(pixel->y());
    const auto binary = [](bool white) { return white ? QStringLiteral("white") : QStringLiteral("black"); };
    const uchar* line = shown.constScanLine(pixel->y());
    // The grey value is the view's grey image's, beside the local threshold there when a local
    // method is on (the picture on display may then hold the prepared values).
    const ViewSlots::View* view = m_views.greyOnDisplay();
    const QImage grey = view ? view->madeFrom : QImage();
    // Equal sizes make the pixel's position valid in grey too. A null grey has size 0 x 0 and
    // cannot match the picture on display, so ofView also guarantees that view is not null where
    // greyText uses it.
    const bool ofView = grey.size() == shown.size();
    const QelImage::FileDetails* details = fileDetailsOnDisplay();
    // The same guard for the native picture, whose rows are read as 16-bit values at the same
    // position.
    const bool native = ofView && details && details->native.size() == grey.size();
    const auto greyText = [&](int value) {
        QString text = QStringLiteral("grey %1").arg(value);
        // A file of more than 8 bits: its own value beside the narrowed one, which is all a
        // threshold of the box can act on.
        if (native)
            text += QStringLiteral(" (%1 of %2)")
                        .arg(reinterpret_cast<const quint16*>(details->native.constScanLine(pixel->y()))[pixel->x()])
                        .arg(details->nativeMax);
        if (ofView && view->binarization.local.method != qel::kernels::LocalMethod::Global)
            text += QStringLiteral(", local threshold %1")
                        .arg(qel::kernels::LocalThreshold::thresholdAt(
                                 {grey.constBits(), grey.bytesPerLine()}, {grey.width(), grey.height()},
                                 view->binarization.local, pixel->x(), pixel->y()),
                             0, 'f', 1);
        return text;
    };
    if (shown.format() == QImage::Format_Grayscale8) {
        const QString text = at + greyText(ofView ? grey.constScanLine(pixel->y())[pixel->x()] : line[pixel->x()]);
        // A binarization shown from its grey pixels: the binary value is the grey one thresholded.
        const std::optional<int> threshold = m_display.pictureThreshold();
        // The comparison takes the value on display, which may be a prepared one, not the grey
        // value named in the text. Both ends count as white: with a threshold of 100 and a high
        // end of 200, 100 and 200 are white, 99 and 201 black.
        const int value = line[pixel->x()];
        return threshold ? text + QStringLiteral(", ")
                               + binary(value >= *threshold && value <= m_display.pictureThresholdHigh())
                         : text;
    }
    if (shown.format() != QImage::Format_Mono)
        return {};
    const QString white = binary(MonoRow::bit(line, pixel->x()));
    // Without a grey picture of the same size, as for a binary file, the colour is all that can be
    // told.
    if (!ofView)
        return at + white;
    return at + greyText(grey.constScanLine(pixel->y())[pixel->x()]) + QStringLiteral(", ") + white;
}

QString ViewTools::statusReadout() const
{
    // While live is on, its rate takes the place of the note on a failed grab.
    if (m_live.isOn())
        return m_live.rateText();
    const ViewSlots::View* view = m_views.greyOnDisplay();
    if (!view || view->staleReason.isEmpty())
        return {};
    return QStringLiteral("last good frame; the grab failed: %1").arg(view->staleReason);
}

QString ViewTools::pagesReadout() const
{
    const QelImage::FileDetails* details = fileDetailsOnDisplay();
    if (!details || details->pages <= 1)
        return {};
    return QStringLiteral("page 1 of %1 shown").arg(details->pages);
}

void ViewTools::showNative(const ViewSlots::View& view)
{
    const QelImage::FileDetails* details = fileDetailsOnDisplay();
    if (!details || details->native.isNull()) {
        m_histogram->showNative(std::nullopt, 0, 0);
        return;
    }
    // m_native and m_nativeKey change together; the choice of the source below relies on the key
    // naming the native picture on view.
    if (details->native.cacheKey() != m_nativeKey) {
        m_native = NativeHistogram::of(details->native, details->nativeMax);
        m_nativeKey = details->native.cacheKey();
    }
    // The source's own rule is the grey image's, whatever window the view narrows it in.
    const QelImage::FileDetails& source =
        view.grey->fileDetails().native.cacheKey() == m_nativeKey ? view.grey->fileDetails() : *details;
    m_histogram->showNative(m_native, source.low, source.high);
}

const QelImage::FileDetails* ViewTools::fileDetailsOnDisplay() const
{
    const ViewSlots::View* view = m_views.greyOnDisplay();
    if (!view)
        return nullptr;
    // A binary file's details are the binary image's; a grey file's the grey image's, while the
    // view on display is still made from that picture.
    if (view->madeFrom.isNull())
        return view->binary && view->binary->hasPicture() ? &view->binary->fileDetails() : nullptr;
    // The view's own grey image is tried before the narrowed one. An equal cache key shows that
    // the image still holds the picture the view was made from; if neither does, its details would
    // describe another picture, and null is returned.
    for (const QelImage* grey : {static_cast<const QelImage*>(view->grey), &view->narrowed->image()})
        if (grey && grey->hasPicture() && !grey->pendingPicture()
            && grey->picture().cacheKey() == view->madeFrom.cacheKey())
            return &grey->fileDetails();
    return nullptr;
}

void ViewTools::noteGrab(const QString& command)
{
    ViewSlots::View* view = m_views.greyOnDisplay();
    if (!view)
        return;
    QString reason;
    // Asking for the reason can itself throw. The text put in its place is not empty, so the grab
    // still counts as failed below.
    try {
        reason = m_video.LastReason();
    } catch (...) {
        reason = QStringLiteral("the video input gives no reason.");
    }
    // An empty reason means a good grab. After a failed one the source stays as it was, since the
    // earlier picture is still on display.
    if (!reason.isEmpty())
        logLine(QStringLiteral("\"%1\": the frame on display is the last good one. %2").arg(command, reason));
    else
        view->source = QStringLiteral("a camera frame");
    // Stored after a good grab as well, where the empty text clears the note of an earlier
    // failure.
    view->staleReason = reason;
    m_display.updateReadout();
}

void ViewTools::liveFailed(const QString& command, int status)
{
    const ViewSlots::View* view = m_views.greyOnDisplay();
    // The reason noted for the view says more than a number, so the status is used only without
    // one: status 3 gives "The video input reported status 3."
    const QString reason = view && !view->staleReason.isEmpty()
                               ? view->staleReason
                               : QStringLiteral("The video input reported status %1.").arg(status);
    const QString text =
        QStringLiteral("\"%1\" failed.\nLive has stopped; the frame on display is the last good one.").arg(command);
    logLine(text + QLatin1Char(' ') + reason);
    showMessage(&m_window, text, QMessageBox::Warning, QString(), reason);
}

void ViewTools::actHistogram_Triggered()
{
    // The QPointer turns null when the window is deleted, and the next call then builds a new one.
    // A window that is merely hidden is kept and goes on being refreshed.
    if (!m_histogram) {
        m_histogram = new frmHistogram(&m_window);
        // Set before bandChanged is connected, so that this first value does not come back as a
        // change by the user.
        m_histogram->setBandValue(m_band);
        connect(m_histogram, &frmHistogram::thresholdChosen, this, &ViewTools::histogram_ThresholdChosen);
        connect(m_histogram, &frmHistogram::bandChanged, this, &ViewTools::histogram_BandChanged);
        connect(m_histogram, &frmHistogram::binarizationChosen, this, &ViewTools::histogram_BinarizationChosen);
        connect(m_histogram, &frmHistogram::minimumAreaChanged, this, [this] { refresh(); });
        refresh();
    }
    m_histogram->show();
    m_histogram->raise();
    m_histogram->activateWindow();
}

void ViewTools::histogram_ThresholdChosen(int threshold)
{
    // As if typed: a different text runs the threshold change handling, the same text nothing.
    const QString text = Threshold::shown(threshold);
    // setText emits textChanged but not textEdited, so the box's handling has to hang on the
    // former for a chosen threshold to take effect.
    if (m_thresholdBox.text() != text)
        m_thresholdBox.setText(text);
}

void ViewTools::setLooks(bool greyBeneath, bool fragileBand, int band)
{
    // setChecked emits toggled only on a change, so these two lines may refresh or not; the band
    // handler below refreshes in either case.
    actGreyBeneath->setChecked(greyBeneath);
    actFragileBand->setChecked(fragileBand);
    histogram_BandChanged(band);
}

void ViewTools::histogram_BandChanged(int band)
{
    m_band = band;
    refresh();
}

void ViewTools::histogram_BinarizationChosen(const ViewBinarization& binarization)
{
    const ViewSlots::View* view = m_views.greyOnDisplay();
    if (!view || !m_applyBinarization)
        return;
    // The handler works on the view on display, the same one that view points to, so after a
    // refusal the settings read through it are the ones in force.
    const QString refusal = m_applyBinarization(binarization);
    // Refused: the window shows the view's settings as they stay, and why.
    if (!refusal.isEmpty() && m_histogram)
        m_histogram->showBinarization(view->binarization, refusal);
}

void ViewTools::requestStability(const QImage& values, StabilityCurve::Sense sense)
{
    // The key leaves out the box's threshold, since the curve covers all thresholds: moving the
    // box alone asks for no new sweep. The minimum area and the sense change the counts and so
    // belong to it.
    const SweepKey key{values.cacheKey(), m_histogram->minimumArea(), sense};
    // Multiplied in 64 bits, because a picture of 50000 x 50000 would overflow an int. The bound
    // itself is still allowed: 8192 x 4096 is exactly 33554432 pixels and is swept, one more row
    // is not.
    if (qint64(values.width()) * values.height() > MaxSweepPixels) {
        // A job still waiting belongs to an earlier request and is dropped; a sweep already
        // running is not interrupted.
        m_wanted.reset();
        m_histogram->showStabilityLeftOut(
            QStringLiteral("No stability curve: this %1 x %2 picture has more than %3 pixels, and the blob count "
                           "at every threshold would need 8 bytes a pixel.")
                .arg(values.width())
                .arg(values.height())
                .arg(MaxSweepPixels));
        return;
    }
    if (m_curveKey == key && m_curve) {
        m_histogram->showStability(m_curve);
        return;
    }
    if (m_wanted && m_wanted->key == key)
        return;
    // While live the last curve stays until the next one is ready.
    if (!m_live.isOn())
        m_histogram->showStability(std::nullopt);
    // Replaces a job that still waits. If B and then C are asked for while A is being swept, B is
    // never computed. The QImage in the job shares the pixels and keeps them alive for the worker.
    m_wanted = SweepJob{values, m_counts, key};
    if (!m_sweeping)
        startSweep();
}

void ViewTools::startSweep()
{
    // Expects a job in m_wanted and no sweep under way; both callers see to that.
    m_sweeping = true;
    SweepJob job = std::move(*m_wanted);
    // Moving the job out leaves the optional engaged, so it is reset by hand. From here on a value
    // in m_wanted means a request made since this sweep began.
    m_wanted.reset();
    // The job moves into the task, which reads no member of this object and uses the pointer only
    // to address the result.
    m_sweeper.start([this, job = std::move(job)] {
        // Its buffers are kept for the next picture of the same size.
        thread_local qel::kernels::ThresholdSweep sweep;
        qel::kernels::ThresholdSweep::Counts blobs{};
        try {
            sweep.blobCounts({job.values.constBits(), job.values.bytesPerLine()},
                             {job.values.width(), job.values.height()}, job.key.minimumArea, blobs, job.key.sense);
        } catch (...) {
            // Memory that ran out leaves the curve without blobs; the white fraction stands.
        }
        const StabilityCurve curve = StabilityCurve::of(job.counts, blobs, job.key.sense);
        QMetaObject::invokeMethod(
            this,
            [this, curve, key = job.key] {
                // Cleared before startSweep can run below, which sets it again for the next job.
                m_sweeping = false;
                // The curve and its key are stored together, so that requestStability can answer a
                // later request for the same key without a sweep.
                m_curve = curve;
                m_curveKey = key;
                if (m_wanted)
                    startSweep();
                if (m_histogram && (!m_wanted || m_live.isOn()))
                    m_histogram->showStability(curve);
            },
            Qt::QueuedConnection);
    });
}
