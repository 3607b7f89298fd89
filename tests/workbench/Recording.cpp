/*
 * Stands in for the parts of the workbench, so that a test can read the calls made on them as
 * lines of text, in order. Most overrides enter the call in a shared CallLog and then run the real
 * base class; the region selector and the dialogs are fakes that give answers set by the test.
 * RecParts creates these objects with one common log and keeps plain pointers to several of them
 * for the test. An injected failure is thrown on entering the log, before the base class has done
 * anything.
 */
#include "Recording.h"

#include "image/QelError.h"

#include <QDialog>
#include <QTimer>

namespace {

// 17 significant digits tell any two doubles apart, so the log hides no rounding: 0.1 appears as
// 0.10000000000000001, while 100 stays 100.
QString number(double value)
{
    return QString::number(value, 'g', 17);
}

QString rectText(const QelRect& rect)
{
    // Read without logging: the coordinates are shown as they stand when the call is made.
    const QelRect& plain = rect;
    // Naming QelRect:: in the call switches virtual dispatch off, so the logging getters of
    // RecRect don't run even when the rectangle is one.
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(plain.QelRect::X1()), number(plain.QelRect::Y1()), number(plain.QelRect::X2()),
             number(plain.QelRect::Y2()));
}

}  // namespace

// The text must equal the whole log line, arguments included. Matches count from this call on:
// with an occurrence of 2 the first match lowers the counter to 1 and passes, the second reaches 0
// and throws, and later ones go below 0 and pass. A new call replaces the earlier setting.
void CallLog::failAt(const QString& call, int occurrence)
{
    m_failing = call;
    m_remaining = occurrence;
}

CallLog::Scope CallLog::enter(const QString& call)
{
    // A call made from inside a logged one is neither listed nor counted towards failAt(). It
    // hasn't raised the depth, so its Scope gets no log.
    if (m_depth > 0)
        return Scope(nullptr);
    // Listed before the failure is thrown, so the failing call is the last line of the log at that
    // moment.
    calls << call;
    // The counter goes down only when the text matches, as && skips the decrement otherwise. The
    // throw comes before the depth is raised, so calls after a failure are still logged.
    if (call == m_failing && --m_remaining == 0)
        throw QelError(QelError::InvalidArgument, QStringLiteral("Injected failure of %1").arg(call));
    ++m_depth;
    return Scope(this);
}

// The pointer form of dynamic_cast gives null for an image that is no RecImage, which is then
// shown as a question mark instead of throwing.
QString nameOf(const QelImage& image)
{
    const auto* recording = dynamic_cast<const RecImage*>(&image);
    return recording ? recording->name() : QStringLiteral("?");
}

// --- Images and the rectangle -------------------------------------------------------------------

int RecImage::Width() const
{
    // The Scope needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the base call, and would no longer cover the calls made inside it.
    auto s = m_log.enter(m_name + ".Width");
    return QelImage::Width();
}
int RecImage::Height() const
{
    auto s = m_log.enter(m_name + ".Height");
    return QelImage::Height();
}
int RecImage::Bpp() const
{
    auto s = m_log.enter(m_name + ".Bpp");
    return QelImage::Bpp();
}
int RecImage::ColorMode() const
{
    auto s = m_log.enter(m_name + ".ColorMode");
    return QelImage::ColorMode();
}

void RecImage::setWidth(int width)
{
    // The line holds the value asked for, written before the base class has had a chance to refuse
    // it.
    auto s = m_log.enter(QStringLiteral("%1.Width = %2").arg(m_name).arg(width));
    QelImage::setWidth(width);
}

void RecImage::setHeight(int height)
{
    auto s = m_log.enter(QStringLiteral("%1.Height = %2").arg(m_name).arg(height));
    QelImage::setHeight(height);
}

void RecImage::setBpp(int bpp)
{
    auto s = m_log.enter(QStringLiteral("%1.Bpp = %2").arg(m_name).arg(bpp));
    QelImage::setBpp(bpp);
}

void RecImage::setColorMode(int colorMode)
{
    auto s = m_log.enter(QStringLiteral("%1.ColorMode = %2").arg(m_name).arg(colorMode));
    QelImage::setColorMode(colorMode);
}

void RecImage::Clear()
{
    auto s = m_log.enter(m_name + ".Clear()");
    QelImage::Clear();
}

