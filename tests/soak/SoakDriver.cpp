/*
 * Drives the real main window with random input for a set time and records where its pictures or
 * dialogs are not as expected. run() arms a single-shot timer; its handler tick() re-arms it, then
 * either answers the modal window on top or, when no command is still running, runs one action
 * drawn by weight. The timer also fires inside the nested event loops of modal windows, so an
 * action that opened a dialog is still on the stack while later ticks answer it, which
 * m_actionDepth keeps track of. Each session builds a new window, whose images are reached through
 * raw pointers in m_images that are valid no longer than that window. Findings are printed at
 * once, kept for the summary and counted in run()'s result.
 */
#include "SoakDriver.h"

#include "FileListBox.h"
#include "FolderListBox.h"
#include "widgets/QelDisplayEx.h"
#include "image/MonoRow.h"
#include "image/QelImage.h"
#include "kernels/GreyNarrowing.h"
#include "kernels/LocalThreshold.h"
#include "widgets/QelImageView.h"
#include "widgets/QelSelectionWindow.h"
#include "Watchdog.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Delay between two ticks. A tick makes at most one answer or starts one action, so this also sets
// the pace of the whole run.
constexpr int TickMilliseconds = 2;
// Answers to one window after which it counts as stuck: the driver's choices close any
// window within a few dozen.
constexpr int StuckAnswers = 300;

// The parts of the real window, with the images kept at hand for the checks.
class SoakParts : public frmMainParts {
public:
    // Keeps a reference to the driver's map, not a copy, so the map has to outlive the window that
    // owns these parts.
    explicit SoakParts(std::map<QString, QelImage*>& images) : m_images(images) {}
    std::unique_ptr<QelImage> makeImage(const QString& name) override
    {
        // The caller gets the ownership and the map just a raw pointer. A second image of the same
        // name replaces the entry, and runSession() empties the map once the window is gone.
        auto image = frmMainParts::makeImage(name);
        m_images[name] = image.get();
        return image;
    }

private:
    std::map<QString, QelImage*>& m_images;
};

// Brings a path to one spelling, so that it can be compared as text with what a list box gives as
// its folder. A relative path is taken from the current directory and "." and ".." are resolved:
// "../b" seen from "/tmp/a" becomes "/tmp/b".
QString nativeClean(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
}

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM"), or -1.
long statusKilobytes(const char* field)
{
    // Where the file cannot be opened the result is -1, which the callers' integer division by
    // 1024 prints as 0 MB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the prefix, so a field whose name merely begins the same does not
    // match. From "VmRSS:   2048 kB" the rest is trimmed to "2048 kB", and the part before the
    // space gives 2048.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Delivers the event directly, so the widget has handled it when this returns. button is the one
// that changed and buttons are those held afterwards: a move passes NoButton with the held one, a
// release passes the button with none held.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void sendKeyText(QWidget* widget, const QString& text)
{
    // An empty text has no front() to read, hence the null character in its place.
    const QChar first = text.isEmpty() ? QChar() : text.front();
    // For ASCII letters and digits Qt's key codes equal the upper-case character, so "e" is sent
    // as 0x45, Qt::Key_E. Longer texts, an empty one and characters beyond ASCII go as
    // Key_unknown, and the widget has just the event's text to go by.
    const int key = text.size() == 1 && first.unicode() < 0x80 ? int(first.toUpper().unicode()) : int(Qt::Key_unknown);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Types text as key presses, one a character, or all at once as an input method commits it.
void typeText(QWidget* widget, const QString& text, bool atOnce)
{
    if (atOnce) {
        sendKeyText(widget, text);
        return;
    }
    // Goes by code points, not by QChar: a character outside the basic plane takes two QChars, and
    // sending them apart would type two halves of a surrogate pair. An empty text sends nothing at
    // all here, whereas atOnce sends one key press without text.
    for (const char32_t codePoint : text.toUcs4())
        sendKeyText(widget, QString::fromUcs4(&codePoint, 1));
}

void clickWidget(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Clicks the entry of a list with that text; false when there is none.
bool clickEntry(QListWidget* list, const QString& text)
{
    // Of several entries with the same text the last one is used, here and in browseToFiles().
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    // Has to come before visualItemRect(): an entry scrolled out of sight has its rectangle
    // outside the viewport, and the click would miss it.
    list->scrollToItem(found.last());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.last()).center());
    return true;
}

// Sends a full click before the double click, as a mouse does. The row must exist, since item()
// gives null for any other; the callers pass row 0 of a list that is not empty or a row they have
// just found.
void doubleClickRow(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Where a binary picture is not the grey one thresholded at level, padding bits included; empty
// when it is. With binarization options, the grey values are first prepared by the local method
// and white is below the level (dark objects) or from the level to the range's high end.
std::string thresholdMismatch(const QImage& grey, int level, const QImage& binary, const ViewBinarization& how = {})
{
    if (grey.size() != binary.size())
        return "the sizes differ";
    // Shares the grey pixels without copying them. Only a local method replaces them, with a new
    // image that the kernel fills.
    QImage values = grey;
    if (how.local.method != qel::kernels::LocalMethod::Global) {
        values = QImage(grey.size(), QImage::Format_Grayscale8);
        qel::kernels::LocalThreshold().prepare({grey.constBits(), grey.bytesPerLine()}, {grey.width(), grey.height()},
                                               how.local, values.bits(), values.bytesPerLine());
    }
    // Both ends of the range count as white: with level 100 and high 200, the values 100 and 200
    // are white, 99 and 201 black. With dark set, 99 is white and 100 black, and high plays no
    // part.
    const auto white = [&](int value) {
        return how.dark ? value < level : value >= level && (!how.high || value <= *how.high);
    };
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = values.constScanLine(y);
        const uchar* out = binary.constScanLine(y);
        // Runs over the whole stored line, not just the width. QImage pads lines to 32 bits, so a
        // picture 97 wide has 128 bits a line, and bits 97 to 127 must be 0. The width test below
        // comes first so that no grey value is read beyond the picture.
        for (int x = 0; x < binary.bytesPerLine() * 8; ++x) {
            const bool set = MonoRow::bit(out, x);
            const bool expected = x < grey.width() && white(in[x]);
            if (set != expected)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of " + std::to_string(grey.width())
                       + " x " + std::to_string(grey.height()) + (x < grey.width() ? "" : " (a padding bit)");
        }
    }
    return {};
}

}  // namespace

