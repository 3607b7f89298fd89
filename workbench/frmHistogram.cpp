/*
 * Shows a grey histogram with its counts, automatic thresholds, stability curve and binarization
 * controls, and passes the user's choices on as signals. Data comes in through the show methods,
 * which keep it in m_histogram, m_outcomes, m_curve, m_sense and m_nativeHistogram and rewrite the
 * texts from there. The threshold in force is kept by m_plot, and m_hasGrey tells whether there is
 * anything to count. A chosen threshold or binarization takes effect here only once the owner
 * calls showGrey or showBinarization in answer. showGrey has to come before showStability, because
 * without grey values the curve's texts stay empty.
 */
#include "frmHistogram.h"

#include "GreyStatistics.h"
#include "HistogramPlot.h"
#include "NativePlot.h"
#include "StabilityPlot.h"
#include "kernels/GreyNarrowing.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

using qel::kernels::LocalMethod;
using qel::kernels::LocalThresholdSettings;

namespace {

// The local methods in the order the window offers them.
constexpr std::array<LocalMethod, 5> LocalMethods{LocalMethod::Global, LocalMethod::LocalMean, LocalMethod::Niblack,
                                                  LocalMethod::Sauvola, LocalMethod::Phansalkar};

// One past the last index of Methods, so the Plateau button gets an id and a grid row that no
// method uses. It is no valid index into m_outcomes or m_methodValues.
constexpr int PlateauChoice = int(ThresholdMethods::Methods.size());

// Whole thresholds are written without decimals and others with two: 127 gives "127", 127.5 gives
// "127.50".
QString valueText(double t)
{
    return t == std::floor(t) ? QString::number(t, 'f', 0) : QString::number(t, 'f', 2);
}

}  // namespace