void RecImage::CopyTo(QelImage& destination) const
{
    // Virtual calls that the copy makes on images sharing this log happen inside the Scope and add
    // no lines of their own.
    auto s = m_log.enter(QStringLiteral("%1.CopyTo(%2)").arg(m_name, nameOf(destination)));
    QelImage::CopyTo(destination);
}

// Lets a test look at the corners without adding lines to the log it is checking.
QString RecRect::coordinates() const
{
    return rectText(*this);
}

double RecRect::X1() const
{
    auto s = m_log.enter("rectProcessArea.X1");
    return QelRect::X1();
}
double RecRect::Y1() const
{
    auto s = m_log.enter("rectProcessArea.Y1");
    return QelRect::Y1();
}
double RecRect::X2() const
{
    auto s = m_log.enter("rectProcessArea.X2");
    return QelRect::X2();
}
double RecRect::Y2() const
{
    auto s = m_log.enter("rectProcessArea.Y2");
    return QelRect::Y2();
}

void RecRect::setX1(double v)
{
    auto s = m_log.enter("rectProcessArea.X1 = " + number(v));
    QelRect::setX1(v);
}
void RecRect::setY1(double v)
{
    auto s = m_log.enter("rectProcessArea.Y1 = " + number(v));
    QelRect::setY1(v);
}
void RecRect::setX2(double v)
{
    auto s = m_log.enter("rectProcessArea.X2 = " + number(v));
    QelRect::setX2(v);
}
void RecRect::setY2(double v)
{
    auto s = m_log.enter("rectProcessArea.Y2 = " + number(v));
    QelRect::setY2(v);
}

// --- Processing -----------------------------------------------------------------------------------

void RecChangeImage::Binarize(const QelImage& source, QelImage& destination, int threshold)
{
    // The two-argument arg() fills %1 and %2 in one go and leaves %3, the lowest one remaining,
    // for the threshold.
    auto s = m_log.enter(
        QStringLiteral("QelChangeImage1.Binarize(%1, %2, %3)").arg(nameOf(source), nameOf(destination)).arg(threshold));
    QelChangeImage::Binarize(source, destination, threshold);
}

void RecChangeImage::BinarizeBand(const QelImage& source, QelImage& destination, int low, int high)
{
    auto s = m_log.enter(QStringLiteral("QelChangeImage1.BinarizeBand(%1, %2, %3, %4)")
                             .arg(nameOf(source), nameOf(destination))
                             .arg(low)
                             .arg(high));
    QelChangeImage::BinarizeBand(source, destination, low, high);
}

void RecBinFilter::SetRect(const QelRect& rect)
{
    // The text is built before enter() raises the depth. Corners read through the logging getters
    // would therefore put four lines ahead of this one, which is why rectText() goes round them.
    auto s = m_log.enter("QelBinFilter1.SetRect" + rectText(rect));
    QelBinFilter::SetRect(rect);
}

// Keeps the three logic calls in one format: LogicAnd on images named A, B and C gives
// QelBinFilter1.LogicAnd(A, B, C).
QString RecBinFilter::logicCall(const char* name, const QelImage& image1, const QelImage& image2,
                                const QelImage& destination)
{
    return QStringLiteral("QelBinFilter1.%1(%2, %3, %4)")
        .arg(QLatin1String(name), nameOf(image1), nameOf(image2), nameOf(destination));
}

void RecBinFilter::LogicAnd(const QelImage& image1, const QelImage& image2, QelImage& destination)
{
    auto s = m_log.enter(logicCall("LogicAnd", image1, image2, destination));
    QelBinFilter::LogicAnd(image1, image2, destination);
}

void RecBinFilter::LogicOr(const QelImage& image1, const QelImage& image2, QelImage& destination)
{
    auto s = m_log.enter(logicCall("LogicOr", image1, image2, destination));
    QelBinFilter::LogicOr(image1, image2, destination);
}

void RecBinFilter::LogicEor(const QelImage& image1, const QelImage& image2, QelImage& destination)
{
    auto s = m_log.enter(logicCall("LogicEor", image1, image2, destination));
    QelBinFilter::LogicEor(image1, image2, destination);
}

// Logs only; the rectangle is not stored, and GetRect() answers from x1 to y2 whatever was set
// here.
void FakeROI::SetRect(const QelRect& rect)
{
    auto s = m_log.enter("QelROI1.SetRect" + rectText(rect));
}

void FakeROI::setSquare(bool square)
{
    auto s = m_log.enter(QStringLiteral("QelROI1.Square = ") + (square ? "true" : "false"));
}