// The seed is read from m_options, as the parameter has been moved from by then; members are
// initialized in the order of their declaration, so m_options must be declared before m_random.
// One seed repeats the same series of draws, but the clock also decides when a session ends, so
// two runs need not match step for step.
SoakDriver::SoakDriver(SoakOptions options, Watchdog& watchdog)
    : m_options(std::move(options)), m_watchdog(watchdog), m_random(m_options.seed)
{
    buildActions();
    buildResponders();
}

SoakDriver::~SoakDriver() = default;

void SoakDriver::buildActions()
{
    // Captures the pointer to the button's name and not its text, which is fine for string
    // literals, as they live as long as the program. A name built at run time would need a copy.
    const auto clicking = [this](const char* button) { return [this, button] { click(button); }; };
    // Each row holds a name, a weight and what to do. The name also serves as the key in the
    // summary's counts and appears in the findings. Weights are shares of their sum, now 94: "type
    // a threshold" with 14 comes up in about 15 of 100 actions.
    m_actions = {
        {"view Master Image", 6, clicking("optDispMaster")},
        {"view Processing Image", 6, clicking("optDispSrc")},
        {"view Result Image", 4, clicking("optDispDst")},
        {"type a threshold", 14, [this] { typeThreshold(); }},
        {"edit the threshold", 8, [this] { editThreshold(); }},
        {"Grab", 6, clicking("cmdGrab")},
        {"Load Image", 8, clicking("cmdLoadImage")},
        {"Save Binary Image", 5, clicking("cmdSaveImage")},
        {"Select Process Area", 5, clicking("cmdExeRegion")},
        {"AND", 3, clicking("cmdAnd")},
        {"OR", 3, clicking("cmdOr")},
        {"EOR", 3, clicking("cmdEor")},
        {"wheel on the display", 5, [this] { wheelOnDisplay(); }},
        {"drag on the display", 4, [this] { dragOnDisplay(); }},
        {"keys on the display", 3, [this] { keysOnDisplay(); }},
        {"resize the window", 2, [this] { resizeWindow(); }},
        {"a command of the display's menu", 4, [this] { triggerMenuCommand(); }},
        {"a control of a tool window", 4, [this] { toolWindowControl(); }},
        {"write the files anew", 1, [this] { m_files.restore(); }},
    };
    // Summed from the table, so a row can be added or reweighted without touching runAction(),
    // which relies on this total matching the weights.
    m_totalWeight = 0;
    for (const Action& action : m_actions)
        m_totalWeight += action.weight;
}