// Builds the controls, then the layout, then the connections, and ends in the state without a
// picture. Initial values are set before the connections exist, so construction sends no signal to
// the owner.
frmHistogram::frmHistogram(QWidget* owner)
    : ToolWindow(owner, QStringLiteral("frmHistogram"), QStringLiteral("Histogram"))
{
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_plot = new HistogramPlot(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    chkLogarithmic = new QCheckBox(QStringLiteral("Logarithmic counts"), this);
    chkLogarithmic->setObjectName(QStringLiteral("chkLogarithmic"));
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("counts"));
    m_statistics = new QLabel(this);
    m_statistics->setObjectName(QStringLiteral("statistics"));
    m_pointer = new QLabel(this);
    m_pointer->setObjectName(QStringLiteral("pointer"));

    m_bandBox = new QSpinBox(this);
    m_bandBox->setObjectName(QStringLiteral("band"));
    m_bandBox->setRange(1, MaxBand);
    m_bandBox->setValue(DefaultBand);
    m_bandBox->setPrefix(QStringLiteral("+/- "));
    auto* bandLabel = new QLabel(QStringLiteral("Fragile band"), this);
    bandLabel->setBuddy(m_bandBox);
    m_bandCount = new QLabel(this);
    m_bandCount->setObjectName(QStringLiteral("bandCount"));
    auto* bandRow = new QHBoxLayout;
    bandRow->addWidget(bandLabel);
    bandRow->addWidget(m_bandBox);
    bandRow->addWidget(m_bandCount, 1);

    auto* methods = new QGridLayout;
    m_methodChoice = new QButtonGroup(this);
    // The index i serves as button id, grid row and position in m_methodValues, and cmdApply_Click
    // uses the same id to index m_outcomes. All of them have to keep the order of Methods.
    for (std::size_t i = 0; i < ThresholdMethods::Methods.size(); ++i) {
        const auto method = ThresholdMethods::Methods[i];
        auto* choice = new QRadioButton(QLatin1String(ThresholdMethods::name(method)), this);
        choice->setObjectName(QStringLiteral("opt") + QLatin1String(ThresholdMethods::name(method)));
        m_methodChoice->addButton(choice, int(i));
        m_methodValues[i] = new QLabel(this);
        methods->addWidget(choice, int(i), 0);
        methods->addWidget(m_methodValues[i], int(i), 1);
    }
    auto* plateau = new QRadioButton(QStringLiteral("Plateau"), this);
    plateau->setObjectName(QStringLiteral("optPlateau"));
    plateau->setToolTip(stabilityHelp());
    m_methodChoice->addButton(plateau, PlateauChoice);
    // Kept apart from m_methodValues because its text comes from the stability curve through
    // showStability, not from the outcomes given to showGrey.
    m_plateauValue = new QLabel(this);
    methods->addWidget(plateau, PlateauChoice, 0);
    methods->addWidget(m_plateauValue, PlateauChoice, 1);
    // One button is checked from the start, so checkedId() is not -1 when cmdApply_Click converts
    // it to an unsigned index.
    m_methodChoice->button(0)->setChecked(true);
    methods->setColumnStretch(1, 1);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    methods->addWidget(cmdApply, PlateauChoice + 1, 0);

    m_stability = new StabilityPlot(this);
    m_stability->setObjectName(QStringLiteral("stability"));
    m_stability->setWhatsThis(stabilityHelp());
    m_stability->setToolTip(stabilityHelp());
    // The colours are taken from StabilityPlot's own constants, so the legend follows if they
    // change there.
    auto* legend =
        new QLabel(QStringLiteral("Stability against the threshold: <font color=\"%1\">white fraction</font>, "
                                  "<font color=\"%2\">blob count</font>, the widest plateau shaded, the "
                                  "methods' thresholds ticked above")
                       .arg(StabilityPlot::WhiteColour.name(), StabilityPlot::BlobColour.name()),
                   this);
    legend->setWordWrap(true);
    m_minimumArea = new QSpinBox(this);
    m_minimumArea->setObjectName(QStringLiteral("minimumArea"));
    m_minimumArea->setRange(1, 1000000);
    m_minimumArea->setSuffix(QStringLiteral(" px"));
    auto* areaLabel = new QLabel(QStringLiteral("Smallest blob"), this);
    areaLabel->setBuddy(m_minimumArea);
    m_stabilityText = new QLabel(this);
    m_stabilityText->setObjectName(QStringLiteral("stabilityText"));
    m_stabilityText->setWordWrap(true);
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(areaLabel);
    areaRow->addWidget(m_minimumArea);
    areaRow->addStretch(1);
    // Has to come after m_plot and the labels for counts, band, statistics and pointer are made:
    // it calls showBinarization, which sets the plot's sense and has showCounts clear those
    // labels.
    createBinarizationControls();
    createNativeControls();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_pointer);
    layout->addWidget(chkLogarithmic);
    layout->addWidget(m_counts);
    layout->addWidget(m_statistics);
    layout->addWidget(m_native);
    layout->addLayout(bandRow);
    layout->addWidget(legend);
    layout->addWidget(m_stability);
    layout->addLayout(areaRow);
    layout->addWidget(m_stabilityText);
    layout->addLayout(methods);
    layout->addWidget(m_binarization);

    // The picked value is passed straight on as this window's own signal; the counts and marks
    // follow when the owner comes back with showGrey.
    connect(m_plot, &HistogramPlot::thresholdPicked, this, &frmHistogram::thresholdChosen);
    connect(m_plot, &HistogramPlot::pointedAt, this, &frmHistogram::showPointed);
    connect(chkLogarithmic, &QCheckBox::toggled, m_plot, &HistogramPlot::setLogarithmic);
    // The band is the one setting that takes effect here at once, without waiting for the owner;
    // bandChanged only reports it.
    connect(m_bandBox, &QSpinBox::valueChanged, this, [this](int band) {
        m_plot->setBand(band);
        showCounts();
        emit bandChanged(band);
    });
    connect(cmdApply, &QPushButton::clicked, this, &frmHistogram::cmdApply_Click);
    connect(m_minimumArea, &QSpinBox::valueChanged, this, &frmHistogram::minimumAreaChanged);
    // The box got its default before the connection above was made, so the plot has to be told of
    // it separately.
    m_plot->setBand(DefaultBand);
    // Needs all the controls, the native panel included, since it clears or disables them; hence
    // it comes last.
    showNothing(Subject::NoPicture);
}

