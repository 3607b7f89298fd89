#pragma once

#include <QString>

#include <memory>

class QWidget;
class QelBinFilter;
class QelChangeImage;
class QelDisplayEx;
class QelFileAccess;
class QelImage;
class QelROI;
class QelRect;
class QelVideo;
class frmFileLoad;
class frmFileSave;
class frmSelectVideoConfFile;

// What the workbench window is made of. The window asks for each part once, when it first
// needs it; tests hand the window parts that record their calls.
class frmMainParts {
public:
    virtual ~frmMainParts();

    // name is the slot's role: QelImageMaster, QelImageSrc, QelImageMasterBin,
    // QelImageSrcBin, QelImageDstBin or QelImageTemp.
    virtual std::unique_ptr<QelImage> makeImage(const QString& name);
    virtual std::unique_ptr<QelChangeImage> makeChangeImage();
    virtual std::unique_ptr<QelBinFilter> makeBinFilter();
    virtual std::unique_ptr<QelROI> makeROI();
    virtual std::unique_ptr<QelVideo> makeVideo();
    virtual std::unique_ptr<QelFileAccess> makeFileAccess();
    // The display is a child control of the window, which owns it.
    virtual QelDisplayEx* makeDisplay(QWidget* window);
    virtual std::unique_ptr<QelRect> makeRect();
    virtual std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile();
    virtual std::unique_ptr<frmFileLoad> makeFileLoad();
    virtual std::unique_ptr<frmFileSave> makeFileSave();

    // The blocking wait that gives an opened camera time to settle before the first frame.
    virtual void Sleep(int milliseconds);
};