void SoakDriver::buildResponders()
{
    const auto titled = [](const char* title) {
        return [title](QWidget* w) { return w->windowTitle() == QLatin1String(title); };
    };
    // Tried from the top, and the first match answers, so the order matters. Message boxes are
    // taken by type whatever their title, the titled dialogs come before the general QFileDialog
    // row, and the row that matches every window has to stay last, or the rows after it would
    // never be reached.
    m_responders = {
        {"message box", [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
         [this](QWidget* w) { answerMessage(w); }},
        {"start-up dialog", titled("Selection Of The Video Configuration"), [this](QWidget* w) { answerStartUp(w); }},
        {"load dialog", titled("Load file"), [this](QWidget* w) { answerLoad(w); }},
        {"save dialog", titled("Save file"), [this](QWidget* w) { answerSave(w); }},
        {"area selection", [](QWidget* w) { return qobject_cast<QelSelectionWindow*>(w) != nullptr; },
         [this](QWidget* w) { answerSelection(w); }},
        {"a tool window's file dialog", [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
         [this](QWidget* w) { answerToolFileDialog(w); }},
        {"unknown window", [](QWidget*) { return true; }, [this](QWidget* w) { answerUnknown(w); }},
    };
}

// --- Running ---------------------------------------------------------------------------------

int SoakDriver::run()
{
    if (!m_files.isValid()) {
        finding("no temporary folder for the files");
        return static_cast<int>(m_findings.size());
    }
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + m_options.duration;
    // The first progress line is due after one minute. It is printed between sessions, so a long
    // session delays it.
    m_nextProgress = start + std::chrono::minutes(1);
    // Starts the chain of ticks, which then keeps itself going across sessions. Nothing fires
    // until an event loop runs: that of a session, or of a dialog opened while the window loads.
    QTimer::singleShot(TickMilliseconds, this, &SoakDriver::tick);
    while (Clock::now() < end) {
        runSession(end);
        progress(start);
    }
    return static_cast<int>(m_findings.size());
}

void SoakDriver::runSession(Clock::time_point end)
{
    // The parts write each image the window makes into m_images, which is empty at this point
    // because the previous session cleared it.
    m_window = std::make_unique<frmMain>(std::make_unique<SoakParts>(m_images));
    count("start-up");
    doing("start-up");
    // Counts loading as a running command, so that ticks arriving during it answer the dialogs it
    // opens but start no action on a window that is not ready.
    ++m_actionDepth;
    m_window->Form_Load();
    --m_actionDepth;
    checkWhatIsShown();

    m_end = end;
    // Half to one and a half times the set number, so 200 gives 100 to 300 actions. tick() ends
    // the session earlier when the time is up.
    m_actionsLeft = uniform(m_options.sessionActions / 2, m_options.sessionActions * 3 / 2);
    QEventLoop session;
    // Gives tick() the loop to quit. The pointer is cleared as soon as exec() returns, because
    // ticks may still arrive while the window closes and must neither start an action nor quit a
    // loop that has ended.
    m_session = &session;
    session.exec();
    m_session = nullptr;

    // A last check while the window still exists; afterwards the pointers in m_images lead
    // nowhere.
    checkWhatIsShown();
    count("close the window");
    doing("close the window");
    m_window->close();
    m_window.reset();
    // Cleared after the window is destroyed and before the next one is built, so that no check can
    // follow a pointer to a deleted image. The remembered keys of loaded binary images belong to
    // the same window and go too.
    m_images.clear();
    m_loadedBinary.clear();
}

void SoakDriver::tick()
{
    // The next answer is due even while this one waits in a window it opened.
    QTimer::singleShot(TickMilliseconds, this, &SoakDriver::tick);
    // Modal windows come first: while one is open, the action that opened it is usually still
    // waiting further down the stack, and input to the main window would be blocked.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
        respondToModal(modal);
        return;
    }
    // Forgets the last window answered, so that a later one is counted from zero even if it is
    // created at the same address.
    m_modal = nullptr;
    // A command that opened a window has not returned yet; a user could not reach the window.
    if (m_actionDepth > 0 || !m_session || !m_window)
        return;
    // quit() lets runSession() go on after exec(). The tick armed above stays pending and serves
    // the next window.
    if (m_actionsLeft <= 0 || Clock::now() >= m_end) {
        m_session->quit();
        return;
    }
    runAction();
}

void SoakDriver::respondToModal(QWidget* modal)
{
    // A different window on top starts its own count. This also happens when a message box opens
    // over a dialog and again when the dialog comes back, so only answers in a row to the same
    // window add up.
    if (modal != m_modal) {
        m_modal = modal;
        m_modalTicks = 0;
    }
    // Compares for equality, so the finding is recorded once. If the window survives the close,
    // later ticks answer it as before with the count already past the limit.
    if (++m_modalTicks == StuckAnswers) {
        finding("the window \"" + modal->windowTitle().toStdString() + "\" stayed open through "
                + std::to_string(StuckAnswers) + " answers");
        modal->close();
        return;
    }
    for (const Responder& responder : m_responders) {
        if (!responder.matches(modal))
            continue;
        doing(std::string("answering the ") + responder.name + " \"" + modal->windowTitle().toStdString() + "\" during "
              + m_doing);
        responder.respond(modal);
        return;
    }
}

// Draws an action by weight, runs it and checks the result about half the time. The call may last
// over many ticks, as an action that opens a modal window returns only after that window has been
// answered.
void SoakDriver::runAction()
{
    // Each row takes its weight off the roll until the rest falls within a row. A roll of 20
    // becomes 14, 8 and 4 after the three view buttons, and 4 is below 14, so a threshold is
    // typed. Rolls run from 0 to the total less one, so a row is found and the preset first row is
    // just a fallback.
    int roll = uniform(0, m_totalWeight - 1);
    const Action* chosen = &m_actions.front();
    for (const Action& action : m_actions) {
        if (roll < action.weight) {
            chosen = &action;
            break;
        }
        roll -= action.weight;
    }
    ++m_actionNumber;
    --m_actionsLeft;
    m_doing = "action " + std::to_string(m_actionNumber) + " (" + chosen->name + ")";
    m_watchdog.setDoing(m_doing);
    // Stays raised until the action returns, which keeps ticks in nested event loops from starting
    // a second action inside this one.
    ++m_actionDepth;
    chosen->run();
    --m_actionDepth;
    count(chosen->name);
    // The check reads every image and so finishes binarizations still pending; now and then
    // the next command meets them unfinished instead.
    if (chance(0.5))
        checkWhatIsShown();
}

// Reports to the watchdog without changing m_doing. Findings made while a dialog is answered
// therefore still name the action that led to it.
void SoakDriver::doing(const std::string& what)
{
    m_watchdog.setDoing(what);
}

void SoakDriver::finding(const std::string& what)
{
    // Holds the seed and the last action started, which is what is needed to run the same draws
    // again. It is flushed at once, so the line is out even if the process ends abruptly later.
    const std::string line = "FINDING (seed " + std::to_string(m_options.seed) + ", after " + m_doing + "): " + what;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    m_findings.push_back(line);
}

void SoakDriver::progress(Clock::time_point start)
{
    if (Clock::now() < m_nextProgress)
        return;
    // Moves on by a fixed minute and not from the present time, so the average pace holds. After a
    // session of three minutes one line is printed, and the next sessions each print another until
    // the schedule has caught up.
    m_nextProgress += std::chrono::minutes(1);
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
    std::printf("soak: %.1f min, %lld actions, VmRSS %ld MB, VmHWM %ld MB\n", minutes,
                static_cast<long long>(m_actionNumber), statusKilobytes("VmRSS") / 1024,
                statusKilobytes("VmHWM") / 1024);
    std::fflush(stdout);
}

// --- What the user sees ---------------------------------------------------------------------------

void SoakDriver::checkWhatIsShown()
{
    if (!m_window)
        return;
    // The master and processing binaries are each held against their own grey image. The result
    // image has no such pair and is compared only with the display below.
    checkBinary("QelImageMaster", "QelImageMasterBin", m_window->binLevelMaster(),
                m_window->binarization(frmMain::View::Master));
    checkBinary("QelImageSrc", "QelImageSrcBin", m_window->binLevelSrc(),
                m_window->binarization(frmMain::View::Processing));

    const auto* display = m_window->findChild<QelDisplayEx*>(QStringLiteral("QelDisplayEx1"));
    const auto* view = display ? display->findChild<QelImageView*>(QStringLiteral("view")) : nullptr;
    if (!view) {
        finding("the window has no display");
        return;
    }
    const std::pair<const char*, const char*> views[] = {
        {"optDispMaster", "QelImageMasterBin"}, {"optDispSrc", "QelImageSrcBin"}, {"optDispDst", "QelImageDstBin"}};
    for (const auto& [option, binary] : views) {
        const auto* button = m_window->findChild<QPushButton*>(QLatin1String(option));
        if (!button || !button->isChecked())
            continue;
        // at() throws when the window has made no image of that name, so the names here must match
        // those passed to makeImage().
        const QImage& held = m_images.at(QLatin1String(binary))->picture();
        // A binarization still being finished is shown as its grey picture thresholded.
        ViewBinarization band;
        // Just the high end is taken from the view; the other options stay at their defaults,
        // because the view's picture is compared as it stands with its own threshold.
        band.high = view->thresholdHigh();
        // With a threshold set, the view holds a grey picture that is thresholded for showing, and
        // the result must equal the held binary image. Without one, the view must hold the very
        // same pixels.
        const std::string mismatch = view->threshold()
                                         ? thresholdMismatch(view->picture(), *view->threshold(), held, band)
                                     : view->picture() == held ? std::string()
                                                               : std::string("other pixels");
        if (!mismatch.empty())
            finding(std::string("the display does not show ") + binary + " although " + option
                    + " is chosen: " + mismatch);
    }
}

// Thresholds the grey image again, independently of the window, and compares each bit. It first
// sorts out the states in which the two pictures rightly do not belong together: no binary image,
// a binary image loaded from a file, or differing sizes.
void SoakDriver::checkBinary(const char* greyName, const char* binaryName, int level, const ViewBinarization& how)
{
    const QelImage& greyImage = *m_images.at(QLatin1String(greyName));
    const QelImage& binaryImage = *m_images.at(QLatin1String(binaryName));
    if (!binaryImage.hasPicture())
        return;
    // A binary file loads without a grey image; a grab later gives the grey image a black
    // picture of the camera's format and leaves the loaded binary image as it was.
    auto loaded = m_loadedBinary.find(binaryName);
    if (!greyImage.hasPicture()) {
        // The cache key changes when a QImage's pixels do, so it tells later whether the binary
        // image is still the loaded one.
        m_loadedBinary[binaryName] = binaryImage.picture().cacheKey();
        return;
    }
    // While the key is unchanged, the binary image came from the file and owes nothing to the grey
    // one. With a new key it has been replaced, so the entry is dropped and the comparison applies
    // again.
    if (loaded != m_loadedBinary.end()) {
        if (loaded->second == binaryImage.picture().cacheKey())
            return;
        m_loadedBinary.erase(loaded);
    }
    QImage grey = greyImage.picture();
    const QImage& binary = binaryImage.picture();
    // With a native window of the view's own, the binary image comes from the native values
    // narrowed again by that window, not from the grey image as its source narrowed it.
    const QImage& native = greyImage.fileDetails().native;
    // The size test guards the loop below, which reads a native row for each grey row at the grey
    // width.
    if (how.native && !native.isNull() && native.size() == grey.size()) {
        const auto narrowing = qel::kernels::GreyNarrowing::range(how.native->low, how.native->high);
        QImage narrowed(grey.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y)
            narrowing.row(reinterpret_cast<const std::uint16_t*>(native.constScanLine(y)), narrowed.scanLine(y),
                          grey.width());
        grey = narrowed;
    }
    // A grab resizes both grey images but binarizes only the one on view.
    if (grey.size() != binary.size())
        return;
    if (grey.format() != QImage::Format_Grayscale8 || binary.format() != QImage::Format_Mono) {
        finding(std::string(greyName) + " / " + binaryName + " hold pictures of the wrong formats");
        return;
    }
    // Remembers the last pair compared for this grey image, so that unchanged pictures are not
    // gone through bit by bit again. The options are not part of the key, which is why a match is
    // skipped only when they are plain: a changed band or method would otherwise go unchecked.
    auto& last = m_checked[greyName];
    const std::tuple<qint64, qint64, int> now{grey.cacheKey(), binary.cacheKey(), level};
    if (last == now && how.isPlain())
        return;
    last = now;
    const std::string mismatch = thresholdMismatch(grey, level, binary, how);
    if (!mismatch.empty())
        finding(std::string(binaryName) + " is not " + greyName + " thresholded at " + std::to_string(level) + ": "
                + mismatch);
}

// --- Random choices ---------------------------------------------------------------------------

int SoakDriver::uniform(int low, int high)
{
    // Both ends can come up. The distribution requires low not to exceed high, so a smaller high
    // is raised to low: uniform(3, 1) gives 3.
    return std::uniform_int_distribution<int>(low, std::max(low, high))(m_random);
}

bool SoakDriver::chance(double p)
{
    return std::bernoulli_distribution(p)(m_random);
}

// Three rolls in ten give a plain number from 0 to 255. The others give numbers far out of range,
// decimals and exponents, "&H" and "&O" prefixes, blanks within numbers, random printable
// characters, characters beyond ASCII, and one digit repeated 40 to 4000 times.
QString SoakDriver::randomThresholdText()
{
    switch (uniform(0, 9)) {
    case 0:
    case 1:
    case 2: return QString::number(uniform(0, 255));
    case 3: return QString::number(uniform(-100000, 100000));
    case 4:
        return pick(std::vector<QString>{QStringLiteral("127.5"), QStringLiteral("2.5E1"), QStringLiteral("1E30"),
                                         QStringLiteral("-1E30"), QStringLiteral("1e-9"), QStringLiteral("+.5d2"),
                                         QStringLiteral("1,5"), QStringLiteral("1.2.3")});
    case 5:
        return pick(std::vector<QString>{QStringLiteral("&HFF"), QStringLiteral("&h8000"), QStringLiteral("&HFFFFFFFF"),
                                         QStringLiteral("&O777"), QStringLiteral("&H"), QStringLiteral("&"),
                                         QStringLiteral("&H123456789ABCDEF")});
    case 6: return pick(std::vector<QString>{QStringLiteral(" 1 2 8"), QStringLiteral("\t64"), QStringLiteral("- 5")});
    case 7: {
        QString text;
        // The length is drawn once, in the loop's start, and may be 0, so the text can be empty.
        for (int i = uniform(0, 12); i > 0; --i)
            text += QChar(uniform(32, 126));
        return text;
    }
    case 8:
        return pick(std::vector<QString>{QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x98"),
                                         QString::fromUtf8("\xD9\xA3"), QString::fromUtf8("\xF0\x9F\x98\x80"),
                                         QString::fromUtf8("\xC3\xA9\xE2\x82\xAC")});
    default: return QString(uniform(40, 4000), QLatin1Char(static_cast<char>('0' + uniform(0, 9))));
    }
}

QPointF SoakDriver::randomPointIn(const QWidget* widget)
{
    // A little beyond the edges too, where coordinates leave the picture.
    return QPointF(uniform(-5, widget->width() + 5), uniform(-5, widget->height() + 5));
}

// --- Actions on the window ----------------------------------------------------------------------

void SoakDriver::click(const char* button)
{
    // When the button's command opens a modal window, the click returns only after that window has
    // closed; ticks answer it in the meantime.
    if (auto* found = m_window->findChild<QPushButton*>(QLatin1String(button)))
        clickWidget(found);
    else
        finding(std::string("the window has no button ") + button);
}

void SoakDriver::typeThreshold()
{
    auto* box = m_window->findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    box->setFocus();
    // Selects the old text so that typing replaces it. In the other three cases of ten the new
    // text goes in at the cursor, among what is already there.
    if (chance(0.7))
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    const QString text = randomThresholdText();
    // Each key press binarizes again: long texts arrive at once, as a paste would.
    typeText(box, text, text.size() > 8 || chance(0.2));
}

void SoakDriver::editThreshold()
{
    auto* box = m_window->findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    box->setFocus();
    const Qt::Key keys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End,   Qt::Key_Left,
                            Qt::Key_Right,     Qt::Key_Up,     Qt::Key_Down, Qt::Key_Return};
    // One to four keys. Shift with a movement key extends the selection, so a following Backspace
    // or Delete removes several characters at once.
    for (int i = uniform(1, 4); i > 0; --i)
        QTest::keyClick(box, keys[uniform(0, static_cast<int>(std::size(keys)) - 1)],
                        chance(0.2) ? Qt::ShiftModifier : Qt::NoModifier);
}