// Makes the group that binarization_Change reads and showBinarization writes. The two must cover
// the same controls, or a choice would be lost on its way to the owner and back.
void frmHistogram::createBinarizationControls()
{
    m_binarization = new QGroupBox(QStringLiteral("Binarization of this view"), this);
    m_binarization->setObjectName(QStringLiteral("binarization"));
    cboLocalMethod = new QComboBox(m_binarization);
    cboLocalMethod->setObjectName(QStringLiteral("cboLocalMethod"));
    // Each entry carries its enum value as data. Reading and selecting go by that value and not by
    // the row, so the order of LocalMethods can change freely.
    for (LocalMethod method : LocalMethods)
        cboLocalMethod->addItem(QLatin1String(ViewBinarization::methodName(method)), int(method));
    m_radius = new QSpinBox(m_binarization);
    m_radius->setObjectName(QStringLiteral("radius"));
    m_radius->setRange(LocalThresholdSettings::MinRadius, LocalThresholdSettings::MaxRadius);
    m_radius->setSuffix(QStringLiteral(" px"));
    m_k = new QDoubleSpinBox(m_binarization);
    m_k->setObjectName(QStringLiteral("k"));
    m_k->setRange(-5, 5);
    m_k->setSingleStep(0.05);
    // The box rounds to two decimals, so a finer k given to showBinarization goes back to the
    // owner rounded at the next change of any control here: 0.125 would not survive.
    m_k->setDecimals(2);
    chkDark = new QCheckBox(QStringLiteral("Dark objects"), m_binarization);
    chkDark->setObjectName(QStringLiteral("chkDark"));
    chkDark->setToolTip(QStringLiteral("White where the value is below the threshold"));
    chkRange = new QCheckBox(QStringLiteral("Range up to"), m_binarization);
    chkRange->setObjectName(QStringLiteral("chkRange"));
    chkRange->setToolTip(QStringLiteral("White from the threshold to the high end, both included"));
    m_high = new QSpinBox(m_binarization);
    m_high->setObjectName(QStringLiteral("high"));
    m_high->setRange(0, 255);
    m_high->setValue(255);
    m_binarizationNote = new QLabel(m_binarization);
    m_binarizationNote->setObjectName(QStringLiteral("binarizationNote"));
    m_binarizationNote->setWordWrap(true);

    auto* grid = new QGridLayout(m_binarization);
    // Each labelled control takes two columns, the label in the one given and the control in the
    // next. Three of them fill columns 0 to 5, which is why the note below spans six.
    const auto labelled = [&](const QString& text, QWidget* control, int row, int column) {
        auto* label = new QLabel(text, m_binarization);
        label->setBuddy(control);
        grid->addWidget(label, row, column);
        grid->addWidget(control, row, column + 1);
    };
    labelled(QStringLiteral("Method"), cboLocalMethod, 0, 0);
    labelled(QStringLiteral("Radius"), m_radius, 0, 2);
    labelled(QStringLiteral("k"), m_k, 0, 4);
    grid->addWidget(chkDark, 1, 0, 1, 2);
    grid->addWidget(chkRange, 1, 2);
    grid->addWidget(m_high, 1, 3);
    grid->addWidget(m_binarizationNote, 2, 0, 1, 6);
    // Fills the controls from a default binarization before the connections below are made.
    showBinarization({}, {});

    connect(cboLocalMethod, &QComboBox::currentIndexChanged, this, [this] {
        // A new method starts from its usual parameter.
        const QSignalBlocker blocked(m_k);
        // With m_k blocked the new k does not trigger binarization_Change itself, so a change of
        // method sends one choice and not two. The radius is kept from the method before.
        m_k->setValue(LocalThresholdSettings::defaults(LocalMethod(cboLocalMethod->currentData().toInt())).k);
        binarization_Change();
    });
    connect(m_radius, &QSpinBox::valueChanged, this, &frmHistogram::binarization_Change);
    connect(m_k, &QDoubleSpinBox::valueChanged, this, &frmHistogram::binarization_Change);
    connect(chkDark, &QCheckBox::toggled, this, &frmHistogram::binarization_Change);
    connect(chkRange, &QCheckBox::toggled, this, &frmHistogram::binarization_Change);
    connect(m_high, &QSpinBox::valueChanged, this, &frmHistogram::binarization_Change);
}

