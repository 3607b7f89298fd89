/*
 * Compares the master and processing binary images and presents the outcome as marks on the
 * display, in a results window and as text in the display's readout. Changes of settings and the
 * defects switch lead to refresh, which inspects if something is showing results and the inputs
 * differ from last time, then updates the outputs. They share the last result, which may be read
 * only while m_hasResult is set; otherwise m_problem says why there is none. The window's requests
 * to show a blob or save a file work from that same result without inspecting again.
 */
#include "InspectionTool.h"

#include "image/QelError.h"
#include "image/QelImage.h"
#include "image/QelRect.h"
#include "widgets/QelDisplayEx.h"
#include "LiveMode.h"
#include "Log.h"
#include "Message.h"
#include "ViewSlots.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace {

// Told apart with the common kinds of colour blindness: vermillion, sky blue, bluish green.
const QColor kMissingColour(213, 94, 0);
const QColor kExtraColour(86, 180, 233);
const QColor kAlignmentColour(0, 158, 115);

// Qt gives a picture a new cache key when its contents change, so comparing keys detects a new
// picture without comparing pixels. 0 stands for no picture, which makes two empty images count as
// unchanged.
qint64 pictureKey(const QelImage& image)
{
    return image.hasPicture() ? image.picture().cacheKey() : 0;
}

// An existing file is replaced without a question, as Save Binary Image replaces one.
QString askForPath(QWidget* parent, const QString& title, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, QString(), filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

}  // namespace

InspectionTool::InspectionTool(QWidget& window, QelDisplayEx& display, ViewSlots& views,
                               std::function<const QelRect*()> area, const LiveMode& live)
    : m_window(window), m_display(display), m_views(views), m_area(std::move(area)), m_live(live)
{
    actInspection = new QAction(QStringLiteral("Inspection..."), &m_window);
    actInspection->setObjectName(QStringLiteral("actInspection"));
    actInspection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    actInspection->setToolTip(QStringLiteral("%1 (%2)").arg(
        actInspection->text(), actInspection->shortcut().toString(QKeySequence::NativeText)));
    actDefects = new QAction(QStringLiteral("Defects"), &m_window);
    actDefects->setObjectName(QStringLiteral("actDefects"));
    actDefects->setCheckable(true);
    m_display.addContextAction(actInspection);
    m_display.addContextAction(actDefects);
    connect(actInspection, &QAction::triggered, this, &InspectionTool::actInspection_Triggered);
    connect(actDefects, &QAction::toggled, this, [this] { refresh(); });
    m_display.addReadoutPart(QStringLiteral("inspection"),
                             [this](const std::optional<QPoint>& pixel) { return readout(pixel); });
}

// Without the window or the defects switch no inspection is run; the last result is kept
// meanwhile.
bool InspectionTool::active() const
{
    return m_form || actDefects->isChecked();
}

void InspectionTool::refresh()
{
    // The counters are reset before inspect, so that the first frame of a new live run is counted
    // in that run and not wiped afterwards.
    try {
        // A run of live frames is counted from the first frame after live was switched on.
        if (m_live.isOn() && !m_wasLive) {
            m_liveFrames = 0;
            m_liveFailed = 0;
        }
        // Recorded even when the tool is inactive, so that a live run begun meanwhile still resets
        // the counters once.
        m_wasLive = m_live.isOn();
        if (active())
            inspect();
        showOnDisplay();
        showInWindow();
        m_display.updateReadout();
    } catch (...) {
        // What is beside the window never ends a handling; the tool shows what it had.
    }
}

// Runs the inspection only when its inputs have changed. The pictures' keys, the area's corners
// and the settings together identify a run.
void InspectionTool::inspect()
{
    const QelImage& master = *m_views[ViewSlots::Master].binary;
    const QelImage& processing = *m_views[ViewSlots::Processing].binary;
    // Corners of -1 are passed on when no area has been chosen.
    const QelRect whole(-1, -1, -1, -1);
    const QelRect* chosen = m_area();
    const QelRect& area = chosen != nullptr ? *chosen : whole;
    const Inputs now{pictureKey(master), pictureKey(processing), area.X1(), area.Y1(), area.X2(), area.Y2(),
                     m_settings};
    // Repeated refreshes of the same frame end here, which also keeps that frame from being
    // counted twice.
    if (m_inspected == now)
        return;
    // Must be worked out before m_inspected is overwritten. A changed area or setting leads to a
    // new inspection of the same frame, but not to another frame in the live count.
    const bool newPicture =
        !m_inspected || m_inspected->master != now.master || m_inspected->processing != now.processing;
    // Stored before the attempt, so inputs that fail are not tried again on each refresh; the
    // problem found stays on show until something changes. The note about a saved file goes too,
    // because it belonged to the earlier result.
    m_inspected = now;
    m_saved.clear();
    try {
        const InspectionResult& result = m_inspection.Inspect(master, processing, area, m_settings);
        m_hasResult = true;
        m_problem.clear();
        // Reached only when Inspect returns: a frame that could not be inspected counts neither as
        // a frame nor as failed.
        if (m_live.isOn() && newPicture) {
            ++m_liveFrames;
            m_liveFailed += result.pass ? 0 : 1;
        }
    } catch (const QelError& e) {
        // The word for what is missing or wrong; the settings and the images stay as they are.
        m_hasResult = false;
        m_problem = e.Description();
    }
}