void SoakDriver::wheelOnDisplay()
{
    auto* view = m_window->findChild<QelDisplayEx*>(QStringLiteral("QelDisplayEx1"))->findChild<QelImageView*>();
    const QPointF at = randomPointIn(view);
    const int notches = uniform(-3, 3);
    // A notch of a wheel is 120 units. The extra -20 to 20 makes uneven amounts as a touchpad
    // does: two notches give 160 to 280 less the outer part, that is 220 to 260, and no notch
    // gives a tiny turn or none.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, notches * 120 + uniform(-20, 20)), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
}

void SoakDriver::dragOnDisplay()
{
    auto* view = m_window->findChild<QelDisplayEx*>(QStringLiteral("QelDisplayEx1"))->findChild<QelImageView*>();
    // Left in 70 of 100 drags, middle and right in 15 each. The same button is held through all
    // the moves and let go at the end, so no drag is left open for the next action.
    const Qt::MouseButton button = chance(0.7) ? Qt::LeftButton : (chance(0.5) ? Qt::MiddleButton : Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonPress, randomPointIn(view), button, button);
    for (int i = uniform(1, 5); i > 0; --i)
        sendMouse(view, QEvent::MouseMove, randomPointIn(view), Qt::NoButton, button);
    sendMouse(view, QEvent::MouseButtonRelease, randomPointIn(view), button, Qt::NoButton);
    if (chance(0.1))
        QTest::mouseDClick(view, Qt::LeftButton, {}, randomPointIn(view).toPoint());
}