// Makes the native panel, hidden until showNative brings a histogram. Dragging, typing and the
// button all end in nativeWindow_Change, so a window is accepted or refused in the same way
// whichever was used.
void frmHistogram::createNativeControls()
{
    m_native = new QGroupBox(QStringLiteral("Native values"), this);
    m_native->setObjectName(QStringLiteral("native"));
    m_nativePlot = new NativePlot(m_native);
    m_nativePlot->setObjectName(QStringLiteral("nativePlot"));
    m_nativePlot->setToolTip(QStringLiteral("Drag an end of the window to choose which native values become grey "
                                            "0 to 255"));
    m_nativeText = new QLabel(m_native);
    m_nativeText->setObjectName(QStringLiteral("nativeText"));
    m_nativeText->setWordWrap(true);
    const auto end = [this](const char* name) {
        auto* box = new QSpinBox(m_native);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, qel::kernels::GreyNarrowing::MaxValue);
        // A window is applied once its number is complete, not at each digit typed.
        box->setKeyboardTracking(false);
        return box;
    };
    m_nativeLow = end("nativeLow");
    m_nativeHigh = end("nativeHigh");
    cmdSourceRule = new QPushButton(QStringLiteral("Source's Rule"), m_native);
    cmdSourceRule->setObjectName(QStringLiteral("cmdSourceRule"));
    cmdSourceRule->setToolTip(QStringLiteral("The window of the file or the camera itself"));
    m_nativeNote = new QLabel(m_native);
    m_nativeNote->setObjectName(QStringLiteral("nativeNote"));
    m_nativeNote->setWordWrap(true);

    auto* row = new QHBoxLayout;
    const auto labelled = [&](const QString& text, QWidget* control) {
        auto* label = new QLabel(text, m_native);
        label->setBuddy(control);
        row->addWidget(label);
        row->addWidget(control);
    };
    // The ampersand makes the next letter a shortcut, and the buddy set above receives the focus:
    // Alt+L goes to the low box, Alt+H to the high one.
    labelled(QStringLiteral("Window &low"), m_nativeLow);
    labelled(QStringLiteral("&high"), m_nativeHigh);
    row->addWidget(cmdSourceRule);
    row->addStretch(1);
    auto* column = new QVBoxLayout(m_native);
    column->addWidget(m_nativePlot, 1);
    column->addWidget(m_nativeText);
    column->addLayout(row);
    column->addWidget(m_nativeNote);
    m_native->hide();

    connect(m_nativePlot, &NativePlot::windowDragged, this, [this](int low, int high) {
        nativeWindow_Change(NativeWindow{low, high});
    });
    // Either box sends both ends, since a window is chosen as a whole.
    const auto typed = [this] { nativeWindow_Change(NativeWindow{m_nativeLow->value(), m_nativeHigh->value()}); };
    connect(m_nativeLow, &QSpinBox::valueChanged, this, typed);
    connect(m_nativeHigh, &QSpinBox::valueChanged, this, typed);
    // An empty window stands for the source's own rule; showNativeWindow then falls back on
    // m_sourceRule.
    connect(cmdSourceRule, &QPushButton::clicked, this, [this] { nativeWindow_Change(std::nullopt); });
}

// Asks the owner for a native window by sending the whole current binarization with only this part
// replaced, so method, radius and range stay as they were. It counts on the owner calling
// showBinarization within the emit, because the lines after it read the answer from m_sense and
// m_binarizationNote.
void frmHistogram::nativeWindow_Change(std::optional<NativeWindow> window)
{
    ViewBinarization chosen = m_sense;
    chosen.native = window;
    // The owner applies it (and shows the view's binarization again) or refuses it with a word.
    emit binarizationChosen(chosen);
    // If m_sense now holds the window asked for, it was accepted and the note is cleared.
    // Otherwise the owner's word on the refusal is copied from the binarization group. Say 100 to
    // 4000 is asked for while the source's rule is in force: after a refusal m_sense.native is
    // still empty, the two differ, and the reason appears here.
    m_nativeNote->setText(m_sense.native == chosen.native ? QString() : m_binarizationNote->text());
    // Puts the boxes and the plot back to the window in force, which matters after a refusal, when
    // they still show the rejected numbers.
    showNativeWindow();
}

// Stores the histogram and the source's range before showNativeWindow runs, as that reads both.
// Without a histogram the stored one is dropped too, so later calls of showNativeWindow do
// nothing.
void frmHistogram::showNative(const std::optional<NativeHistogram>& histogram, int sourceLow, int sourceHigh)
{
    if (!histogram) {
        m_nativeHistogram.reset();
        m_native->hide();
        return;
    }
    m_nativeHistogram = histogram;
    m_sourceRule = {sourceLow, sourceHigh};
    m_nativePlot->setHistogram(*histogram);
    showNativeWindow();
    m_native->show();
}