void FakeROI::SelectRegion(const QelImage& image, int& statusOut)
{
    // Logs the value the caller passed in, so it has to come before the assignment that overwrites
    // it.
    auto s = m_log.enter(QStringLiteral("QelROI1.SelectRegion(%1, %2)").arg(nameOf(image)).arg(statusOut));
    statusOut = status;
}

int FakeROI::RegionCount() const
{
    auto s = m_log.enter(QStringLiteral("QelROI1.RegionCount"));
    return regionCount;
}

void FakeROI::GetRect(QelRect& rect) const
{
    auto s = m_log.enter(QStringLiteral("QelROI1.GetRect"));
    // The qualified setters write the test's corners directly, without running the logging ones of
    // RecRect.
    rect.QelRect::setX1(x1);
    rect.QelRect::setY1(y1);
    rect.QelRect::setX2(x2);
    rect.QelRect::setY2(y2);
}

// --- Video and files ------------------------------------------------------------------------------

void RecVideo::setConfFile(const QString& path)
{
    // Without m_real the video calls are only logged and no base class code runs.
    auto s = m_log.enter("QelVideo1.ConfFile = " + path);
    if (m_real)
        QelVideo::setConfFile(path);
}

void RecVideo::Open()
{
    auto s = m_log.enter("QelVideo1.Open()");
    if (m_real)
        QelVideo::Open();
}

void RecVideo::GetStatus(int& status)
{
    auto s = m_log.enter("QelVideo1.GetStatus");
    if (m_real) {
        QelVideo::GetStatus(status);
    } else {
        // Scripted answers are used up one per call: 3 and 1 in the queue give 3, then 1, then 0
        // from there on. The queue is tested for being empty both times because front() and
        // pop_front() are undefined on an empty one.
        status = statuses.empty() ? 0 : statuses.front();
        if (!statuses.empty())
            statuses.pop_front();
    }
}

void RecVideo::SetupImage(QelImage& image)
{
    // Without the real video the image is left as it was; Grab() does the same.
    auto s = m_log.enter(QStringLiteral("QelVideo1.SetupImage(%1)").arg(nameOf(image)));
    if (m_real)
        QelVideo::SetupImage(image);
}

void RecVideo::Grab(QelImage& image)
{
    auto s = m_log.enter(QStringLiteral("QelVideo1.Grab(%1)").arg(nameOf(image)));
    if (m_real)
        QelVideo::Grab(image);
}

void RecVideo::Close()
{
    auto s = m_log.enter("QelVideo1.Close()");
    if (m_real)
        QelVideo::Close();
}

// The file calls have no fake mode: Load() and Save() go on to the real base class.
void RecFileAccess::setFileName(const QString& path)
{
    auto s = m_log.enter("QelFileAccess1.FileName = " + path);
    QelFileAccess::setFileName(path);
}

void RecFileAccess::Load(QelImage& image)
{
    auto s = m_log.enter(QStringLiteral("QelFileAccess1.Load(%1)").arg(nameOf(image)));
    QelFileAccess::Load(image);
}

void RecFileAccess::Save(const QelImage& image)
{
    auto s = m_log.enter(QStringLiteral("QelFileAccess1.Save(%1)").arg(nameOf(image)));
    QelFileAccess::Save(image);
}

// --- Display --------------------------------------------------------------------------------------

void RecDisplay::Init()
{
    auto s = m_log.enter("QelDisplayEx1.Init()");
    QelDisplayEx::Init();
}

void RecDisplay::SetImage(const QelImage& image)
{
    auto s = m_log.enter(QStringLiteral("QelDisplayEx1.SetImage(%1)").arg(nameOf(image)));
    QelDisplayEx::SetImage(image);
}

void RecDisplay::ClearGraphics()
{
    auto s = m_log.enter("QelDisplayEx1.ClearGraphics()");
    QelDisplayEx::ClearGraphics();
}

void RecDisplay::setDrawColor(int colour)
{
    auto s = m_log.enter(QStringLiteral("QelDisplayEx1.DrawColor = %1").arg(colour));
    QelDisplayEx::setDrawColor(colour);
}

void RecDisplay::DrawRect(int index, const QelRect& rect)
{
    auto s = m_log.enter(QStringLiteral("QelDisplayEx1.DrawRect(%1, %2)").arg(index).arg(rectText(rect)));
    QelDisplayEx::DrawRect(index, rect);
}

