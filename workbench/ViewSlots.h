#pragma once

#include "NarrowedGrey.h"
#include "PreparedGrey.h"
#include "ViewBinarization.h"

#include <QImage>
#include <QString>

#include <array>
#include <memory>

class QPushButton;
class QelImage;

// What each view of the window works on, in the order the handlings ask the views: master,
// processing, result. The view on display is the one whose option is selected; only this
// table answers which one that is.
class ViewSlots {
public:
    // The controls and component objects of a view, fixed for the window's life.
    struct Slots {
        QPushButton* option = nullptr;
        // The result view has no grey image and no remembered threshold.
        QelImage* grey = nullptr;
        QelImage* binary = nullptr;
        short* binLevel = nullptr;
    };
    struct View : Slots {
        // The grey picture that the binary image was made from (shared): the grey image's, or
        // that narrowed again in the view's native window; null for a binary image loaded from
        // a file.
        QImage madeFrom;
        // Why the last grab into the grey image failed; empty after a good one.
        QString staleReason;
        // How the binary image is made beside the threshold box (all off: plainly), the grey
        // picture the binarizer read for it (madeFrom itself, or its prepared values), and
        // where those are prepared; where the grey is narrowed again in a native window.
        ViewBinarization binarization;
        QImage binarizedFrom;
        std::shared_ptr<PreparedGrey> prepared = std::make_shared<PreparedGrey>();
        std::shared_ptr<NarrowedGrey> narrowed = std::make_shared<NarrowedGrey>();
        // Where the picture came from, for the tools' files: the file it was loaded from or a
        // camera frame; empty before either.
        QString source;
    };
    enum Index { Master, Processing, Result };

    ViewSlots() = default;
    ViewSlots(const Slots& master, const Slots& processing, const Slots& result);

    View& operator[](Index index) { return m_views[index]; }

    // The view on display, or null while none is (before start-up selects the master view).
    View* onDisplay();
    const View* onDisplay() const;
    // The master or processing view when it is on display, else null.
    View* greyOnDisplay();
    const View* greyOnDisplay() const;
    bool resultOnDisplay() const;
    // The threshold the tools mark: the view's own, the master's in the result view.
    int binLevelOnDisplay() const;
    // The master or processing view whose binary image this is, or null.
    View* holding(const QelImage& binary);

private:
    std::array<View, 3> m_views{};
};