// Brings the native plot, boxes and text in line with the window and the threshold. Both can
// change on their own, so showGrey, showBinarization and showNative all call it.
void frmHistogram::showNativeWindow()
{
    if (!m_nativeHistogram)
        return;
    // A chosen window goes before the source's rule.
    const NativeWindow window = m_sense.native.value_or(m_sourceRule);
    const int threshold = m_plot->threshold();
    // The threshold is a grey level from 0 to 255, while the native plot's axis has native values,
    // so it is converted through the window in force and has to be worked out anew whenever that
    // window changes.
    const int native = NativeHistogram::lowestAtLevel(window.low, window.high, threshold);
    m_nativePlot->setWindow(window.low, window.high);
    m_nativePlot->setThreshold(native);
    {
        // Without the blockers each setValue would come back as a typed window. Going from 0 to
        // 255 to 1000 to 3000, the first call would ask the owner for 1000 to 255, and merely
        // showing the source's rule would turn it into a chosen window.
        const QSignalBlocker low(m_nativeLow);
        const QSignalBlocker high(m_nativeHigh);
        m_nativeLow->setValue(window.low);
        m_nativeHigh->setValue(window.high);
    }
    // There is something to go back to only while a chosen window replaces the source's rule.
    cmdSourceRule->setEnabled(m_sense.native.has_value());
    const NativeHistogram& h = *m_nativeHistogram;
    m_nativeText->setText(
        QStringLiteral("Native 0 to %1 in %2 bins of %3. The window %4 to %5 becomes grey 0 to 255 (%6); the "
                       "threshold %7 stands at native %8.")
            .arg(h.top)
            .arg(h.bins())
            .arg(h.binWidth)
            .arg(window.low)
            .arg(window.high)
            .arg(m_sense.native
                     ? QStringLiteral("the source's own: %1 to %2").arg(m_sourceRule.low).arg(m_sourceRule.high)
                     : QStringLiteral("the source's own"))
            .arg(threshold)
            .arg(native));
}

// Collects the group's controls into one binarization and offers it to the owner. m_sense is left
// alone here; it changes when the owner answers through showBinarization.
void frmHistogram::binarization_Change()
{
    ViewBinarization chosen;
    // The native window has its controls in another panel, so it is carried over from m_sense;
    // without this line any change here would drop it.
    chosen.native = m_sense.native;
    // Starts from the method's defaults so that settings without a control get their usual values;
    // radius and k are then overwritten from the boxes.
    chosen.local = LocalThresholdSettings::defaults(LocalMethod(cboLocalMethod->currentData().toInt()));
    chosen.local.radius = m_radius->value();
    chosen.local.k = m_k->value();
    chosen.dark = chkDark->isChecked();
    if (chkRange->isChecked())
        chosen.high = m_high->value();
    emit binarizationChosen(chosen);
}

// Writes a binarization into the controls and makes it the one in force. After a refusal the owner
// passes the old one, which undoes what the user had set.
void frmHistogram::showBinarization(const ViewBinarization& binarization, const QString& note)
{
    const std::array<QWidget*, 6> controls{cboLocalMethod, m_radius, m_k, chkDark, chkRange, m_high};
    // The blockers last until the method returns. Otherwise every setter below would run
    // binarization_Change and send a half-filled choice back to the owner. They sit in optionals
    // because a QSignalBlocker cannot be made without its object.
    std::array<std::optional<QSignalBlocker>, controls.size()> blocked;
    for (std::size_t i = 0; i < controls.size(); ++i)
        blocked[i].emplace(controls[i]);
    cboLocalMethod->setCurrentIndex(cboLocalMethod->findData(int(binarization.local.method)));
    const bool local = binarization.local.method != LocalMethod::Global;
    m_radius->setValue(binarization.local.radius);
    m_k->setValue(binarization.local.k);
    // The global method looks at no neighbourhood, so radius and k are greyed out but keep their
    // numbers.
    m_radius->setEnabled(local);
    m_k->setEnabled(local);
    chkDark->setChecked(binarization.dark);
    chkRange->setChecked(binarization.high.has_value());
    // Without a range the box keeps its last number, so checking chkRange again offers the same
    // high end.
    if (binarization.high)
        m_high->setValue(*binarization.high);
    m_high->setEnabled(binarization.high.has_value());
    m_binarizationNote->setText(note);
    m_plot->setSense(binarization);
    // Has to be set before the two calls below, which take the native window and the meaning of
    // white from it.
    m_sense = binarization;
    showNativeWindow();
    showCounts();
}

// Drops the curve first, which writes the "Computing" text, and then replaces that text with the
// reason. Without grey values the text stays empty.
void frmHistogram::showStabilityLeftOut(const QString& why)
{
    showStability(std::nullopt);
    if (m_hasGrey)
        m_stabilityText->setText(why);
}