float RecDisplay::Left() const
{
    auto s = m_log.enter("QelDisplayEx1.Left");
    return QelDisplayEx::Left();
}
float RecDisplay::Top() const
{
    auto s = m_log.enter("QelDisplayEx1.Top");
    return QelDisplayEx::Top();
}

void RecDisplay::setWidth(float twips)
{
    // The float is widened to double before it is printed, so 0.1f would show as
    // 0.10000000149011612; whole numbers look as usual.
    auto s = m_log.enter("QelDisplayEx1.Width = " + number(twips));
    QelDisplayEx::setWidth(twips);
}

void RecDisplay::setHeight(float twips)
{
    auto s = m_log.enter("QelDisplayEx1.Height = " + number(twips));
    QelDisplayEx::setHeight(twips);
}

// --- Dialogs --------------------------------------------------------------------------------------

void runWhileOpen(const WhileOpen& step, QWidget* parent)
{
    // Without a step no window is opened and no event loop runs.
    if (!step)
        return;
    QDialog window(parent);
    // The zero timer fires once exec() has its event loop running, so the step sees a modal window
    // that is really open. It must be set before exec(), which blocks until reject(). That
    // blocking also keeps the captured references valid.
    QTimer::singleShot(0, &window, [&] {
        step();
        window.reject();
    });
    window.exec();
}

void FakeSelectVideoConfFile::ShowModal(QWidget* parent)
{
    {
        // The inner block ends the Scope before the step runs; otherwise calls made while the
        // dialog is open would count as nested and be missing from the log.
        auto s = m_log.enter("frmSelectVideoConfFile.ShowModal");
    }
    runWhileOpen(m_whileOpen, parent);
    // Assigned after the step, so code that runs while the dialog is open still finds the previous
    // path.
    strVideoConfFilePath = path;
}

// --- Parts ----------------------------------------------------------------------------------------

std::unique_ptr<QelImage> RecParts::makeImage(const QString& name)
{
    auto image = std::make_unique<RecImage>(log, name);
    // The caller owns the image; this pointer is good only while the caller keeps it. A second
    // image with the same name takes over the entry.
    images[name] = image.get();
    return image;
}

std::unique_ptr<QelChangeImage> RecParts::makeChangeImage()
{
    return std::make_unique<RecChangeImage>(log);
}
std::unique_ptr<QelBinFilter> RecParts::makeBinFilter()
{
    return std::make_unique<RecBinFilter>(log);
}
std::unique_ptr<QelFileAccess> RecParts::makeFileAccess()
{
    return std::make_unique<RecFileAccess>(log);
}

std::unique_ptr<QelROI> RecParts::makeROI()
{
    auto made = std::make_unique<FakeROI>(log);
    // Borrowed as well: the test may set the answers through it as long as the returned object
    // lives.
    roi = made.get();
    return made;
}

std::unique_ptr<QelVideo> RecParts::makeVideo()
{
    auto made = std::make_unique<RecVideo>(log, realVideo);
    video = made.get();
    return made;
}

QelDisplayEx* RecParts::makeDisplay(QWidget* window)
{
    display = new RecDisplay(log, window);
    return display;
}

std::unique_ptr<QelRect> RecParts::makeRect()
{
    // Puts the moment of creation into the sequence of calls; the other make functions here write
    // no such line.
    log.note("rectProcessArea created");
    auto made = std::make_unique<RecRect>(log);
    rect = made.get();
    return made;
}

std::unique_ptr<frmSelectVideoConfFile> RecParts::makeSelectVideoConfFile()
{
    auto made = std::make_unique<FakeSelectVideoConfFile>(log, whileDialogOpen);
    // Taken over at creation, so videoConfPath has to be set before the dialog is made.
    made->path = videoConfPath;
    return made;
}

std::unique_ptr<frmFileLoad> RecParts::makeFileLoad()
{
    // Load and save dialogs draw on separate path lists but share the step to run while open.
    return std::make_unique<FakeFileDialog<frmFileLoad>>(log, loadPaths, whileDialogOpen);
}
std::unique_ptr<frmFileSave> RecParts::makeFileSave()
{
    return std::make_unique<FakeFileDialog<frmFileSave>>(log, savePaths, whileDialogOpen);
}

void RecParts::Sleep(int milliseconds)
{
    // Returns at once, so waits of the program cost a test no time and can still be checked by
    // their length.
    auto s = log.enter(QStringLiteral("Sleep(%1)").arg(milliseconds));
}