// The step from the result's coordinates to those of the grey view on display. The processing view
// is moved by the applied shift: with dx = 3, a blob at x = 20 appears at x = 23. Another grey
// view needs no move. Nothing is returned without a grey view or a result, and callers then have
// no place to draw.
std::optional<QPoint> InspectionTool::offsetOnDisplay() const
{
    const ViewSlots::View* view = m_views.greyOnDisplay();
    if (view == nullptr || !m_hasResult)
        return std::nullopt;
    if (view != &m_views[ViewSlots::Processing])
        return QPoint(0, 0);
    const qel::kernels::Shift applied = m_inspection.result().applied;
    return QPoint(applied.dx, applied.dy);
}

void InspectionTool::showOnDisplay()
{
    const std::optional<QPoint> offset = offsetOnDisplay();
    if (!actDefects->isChecked() || !offset) {
        // Empty marks remove those of an earlier result, which would otherwise stay over the
        // picture.
        m_display.setMarks({});
        return;
    }
    const InspectionResult& r = m_inspection.result();
    QelImageView::Marks marks;
    marks.first = r.missing;
    marks.second = r.extra;
    marks.faint = m_inspection.rejected();
    marks.firstColour = kMissingColour;
    marks.secondColour = kExtraColour;
    marks.offset = *offset;
    // Only blobs that count are framed. The frame stands two pixels clear on each side: a blob at
    // left 20, width 10, with dx = 3 gets a frame at left 21, width 14.
    for (const InspectionResult::Blob& blob : r.blobs)
        if (blob.counted())
            marks.frames.push_back(
                {QRect(blob.left, blob.top, blob.width, blob.height).adjusted(-2, -2, 2, 2).translated(*offset),
                 blob.kind == InspectionResult::Kind::Missing ? kMissingColour : kExtraColour});
    // The other image's area where the shift found puts it: the processing area as the master
    // meets it, or the master's as the processing image does.
    const QPoint found(r.found.dx, r.found.dy);
    // A null offset alone does not mean the master is on display, since the processing view also
    // has one when the applied shift is zero.
    const bool onMaster = offset->isNull() && m_views.greyOnDisplay() == &m_views[ViewSlots::Master];
    // With a found dx of 3, an area starting at x = 50 is framed from x = 47 on the master and
    // from x = 53 on the processing view. This uses the found shift, while the defects follow the
    // applied one.
    marks.frames.push_back({r.area.translated(onMaster ? -found : found), kAlignmentColour});
    m_display.setMarks(std::move(marks));
}

void InspectionTool::showInWindow()
{
    if (!m_form)
        return;
    if (!m_hasResult) {
        m_form->showProblem(m_problem);
    } else {
        QString note = m_saved;
        // The hint only stands in for the saved note; m_saved is untouched and shows again once a
        // grey view is back, unless a new inspection has cleared it.
        if (actDefects->isChecked() && m_views.resultOnDisplay())
            note = QStringLiteral("The result image is on display: the defects are drawn over the master or the "
                                  "processing view.");
        m_form->showResult(m_inspection.result(), m_settings, note);
    }
    m_form->showLive(m_liveFrames, m_liveFailed);
}

QString InspectionTool::readout(const std::optional<QPoint>& pixel) const
{
    if (!active())
        return {};
    QString text;
    if (!m_hasResult) {
        text = QStringLiteral("inspection: %1").arg(m_problem);
    } else {
        const InspectionResult& r = m_inspection.result();
        const std::optional<QPoint> offset = offsetOnDisplay();
        // Subtracting the offset undoes the move made for drawing, giving blobAt the result's own
        // coordinates. Blobs are looked up only while the marks are switched on; in the other
        // cases -1 leads to the overall verdict.
        const int index = pixel && offset && actDefects->isChecked()
                              ? m_inspection.blobAt(pixel->x() - offset->x(), pixel->y() - offset->y())
                              : -1;
        if (index >= 0) {
            const InspectionResult::Blob& blob = r.blobs[std::size_t(index)];
            text = QStringLiteral("%1 blob, %2 px").arg(InspectionReport::kindName(blob.kind)).arg(blob.area);
            if (!blob.counted())
                text += QStringLiteral(", does not count: ") + InspectionReport::reasonText(blob, m_settings);
        } else {
            text = InspectionReport::verdictText(r, m_settings);
        }
    }
    // The count of frames is also the divisor, so it must not be zero; 3 failures in 40 frames
    // read as 7.5%.
    if (m_live.isOn() && m_liveFrames > 0)
        text += QStringLiteral("; live %1 of %2 frames failed (%3%)")
                    .arg(m_liveFailed)
                    .arg(m_liveFrames)
                    .arg(100.0 * double(m_liveFailed) / double(m_liveFrames), 0, 'f', 1);
    return text;
}