// Tells three cases apart: no grey values leaves the texts empty, no curve means it is still being
// computed, and a curve is described. The curve is kept in m_curve because Apply takes the
// plateau's centre from it.
void frmHistogram::showStability(const std::optional<StabilityCurve>& curve)
{
    m_curve = curve;
    m_stability->setCurve(curve);
    if (!m_hasGrey) {
        m_stabilityText->clear();
        m_plateauValue->clear();
        return;
    }
    if (!curve) {
        m_stabilityText->setText(QStringLiteral("Computing the stability curve..."));
        m_plateauValue->clear();
        return;
    }
    QString text;
    if (const auto& plateau = curve->plateau) {
        text = QStringLiteral("Widest plateau: thresholds %1 to %2, %3 blobs; its centre %4 is the Plateau choice.")
                   .arg(plateau->first)
                   .arg(plateau->last)
                   .arg(plateau->blobs)
                   .arg(plateau->centre());
        m_plateauValue->setText(
            QStringLiteral("%1 (thresholds %2 to %3)").arg(plateau->centre()).arg(plateau->first).arg(plateau->last));
    } else {
        text = QStringLiteral("No plateau: no threshold between the darkest and the brightest grey leaves a blob.");
        m_plateauValue->setText(QStringLiteral("no plateau"));
    }
    // Separability does not depend on the plateau, so its sentence is added to either text above,
    // and left out where the curve has no value for it.
    if (curve->separability) {
        text += QLatin1Char(' ');
        text += curve->singleMode()
                    ? QStringLiteral("The histogram has a single mode (Otsu's separability %1, below %2): an automatic "
                                     "threshold is likely to invent objects.")
                          .arg(*curve->separability, 0, 'f', 2)
                          .arg(StabilityCurve::SingleModeBelow, 0, 'f', 2)
                    : QStringLiteral("Otsu's separability %1 (a single mode below %2).")
                          .arg(*curve->separability, 0, 'f', 2)
                          .arg(StabilityCurve::SingleModeBelow, 0, 'f', 2);
    }
    m_stabilityText->setText(text);
}

int frmHistogram::minimumArea() const
{
    return m_minimumArea->value();
}

// Marks the thresholds that Apply would set, in whole box values and not the methods' exact ones.
// A method without a threshold gets no mark, so there may be fewer marks than methods. The plot's
// threshold must be up to date before the call.
void frmHistogram::showMarks()
{
    std::vector<int> thresholds;
    for (const ThresholdMethods::Outcome& outcome : m_outcomes)
        if (outcome.t)
            thresholds.push_back(ThresholdMethods::boxThreshold(*outcome.t));
    m_stability->setMarks(std::move(thresholds), m_plot->threshold());
}

// The 0.75 for an even spread can be checked: over a width of 1, split in the middle, the class
// means lie 0.25 from the centre, and 0.0625 over the total variance of 1/12 is 0.75. A halved
// normal distribution gives 2/pi, about 0.64. The limit 0.70 is written out in this text while
// showStability prints SingleModeBelow, so the two have to be changed together.
QString frmHistogram::stabilityHelp()
{
    return QStringLiteral(
        "At every threshold t from 0 to 255: the fraction of pixels that are white (value >= t) and the number of "
        "8-connected white blobs of at least the smallest blob's area, on the values the threshold box acts on.\n"
        "Plateau: the longest run of consecutive thresholds, from the darkest grey present + 1 to the brightest, over "
        "which the blob count stays the same and is not zero; runs of equal length go to the lower one. Its centre, "
        "(first + last) / 2 rounded down, is the Plateau choice.\n"
        "Single mode: Otsu's separability (the variance between the two classes at Otsu's threshold over the total "
        "variance) below 0.70. One normal mode gives 0.64, an even spread 0.75; there an automatic threshold "
        "splits one population and invents objects.\n"
        "With Dark objects on, white at t is value < t; with a range, white at t is t <= value <= the high end, "
        "the high end staying where it is set.");
}

QString frmHistogram::plateauText() const
{
    return m_plateauValue->text();
}

QString frmHistogram::stabilityText() const
{
    return m_stabilityText->text();
}

QString frmHistogram::binarizationNote() const
{
    return m_binarizationNote->text();
}

// Hiding the panel does not clear this label, so the text of the last native histogram can still
// be read afterwards.
QString frmHistogram::nativeText() const
{
    return m_nativeText->text();
}

