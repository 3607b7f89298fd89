// What the window holds beside the specified handlings: the tools, live mode, and the per-view
// binarization options that the histogram window and recipes set.
#include "frmMain.h"

#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "image/QelImage.h"
#include "video/QelVideo.h"
#include "ViewTools.h"
#include "InspectionTool.h"
#include "RecipeTool.h"
#include "LiveMode.h"
#include "ThresholdBox.h"

#include <QEvent>
#include <QPushButton>

QString frmMain::setBinarization(View view, const ViewBinarization& binarization)
{
    return setBinarization(m_viewTable[view == View::Master ? ViewSlots::Master : ViewSlots::Processing], binarization);
}

// The returned reference points into the view table, so a later setBinarization for the same view
// changes what the caller reads through it; copy it to keep the old settings.
const ViewBinarization& frmMain::binarization(View view) const
{
    return const_cast<ViewSlots&>(m_viewTable)[view == View::Master ? ViewSlots::Master : ViewSlots::Processing]
        .binarization;
}

QString frmMain::setBinarization(ViewSlots::View& view, const ViewBinarization& binarization)
{
    // The check uses the threshold now stored for the view. Both a refusal and settings equal to
    // the current ones return here, so neither makes the binary image again; in the second case
    // the returned text is empty.
    QString refusal = binarization.refusal(*view.binLevel);
    if (!refusal.isEmpty() || view.binarization == binarization)
        return refusal;
    // Stored before the handling runs, because binarize reads the settings from the view and is
    // not handed them.
    view.binarization = binarization;
    handle(QStringLiteral("Binarization"), [this, &view] { binarization_Change(view); });
    return {};
}

void frmMain::binarization_Change(const ViewSlots::View& view)
{
    binarize(*view.grey, *view.binary, *view.binLevel);
    if (m_viewTable.onDisplay() == &view)
        QelDisplayEx1->SetImage(*view.binary);
}

// --- Beside the specified window ----------------------------------------------------------------

void frmMain::createTools()
{
    // The order matters: the tools take *m_live, and the recipes take *m_tools and *m_inspection.
    // The failure callback reads m_tools only when it is called, so it can be written before
    // m_tools is set.
    m_live = std::make_unique<LiveMode>(
        *this, *QelVideo1, *QelDisplayEx1, [this] { grab(); },
        [this](int status) { m_tools->liveFailed(cmdGrab->text(), status); });
    m_tools = std::make_unique<ViewTools>(*this, *QelDisplayEx1, m_viewTable, *QelChangeImage1, *QelVideo1,
                                          *txtBinLevel, *m_live);
    m_tools->setBinarizationHandler([this](const ViewBinarization& binarization) {
        // With no grey view on display nothing is changed and the text is empty, just as for
        // settings that applied.
        ViewSlots::View* view = m_viewTable.greyOnDisplay();
        return view ? setBinarization(*view, binarization) : QString();
    });
    m_inspection = std::make_unique<InspectionTool>(
        *this, *QelDisplayEx1, m_viewTable, [this] { return rectProcessArea.get(); }, *m_live);
    m_recipes = std::make_unique<RecipeTool>(*this, *QelDisplayEx1, *m_tools, *m_inspection);
}

void frmMain::binarize(const QelImage& grey, QelImage& binary, int threshold)
{
    // The view is found by its binary image. An image that belongs to no view is binarized by the
    // plain threshold alone, and no source picture is noted for it.
    ViewSlots::View* view = m_viewTable.holding(binary);
    if (!view) {
        QelChangeImage1->Binarize(grey, binary, threshold);
        return;
    }
    // The grey image stays as it is; a native window narrows its native values again.
    const ViewBinarization& how = view->binarization;
    const QelImage& narrowed = how.native ? view->narrowed->of(grey, *how.native) : grey;
    const QelImage& source = how.apply(*QelChangeImage1, *view->prepared, narrowed, binary, threshold);
    // The two records can differ: madeFrom is the picture after any native window, binarizedFrom
    // the one that apply reports as its source.
    view->madeFrom = narrowed.picture();
    view->binarizedFrom = source.picture();
}

void frmMain::refreshTools()
{
    // Live mode needs both a ready camera and a grey view on display; losing either makes it
    // unavailable at the next refresh.
    m_live->setAvailable(blnCameraReady && m_viewTable.greyOnDisplay());
    m_tools->refresh();
    m_inspection->refresh();
}

void frmMain::setLive(bool on)
{
    m_live->setOn(on);
}

frmMain::LiveCounts frmMain::liveCounts() const
{
    return {m_live->delivered(), m_live->shown()};
}

bool frmMain::event(QEvent* event)
{
    // Qt sends WindowBlocked when a modal window starts to block this one. The event still goes on
    // to the base class afterwards.
    if (event->type() == QEvent::WindowBlocked)
        setLive(false);
    return QWidget::event(event);
}