void SoakDriver::keysOnDisplay()
{
    auto* view = m_window->findChild<QelDisplayEx*>(QStringLiteral("QelDisplayEx1"))->findChild<QelImageView*>();
    const Qt::Key keys[] = {Qt::Key_F, Qt::Key_0, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Equal, Qt::Key_Tab};
    QTest::keyClick(view, keys[uniform(0, static_cast<int>(std::size(keys)) - 1)]);
}

void SoakDriver::triggerMenuCommand()
{
    // Every command beside the specified window (tool windows, looks, zoom, live) is an action
    // of the window's: whichever the window has, enabled, one of them runs.
    QList<QAction*> enabled;
    for (QAction* action : m_window->findChildren<QAction*>())
        if (action->isEnabled() && !action->isSeparator())
            enabled.append(action);
    if (enabled.isEmpty())
        return;
    QAction* action = enabled.at(uniform(0, static_cast<int>(enabled.size()) - 1));
    // Counted before it runs, under the text it has now, since a command may change its own text.
    // The ampersands that mark shortcut letters are taken out.
    count("menu: " + action->text().remove(QLatin1Char('&')).toStdString());
    action->trigger();
}

void SoakDriver::toolWindowControl()
{
    // The tool windows' own controls (the histogram's, the inspection's): a spin box set, a box
    // ticked or a button pressed, whichever is enabled in an open one.
    QList<QWidget*> controls;
    // Collected afresh on each call, because tool windows come and go. isWindow() picks the
    // children that are windows of their own and leaves out the main window's ordinary controls.
    for (QWidget* tool : m_window->findChildren<QWidget*>())
        if (tool->isWindow() && tool->isVisible())
            for (QWidget* control : tool->findChildren<QWidget*>())
                if (control->isEnabled() && control->isVisible()
                    && (qobject_cast<QSpinBox*>(control) != nullptr
                        || qobject_cast<QAbstractButton*>(control) != nullptr))
                    controls.append(control);
    if (controls.isEmpty())
        return;
    QWidget* control = controls.at(uniform(0, static_cast<int>(controls.size()) - 1));
    count("tool window: " + control->objectName().toStdString());
    // Stays within the first hundred steps above the minimum: a box from 0 to 255 is set from 0 to
    // 100, one from 1 to 9 over its full range. Whatever is not a spin box is a button, as the
    // list holds no other kind, so the cast below holds.
    if (auto* box = qobject_cast<QSpinBox*>(control))
        box->setValue(uniform(box->minimum(), std::min(box->maximum(), box->minimum() + 100)));
    else
        static_cast<QAbstractButton*>(control)->click();
}

