/*
 * Makes the standard components and dialogs of the workbench window, each call returning a new
 * object. The functions are virtual, so a derived class can replace single parts and inherit the
 * others. Ownership passes to the caller through a unique_ptr, except for the display, which
 * belongs to its parent widget.
 */
#include "frmMainParts.h"

#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "widgets/QelROI.h"
#include "image/QelRect.h"
#include "video/QelVideo.h"
#include "frmFileLoad.h"
#include "frmFileSave.h"
#include "frmSelectVideoConfFile.h"

#include <QThread>

frmMainParts::~frmMainParts() = default;

// The role name is ignored here: every slot gets the same kind of empty image. It is there for
// overrides that need to tell the slots apart.
std::unique_ptr<QelImage> frmMainParts::makeImage(const QString&)
{
    return std::make_unique<QelImage>();
}
std::unique_ptr<QelChangeImage> frmMainParts::makeChangeImage()
{
    return std::make_unique<QelChangeImage>();
}
std::unique_ptr<QelBinFilter> frmMainParts::makeBinFilter()
{
    return std::make_unique<QelBinFilter>();
}
std::unique_ptr<QelROI> frmMainParts::makeROI()
{
    return std::make_unique<QelROI>();
}
std::unique_ptr<QelVideo> frmMainParts::makeVideo()
{
    return std::make_unique<QelVideo>();
}
std::unique_ptr<QelFileAccess> frmMainParts::makeFileAccess()
{
    return std::make_unique<QelFileAccess>();
}
QelDisplayEx* frmMainParts::makeDisplay(QWidget* window)
{
    return new QelDisplayEx(window);
}
std::unique_ptr<QelRect> frmMainParts::makeRect()
{
    return std::make_unique<QelRect>();
}

std::unique_ptr<frmSelectVideoConfFile> frmMainParts::makeSelectVideoConfFile()
{
    return std::make_unique<frmSelectVideoConfFile>();
}

std::unique_ptr<frmFileLoad> frmMainParts::makeFileLoad()
{
    return std::make_unique<frmFileLoad>();
}
std::unique_ptr<frmFileSave> frmMainParts::makeFileSave()
{
    return std::make_unique<frmFileSave>();
}

void frmMainParts::Sleep(int milliseconds)
{
    // Blocks the calling thread, so on the UI thread no events are handled meanwhile. The count
    // must not be negative, as the cast would turn it into a very long wait.
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}