// Only nativeWindow_Change writes this label, so a refusal stays readable until the next native
// window is asked for.
QString frmHistogram::nativeNote() const
{
    return m_nativeNote->text();
}

// Empties the window and gives the reason in the status line. m_sense and the plot's threshold are
// kept for the next picture.
void frmHistogram::showNothing(Subject why)
{
    // Comes first because showCounts, showStability and showPointed go by this flag; with it still
    // true they would write texts for a picture that is gone.
    m_hasGrey = false;
    switch (why) {
    case Subject::NoPicture: m_status->setText(QStringLiteral("There is no picture.")); break;
    case Subject::ResultImage: m_status->setText(QStringLiteral("The result image has no grey values.")); break;
    case Subject::BinaryFile:
        m_status->setText(QStringLiteral("This binary image was loaded from a file and has no grey values."));
        break;
    }
    m_histogram = {};
    m_plot->setCounts(m_histogram);
    showCounts();
    for (QLabel* value : m_methodValues)
        value->clear();
    // Emptied before showMarks below, which would otherwise put the old methods' ticks on the plot
    // again.
    m_outcomes = {};
    showNative(std::nullopt, 0, 0);
    showStability(std::nullopt);
    showMarks();
    // How a view binarizes can still be set with no picture or with a binary file, but not for the
    // result image.
    m_binarization->setEnabled(why != Subject::ResultImage);
    // The list names QWidget* because the three pointers differ in type and a plain braced list
    // could not deduce a common one.
    for (QWidget* control : std::initializer_list<QWidget*>{m_plot, cmdApply, chkLogarithmic})
        control->setEnabled(false);
    for (QAbstractButton* choice : m_methodChoice->buttons())
        choice->setEnabled(false);
}

// Takes over a grey picture's data and rewrites all that depends on it except the stability curve,
// which comes separately through showStability.
void frmHistogram::showGrey(const ThresholdMethods::Histogram& counts,
                            const std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()>& methods,
                            int threshold)
{
    // Clears only the reason left by showNothing. While grey is already on view the status stays,
    // so a message from Apply is not wiped by the next refresh.
    if (!m_hasGrey)
        m_status->clear();
    m_hasGrey = true;
    m_histogram = counts;
    m_outcomes = methods;
    const std::optional<GreyStatistics> statistics = GreyStatistics::of(counts);
    m_statistics->setText(statistics ? QStringLiteral("Mean %1, standard deviation %2, minimum %3, maximum %4, mode %5")
                                           .arg(statistics->mean, 0, 'f', 2)
                                           .arg(statistics->standardDeviation, 0, 'f', 2)
                                           .arg(statistics->minimum)
                                           .arg(statistics->maximum)
                                           .arg(statistics->mode)
                                     : QString());
    m_plot->setCounts(counts);
    // The plot is where the threshold is kept: showNativeWindow, showMarks and showCounts all read
    // it from there, so this has to come before them.
    m_plot->setThreshold(threshold);
    showNativeWindow();
    for (std::size_t i = 0; i < methods.size(); ++i) {
        const auto& t = methods[i].t;
        // Shows the method's exact value beside the whole number the threshold box would take, as
        // a method may yield a fraction; without a threshold the reason stands in its place.
        m_methodValues[i]->setText(
            t ? QStringLiteral("%1 (threshold %2)").arg(valueText(*t)).arg(ThresholdMethods::boxThreshold(*t))
              : undefinedText(methods[i].why));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_plot, cmdApply, chkLogarithmic})
        control->setEnabled(true);
    // Methods without a threshold can be chosen too; Apply then says why nothing is set.
    for (QAbstractButton* choice : m_methodChoice->buttons())
        choice->setEnabled(true);
    m_binarization->setEnabled(true);
    showMarks();
    showCounts();
}

int frmHistogram::band() const
{
    return m_bandBox->value();
}

// Works like typing in the box: a new value updates the plot and the counts and emits bandChanged,
// the same value does nothing, and the box holds it within 1 to MaxBand.
void frmHistogram::setBandValue(int band)
{
    m_bandBox->setValue(band);
}