void SoakDriver::resizeWindow()
{
    // Asks for sizes down to a single pixel; Qt keeps the window at its minimum size if it has
    // one.
    m_window->resize(uniform(1, 1800), uniform(1, 1400));
}

// --- Answers to the windows that open -------------------------------------------------------------

void SoakDriver::escapeOrClose(QWidget* modal)
{
    if (chance(0.5))
        QTest::keyClick(modal, Qt::Key_Escape);
    else
        modal->close();
}

void SoakDriver::answerMessage(QWidget* modal)
{
    auto* box = static_cast<QMessageBox*>(modal);
    // Numbers (sizes, codes) apart, so that alike messages count together.
    static const QRegularExpression numbers(QStringLiteral("\\d+"));
    // "Size 640 x 480" and "Size 800 x 600" both count as "Size # x #". simplified() also turns
    // line breaks into blanks, which keeps each message on one row of the summary's table.
    ++m_messages[(box->windowTitle() + QStringLiteral(": ") + box->text())
                     .simplified()
                     .replace(numbers, QStringLiteral("#"))
                     .toStdString()];
    if (chance(0.15)) {
        count("message box: Escape or close box");
        escapeOrClose(box);
        return;
    }
    // A box without this button is recorded and closed, so that it cannot hold up the run.
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (!ok) {
        finding("a message box without OK: " + box->text().toStdString());
        box->close();
        return;
    }
    count("message box: OK");
    clickWidget(ok);
}

// Takes one step a call and returns; the next tick finds the dialog still open and takes the next
// one. The order is check box, folder, file, then OK, and each step is skipped once its state is
// right.
void SoakDriver::answerStartUp(QWidget* form)
{
    auto* noCamera = form->findChild<QCheckBox*>(QStringLiteral("chkNotUseCamera"));
    auto* folders = form->findChild<FolderListBox*>(QStringLiteral("dirConfFile"));
    auto* files = form->findChild<FileListBox*>(QStringLiteral("filConfFile"));
    auto* ok = form->findChild<QPushButton*>(QStringLiteral("cmdOK"));
    if (!noCamera || !folders || !files || !ok) {
        finding("the start-up dialog lacks its controls");
        form->close();
        return;
    }
    const bool camera = !m_options.videoConf.isEmpty();
    // Now and then presses OK with the camera in use and no file selected. The dialog is expected
    // back on a later tick, where the normal steps go on.
    if (!noCamera->isChecked() && files->selectedIndex() < 0 && chance(0.15)) {
        count("start-up: OK before a choice");
        clickWidget(ok);
        return;
    }
    // The box must be checked exactly when no configuration was given, the opposite of camera.
    // Equal values thus mean that it is in the wrong state, and one press of Space flips it.
    if (noCamera->isChecked() == camera) {
        count("start-up: camera check box");
        QTest::keyClick(noCamera, Qt::Key_Space);
        return;
    }
    if (camera) {
        // Only the one configuration asked for: another might look for cameras on the network.
        const QFileInfo conf(m_options.videoConf);
        if (folders->folder() != nativeClean(conf.absolutePath())) {
            if (!browseToFiles(form, "dirConfFile", conf.absolutePath())) {
                finding("the start-up dialog cannot reach " + conf.absolutePath().toStdString());
                form->close();
            }
            return;
        }
        if (files->fileName() != conf.fileName()) {
            if (!clickEntry(files, conf.fileName())) {
                finding("the start-up dialog does not list " + conf.fileName().toStdString());
                form->close();
            }
            return;
        }
    }
    // Reached without a camera as soon as the box is checked, and with one when both the folder
    // and the file are the ones asked for.
    count(camera ? "start-up: OK with the camera" : "start-up: OK without a camera");
    clickWidget(ok);
}

