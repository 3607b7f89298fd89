#include "ViewTools.h"

#include "kernels/QelChangeImage.h"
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
}

void ViewTools::refresh()
{
    try {
        const ViewSlots::View* view = m_views.greyOnDisplay();
        const QImage grey = view ? view->madeFrom : QImage();
        m_display.setUnderlay(grey);
        QelImageView::BinaryLook look;
        look.overGrey = m_greyBeneath;
        look.band = m_fragileBand ? m_band : 0;
        look.bandThreshold = m_views.binLevelOnDisplay();
        m_display.setBinaryLook(look);

        if (m_histogram) {
            if (!view) {
                m_histogram->showNothing(m_views.resultOnDisplay() ? frmHistogram::Subject::ResultImage
                                                                   : frmHistogram::Subject::NoPicture);
            } else if (grey.isNull()) {
                m_histogram->showNothing(m_display.picture().isNull() ? frmHistogram::Subject::NoPicture
                                                                      : frmHistogram::Subject::BinaryFile);
            } else {
                if (grey.cacheKey() != m_statsKey) {
                    QelImage held;
                    held.setPicture(grey, 8, 0);
                    m_counts = m_binarizer.GreyHistogram(held);
                    for (std::size_t i = 0; i < m_methods.size(); ++i)
                        m_methods[i] = ThresholdMethods::compute(ThresholdMethods::Methods[i], m_counts);
                    m_statsKey = grey.cacheKey();
                }
                m_histogram->showGrey(m_counts, m_methods, m_views.binLevelOnDisplay());
            }
        }
        m_display.updateReadout();
    } catch (...) {
        // What is beside the window never ends a handling; the tools show what they had.
    }
}

QString ViewTools::pixelReadout(const std::optional<QPoint>& pixel) const
{
    const QImage& shown = m_display.picture();
    if (!pixel || shown.isNull())
        return {};
    const QString at = QStringLiteral("x %1, y %2: ").arg(pixel->x()).arg(pixel->y());
    const auto binary = [](bool white) { return white ? QStringLiteral("white") : QStringLiteral("black"); };
    const uchar* line = shown.constScanLine(pixel->y());
    if (shown.format() == QImage::Format_Grayscale8) {
        const int grey = line[pixel->x()];
        const QString text = at + QStringLiteral("grey %1").arg(grey);
        // A binarization shown from its grey pixels: the binary value is the grey one thresholded.
        const std::optional<int> threshold = m_display.pictureThreshold();
        return threshold ? text + QStringLiteral(", ") + binary(grey >= *threshold) : text;
    }
    if (shown.format() != QImage::Format_Mono)
        return {};
    const QString white = binary(MonoRow::bit(line, pixel->x()));
    const ViewSlots::View* view = m_views.greyOnDisplay();
    const QImage grey = view ? view->madeFrom : QImage();
    if (grey.size() != shown.size())
        return at + white;
    return at + QStringLiteral("grey %1, ").arg(grey.constScanLine(pixel->y())[pixel->x()]) + white;
}

QString ViewTools::statusReadout() const
{
    if (m_live.isOn())
        return m_live.rateText();
    const ViewSlots::View* view = m_views.greyOnDisplay();
    if (!view || view->staleReason.isEmpty())
        return {};
    return QStringLiteral("last good frame; the grab failed: %1").arg(view->staleReason);
}

void ViewTools::noteGrab(const QString& command)
{
    ViewSlots::View* view = m_views.greyOnDisplay();
    if (!view)
        return;
    QString reason;
    try {
        reason = m_video.LastReason();
    } catch (...) {
        reason = QStringLiteral("the video input gives no reason.");
    }
    if (!reason.isEmpty())
        logLine(QStringLiteral("\"%1\": the frame on display is the last good one. %2").arg(command, reason));
    else
        view->source = QStringLiteral("a camera frame");
    view->staleReason = reason;
    m_display.updateReadout();
}

void ViewTools::liveFailed(const QString& command, int status)
{
    const ViewSlots::View* view = m_views.greyOnDisplay();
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
    if (!m_histogram) {
        m_histogram = new frmHistogram(&m_window);
        m_histogram->setBandValue(m_band);
        connect(m_histogram, &frmHistogram::thresholdChosen, this, &ViewTools::histogram_ThresholdChosen);
        connect(m_histogram, &frmHistogram::bandChanged, this, &ViewTools::histogram_BandChanged);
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
    if (m_thresholdBox.text() != text)
        m_thresholdBox.setText(text);
}

void ViewTools::histogram_BandChanged(int band)
{
    m_band = band;
    refresh();
}