// Recounts from the 256 bins instead of the pixels, so it is cheap enough to run at every change
// of threshold, band or binarization.
void frmHistogram::showCounts()
{
    if (!m_hasGrey) {
        m_counts->clear();
        m_bandCount->clear();
        m_statistics->clear();
        m_pointer->clear();
        return;
    }
    const int threshold = m_plot->threshold();
    std::uint64_t black = 0;
    std::uint64_t white = 0;
    std::uint64_t inBand = 0;
    for (int v = 0; v < 256; ++v) {
        // m_sense decides what is white, so dark objects and a range are counted as the view's
        // setting defines them and not simply as value >= threshold.
        const bool isWhite = m_sense.sense().white(v, threshold);
        (isWhite ? white : black) += m_histogram[v];
        // The band includes both ends: a band of 4 around threshold 100 covers the nine greys 96
        // to 104.
        if (std::abs(v - threshold) <= band())
            inBand += m_histogram[v];
    }
    const std::uint64_t total = black + white;
    // A histogram without pixels gives 0.0% instead of a division by zero.
    m_counts->setText(QStringLiteral("Threshold %1: black %2, white %3, %4% white")
                          .arg(threshold)
                          .arg(black)
                          .arg(white)
                          .arg(total ? 100.0 * double(white) / double(total) : 0.0, 0, 'f', 1));
    // The limits are cut to the grey range, as the loop above does by itself: threshold 2 with
    // band 4 reads "from 0 to 6".
    m_bandCount->setText(QStringLiteral("%1 pixels from %2 to %3")
                             .arg(inBand)
                             .arg(std::max(threshold - band(), 0))
                             .arg(std::min(threshold + band(), 255)));
}

// A grey outside 0 to 255 means that the pointer is off the plot; the check also keeps the index
// within the histogram.
void frmHistogram::showPointed(int grey)
{
    if (!m_hasGrey || grey < 0 || grey > 255) {
        m_pointer->clear();
        return;
    }
    m_pointer->setText(QStringLiteral("Grey %1: %2 pixels").arg(grey).arg(m_histogram[std::size_t(grey)]));
}

// Offers the checked method's threshold to the owner, or says in the status line why there is
// none. The threshold shown here does not move until showGrey is called.
void frmHistogram::cmdApply_Click()
{
    // Handled before the methods, because this id lies past the end of m_outcomes and at() would
    // throw.
    if (m_methodChoice->checkedId() == PlateauChoice) {
        // A missing curve and a curve without a plateau both stop here, but the message tells them
        // apart, since the first may pass once the curve has been computed.
        if (!m_curve || !m_curve->plateau) {
            m_status->setText(QStringLiteral("Plateau: %1; the threshold stays as it is.")
                                  .arg(m_curve ? QStringLiteral("no plateau")
                                               : QStringLiteral("the stability curve is not computed yet")));
            return;
        }
        m_status->clear();
        emit thresholdChosen(m_curve->plateau->centre());
        return;
    }
    const auto i = std::size_t(m_methodChoice->checkedId());
    const ThresholdMethods::Outcome& outcome = m_outcomes.at(i);
    const QString name = QLatin1String(ThresholdMethods::name(ThresholdMethods::Methods[i]));
    if (!outcome.t) {
        m_status->setText(
            QStringLiteral("%1: %2; the threshold stays as it is.").arg(name, undefinedText(outcome.why)));
        return;
    }
    // Removes the message of an earlier Apply that had no threshold to offer.
    m_status->clear();
    emit thresholdChosen(ThresholdMethods::boxThreshold(*outcome.t));
}

QString frmHistogram::statusText() const
{
    return m_status->text();
}

QString frmHistogram::countsText() const
{
    return m_counts->text();
}

QString frmHistogram::bandText() const
{
    return m_bandCount->text();
}

QString frmHistogram::statisticsText() const
{
    return m_statistics->text();
}

QString frmHistogram::pointerText() const
{
    return m_pointer->text();
}

// Uses the enum's value as index, while the labels were filled by position in Methods, so the two
// orders have to agree. An index out of range throws through at().
QString frmHistogram::methodText(ThresholdMethods::Method method) const
{
    return m_methodValues.at(std::size_t(method))->text();
}

// The switch has no default, so a compiler can warn when a reason is added and not handled here; a
// value outside the enum gives an empty text.
QString frmHistogram::undefinedText(ThresholdMethods::Undefined why)
{
    switch (why) {
    case ThresholdMethods::Undefined::NoPixels: return QStringLiteral("no pixels");
    case ThresholdMethods::Undefined::OneGreyLevel: return QStringLiteral("only one grey level");
    case ThresholdMethods::Undefined::NeverBimodal: return QStringLiteral("the histogram never becomes bimodal");
    }
    return {};
}