// Walks down from the root by double clicks, one folder a step: "/tmp/soak" opens row 0, then
// "tmp", then "soak". The list is searched again at each step, since opening a folder changes its
// rows. The final comparison makes a wrong turn count as a failure.
bool SoakDriver::browseToFiles(QWidget* dialog, const char* folderList, const QString& folder)
{
    auto* folders = dialog->findChild<FolderListBox*>(QLatin1String(folderList));
    if (!folders || folders->count() == 0)
        return false;
    doubleClickRow(folders, 0);  // the root
    const QStringList steps = QDir::cleanPath(QDir(folder).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        const QList<QListWidgetItem*> found = folders->findItems(step, Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        doubleClickRow(folders, folders->row(found.last()));
    }
    count("file dialog: browse");
    return folders->folder() == nativeClean(folder);
}

// Gives the dialog's controls only once it shows the soak's folder. Otherwise it has already used
// this tick, by browsing there, cancelling or closing, and the caller must leave the dialog alone
// until the next one.
std::optional<SoakDriver::FileDialog> SoakDriver::fileDialogInFolder(QWidget* form, const std::string& what)
{
    const FileDialog dialog{form->findChild<FileListBox*>(QStringLiteral("filFile")),
                            form->findChild<QPushButton*>(QStringLiteral("cmdOK")),
                            form->findChild<QPushButton*>(QStringLiteral("cmdCancel"))};
    if (!dialog.files || !dialog.ok || !dialog.cancel) {
        finding("the " + what + " dialog lacks its controls");
        form->close();
        return std::nullopt;
    }
    if (dialog.files->folder() != nativeClean(m_files.folder())) {
        if (!browseToFiles(form, "dirFile", m_files.folder())) {
            finding("the " + what + " dialog cannot reach the folder of the files");
            clickWidget(dialog.cancel);
        }
        return std::nullopt;
    }
    return dialog;
}

// Takes the caller's roll of 0 to 99: 0 to 7 cancels, 8 to 11 uses Escape or the close box, and
// from 12 on the caller decides. The callers' own limits therefore count from 12.
bool SoakDriver::leftFileDialog(QWidget* form, const FileDialog& dialog, const std::string& what, int roll)
{
    if (roll < 8) {
        count(what + ": Cancel");
        clickWidget(dialog.cancel);
        return true;
    }
    if (roll < 12) {
        count(what + ": Escape or close box");
        escapeOrClose(form);
        return true;
    }
    return false;
}

void SoakDriver::answerLoad(QWidget* form)
{
    const std::optional<FileDialog> dialog = fileDialogInFolder(form, "load");
    const int roll = uniform(0, 99);
    if (!dialog || leftFileDialog(form, *dialog, "load", roll))
        return;
    // Rolls 12 to 17 press OK with nothing selected, 18 to 25 choose the file that vanishes, and
    // the rest load an ordinary one. If the vanishing file is not listed, clickEntry() fails and
    // an ordinary one is chosen instead.
    if (roll < 18) {
        dialog->files->clearSelection();
        count("load: OK without a file");
    } else if (roll < 26 && clickEntry(dialog->files, SoakFiles::Vanishing)) {
        // Removed after it has been selected and before OK, so the dialog returns a name whose
        // file no longer exists.
        m_files.removeVanishing();
        count("load: a file that vanished");
    } else {
        // Often the camera's size, so that both images match and the logic operations run.
        const QStringList names = m_files.loadNames();
        const QString name =
            chance(0.4) ? SoakFiles::CameraSized : names[uniform(0, static_cast<int>(names.size()) - 1)];
        if (!clickEntry(dialog->files, name))
            return;  // removed by an earlier answer; the files are written anew now and then
        count("load: " + name.toStdString());
    }
    clickWidget(dialog->ok);
}

void SoakDriver::answerSave(QWidget* form)
{
    auto* name = form->findChild<QLineEdit*>(QStringLiteral("txtFilename"));
    const std::optional<FileDialog> dialog = fileDialogInFolder(form, "save");
    const int roll = uniform(0, 99);
    if (!dialog || leftFileDialog(form, *dialog, "save", roll))
        return;
    if (!name) {
        finding("the save dialog has no name box");
        form->close();
        return;
    }
    // Rolls 12 to 24, provided the folder lists a file; with an empty list a name is typed
    // instead.
    if (roll < 25 && dialog->files->count() > 0) {
        // A click on a listed file puts its name into the box.
        clickEntry(dialog->files, dialog->files->item(uniform(0, dialog->files->count() - 1))->text());
        count("save: over a listed file");
    } else {
        const QStringList names = SoakFiles::saveNames();
        const QString& typed = names[uniform(0, static_cast<int>(names.size()) - 1)];
        // The box is emptied first, because an empty name types nothing and would otherwise leave
        // the old one standing.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Delete);
        typeText(name, typed, chance(0.5));
        // Cut to 24 characters so that very long names do not swell the summary.
        count(typed.isEmpty() ? "save: no name" : "save: typed " + typed.left(24).toStdString());
    }
    clickWidget(dialog->ok);
}

// Either leaves the window or makes one change and keeps it open for the next tick. With a chance
// of 0.35 to leave, it gets about two changes on average before it closes.
void SoakDriver::answerSelection(QWidget* modal)
{
    auto* view = modal->findChild<QelImageView*>(QStringLiteral("view"));
    auto* ok = modal->findChild<QPushButton*>(QStringLiteral("ok"));
    auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("cancel"));
    if (!view || !cancel) {
        finding("the area selection lacks its controls");
        modal->close();
        return;
    }
    if (chance(0.35) || !view->isVisible()) {
        const int roll = uniform(0, 99);
        // Without an OK button the first two branches fail and their rolls fall through to Cancel,
        // so 0 to 79 cancels and the rest uses Escape or the close box.
        if (roll < 50 && ok) {
            count("area: OK");
            clickWidget(ok);
        } else if (roll < 65 && ok) {
            count("area: Enter");
            QTest::keyClick(view, Qt::Key_Return);
        } else if (roll < 80) {
            count("area: Cancel");
            clickWidget(cancel);
        } else {
            count("area: Escape or close box");
            escapeOrClose(modal);
        }
        return;
    }
    const int roll = uniform(0, 99);
    // The shares are 40 for a drag, 15 each for panning and the wheel, 20 for typing a corner and
    // 10 for a double click.
    if (roll < 40) {
        count("area: drag");
        sendMouse(view, QEvent::MouseButtonPress, randomPointIn(view), Qt::LeftButton, Qt::LeftButton);
        for (int i = uniform(1, 6); i > 0; --i)
            sendMouse(view, QEvent::MouseMove, randomPointIn(view), Qt::NoButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, randomPointIn(view), Qt::LeftButton, Qt::NoButton);
    } else if (roll < 55) {
        count("area: pan");
        const Qt::MouseButton button = chance(0.5) ? Qt::RightButton : Qt::MiddleButton;
        sendMouse(view, QEvent::MouseButtonPress, randomPointIn(view), button, button);
        sendMouse(view, QEvent::MouseMove, randomPointIn(view), Qt::NoButton, button);
        sendMouse(view, QEvent::MouseButtonRelease, randomPointIn(view), button, Qt::NoButton);
    } else if (roll < 70) {
        count("area: wheel");
        const QPointF at = randomPointIn(view);
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, uniform(-4, 4) * 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    } else if (roll < 90) {
        count("area: type a corner");
        const char* fields[] = {"X1", "Y1", "X2", "Y2"};
        if (auto* field = modal->findChild<QSpinBox*>(QLatin1String(fields[uniform(0, 3)]))) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            // One key press a character, so the field meets each unfinished number on the way. The
            // values run from -10 to 5000, and one time in five any of the odd threshold texts is
            // typed, cut to 12 characters.
            typeText(field, chance(0.8) ? QString::number(uniform(-10, 5000)) : randomThresholdText().left(12), false);
        }
    } else {
        count("area: double click");
        QTest::mouseDClick(view, Qt::LeftButton, {}, randomPointIn(view).toPoint());
    }
}