// Describes where an image came from for the exported table: which view, its source if known, and
// either the binarization that made it or that it was loaded as binary.
QString InspectionTool::sourceOf(int index) const
{
    const ViewSlots::View& view = m_views[ViewSlots::Index(index)];
    QString text =
        index == ViewSlots::Master ? QStringLiteral("the master image") : QStringLiteral("the processing image");
    if (!view.source.isEmpty())
        text += QStringLiteral(", ") + view.source;
    // A level is described only if the binary image was made from another picture and there is a
    // level to read.
    if (!view.madeFrom.isNull() && view.binLevel != nullptr)
        text += QStringLiteral(", ") + view.binarization.describe(*view.binLevel);
    else if (view.binary->hasPicture())
        text += QStringLiteral(", binary as loaded");
    return text;
}

void InspectionTool::actInspection_Triggered()
{
    // The window is made once, on first use; later calls only bring it forward. It gets its
    // settings before the signals are connected, so filling it in cannot come back as a change by
    // the user.
    if (!m_form) {
        m_form = new frmInspection(&m_window);
        m_form->setSettings(m_settings);
        connect(m_form, &frmInspection::settingsChanged, this, &InspectionTool::window_SettingsChanged);
        connect(m_form, &frmInspection::blobChosen, this, &InspectionTool::window_BlobChosen);
        connect(m_form, &frmInspection::exportTableRequested, this, &InspectionTool::window_ExportTable);
        connect(m_form, &frmInspection::saveDefectsRequested, this, &InspectionTool::window_SaveDefects);
        // Needed because the new window makes the tool active: this runs the first inspection and
        // fills the window.
        refresh();
    }
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
}

void InspectionTool::setSettings(const InspectionSettings& settings, bool open)
{
    m_settings = settings;
    if (m_form)
        m_form->setSettings(m_settings);
    // The settings are already stored here, so a window created by this call starts with them. The
    // refresh below then finds unchanged inputs and does not inspect a second time.
    if (open)
        actInspection_Triggered();
    refresh();
}

void InspectionTool::window_SettingsChanged()
{
    m_settings = m_form->settings();
    refresh();
}

void InspectionTool::window_BlobChosen(int index)
{
    // The index comes from the window's list, so it is checked against the current result before
    // use.
    if (!m_hasResult || index < 0 || std::size_t(index) >= m_inspection.result().blobs.size())
        return;
    const InspectionResult::Blob& blob = m_inspection.result().blobs[std::size_t(index)];
    // Without a grey view on display there is no offset, and the blob's own coordinates are used
    // unmoved.
    m_display.showPixels(
        QRect(blob.left, blob.top, blob.width, blob.height).translated(offsetOnDisplay().value_or(QPoint())));
}

void InspectionTool::window_ExportTable()
{
    const InspectionReport::Sources sources{sourceOf(ViewSlots::Master), sourceOf(ViewSlots::Processing)};
    save(QStringLiteral("Export the Blob Table"), QStringLiteral("CSV files (*.csv)"), QStringLiteral(".csv"),
         QStringLiteral("The blob table could not be saved."),
         [&](const QString& path) { m_report.SaveCsv(path, m_inspection.result(), m_settings, sources); });
}

void InspectionTool::window_SaveDefects()
{
    save(QStringLiteral("Save the Defect Image"), QStringLiteral("BMP files (*.bmp)"), QStringLiteral(".bmp"),
         QStringLiteral("The defect image could not be saved."),
         [&](const QString& path) { m_report.SaveDefects(path, m_inspection.result(), m_files); });
}

// The common course of both exports: ask for a path, complete it, let write do the work, then
// report. A QelError is logged and shown here with the path and reason; other exceptions pass on
// to the caller.
void InspectionTool::save(const QString& title, const QString& filter, const QString& suffix, const QString& failure,
                          const std::function<void(const QString& path)>& write)
{
    if (!m_hasResult)
        return;
    QString path = askForPath(m_form, title, filter);
    if (path.isEmpty())
        return;
    // The suffix is added only to a name without any dot: "part" becomes "part.csv", while
    // "part.7" stays as typed.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += suffix;
    try {
        write(path);
        m_saved = QStringLiteral("Saved %1.").arg(QDir::toNativeSeparators(path));
    } catch (const QelError& e) {
        const QString reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.Description());
        logLine(failure + QLatin1Char(' ') + reason);
        showMessage(m_form, failure, QMessageBox::Warning, QString(), reason);
    }
    // Only the note can have changed, so the window is updated directly instead of through
    // refresh.
    showInWindow();
}