void SoakDriver::answerToolFileDialog(QWidget* modal)
{
    // The inspection's exports: a name of the save dialog's (new, existing, a folder, a missing
    // folder, very long, empty) in the soak's folder, or Escape.
    if (chance(0.3)) {
        escapeOrClose(modal);
        return;
    }
    auto* dialog = static_cast<QFileDialog*>(modal);
    const QStringList names = SoakFiles::saveNames();
    const QString& name = names.at(uniform(0, static_cast<int>(names.size()) - 1));
    count("tool file dialog: " + std::string(name.isEmpty() ? "empty" : "a name"));
    // Typed into the name box: selectFile leaves the box alone while it has the focus.
    if (auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        box->setText(QDir(m_files.folder()).filePath(name));
    // accept() is a protected slot of QFileDialog, so it is called by name. The call is direct
    // within one thread, so a message box it opens is answered by ticks before it returns.
    QMetaObject::invokeMethod(dialog, "accept");
    // Still visible means the name was not accepted, and the dialog is then dismissed instead of
    // being tried again.
    if (dialog->isVisible())
        escapeOrClose(dialog);
}

void SoakDriver::answerUnknown(QWidget* modal)
{
    // Windows that no other row knows appear in the summary under their title.
    count("unknown window \"" + modal->windowTitle().toStdString() + "\" closed");
    escapeOrClose(modal);
}

// --- The report -----------------------------------------------------------------------------------

void SoakDriver::printSummary() const
{
    // Printed as Markdown tables on the standard output. Nothing is reset here, so the counts
    // cover all sessions of the run.
    std::printf("\n== Soak summary: seed %u, %s, %lld s ==\n", m_options.seed,
                m_options.videoConf.isEmpty() ? "no camera"
                                              : qPrintable(QStringLiteral("camera ") + m_options.videoConf),
                static_cast<long long>(m_options.duration.count()));
    std::printf("commands: %lld\n", static_cast<long long>(m_actionNumber));
    std::printf("\n| what | times |\n|---|---|\n");
    for (const auto& [what, times] : m_counts)
        std::printf("| %s | %lld |\n", what.c_str(), static_cast<long long>(times));
    std::printf("\n| message shown | times |\n|---|---|\n");
    for (const auto& [text, times] : m_messages)
        std::printf("| %s | %lld |\n", text.c_str(), static_cast<long long>(times));
    std::printf("\npeak memory (VmHWM): %ld MB; at the end (VmRSS): %ld MB\n", statusKilobytes("VmHWM") / 1024,
                statusKilobytes("VmRSS") / 1024);
    // Repeats the lines already sent to the error output, so that the summary is complete by
    // itself.
    std::printf("findings: %zu\n", m_findings.size());
    for (const std::string& line : m_findings)
        std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
}
