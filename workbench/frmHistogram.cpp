#include "frmHistogram.h"

#include "GreyStatistics.h"
#include "HistogramPlot.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString valueText(double t)
{
    return t == std::floor(t) ? QString::number(t, 'f', 0) : QString::number(t, 'f', 2);
}

}  // namespace

frmHistogram::frmHistogram(QWidget* owner) : QWidget(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("frmHistogram"));
    setWindowTitle(QStringLiteral("Histogram"));
    setAttribute(Qt::WA_DeleteOnClose);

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
    for (std::size_t i = 0; i < ThresholdMethods::Methods.size(); ++i) {
        const auto method = ThresholdMethods::Methods[i];
        auto* choice = new QRadioButton(QLatin1String(ThresholdMethods::name(method)), this);
        choice->setObjectName(QStringLiteral("opt") + QLatin1String(ThresholdMethods::name(method)));
        m_methodChoice->addButton(choice, int(i));
        m_methodValues[i] = new QLabel(this);
        methods->addWidget(choice, int(i), 0);
        methods->addWidget(m_methodValues[i], int(i), 1);
    }
    m_methodChoice->button(0)->setChecked(true);
    methods->setColumnStretch(1, 1);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    methods->addWidget(cmdApply, int(ThresholdMethods::Methods.size()), 0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_pointer);
    layout->addWidget(chkLogarithmic);
    layout->addWidget(m_counts);
    layout->addWidget(m_statistics);
    layout->addLayout(bandRow);
    layout->addLayout(methods);

    connect(m_plot, &HistogramPlot::thresholdPicked, this, &frmHistogram::thresholdChosen);
    connect(m_plot, &HistogramPlot::pointedAt, this, &frmHistogram::showPointed);
    connect(chkLogarithmic, &QCheckBox::toggled, m_plot, &HistogramPlot::setLogarithmic);
    connect(m_bandBox, &QSpinBox::valueChanged, this, [this](int band) {
        m_plot->setBand(band);
        showCounts();
        emit bandChanged(band);
    });
    connect(cmdApply, &QPushButton::clicked, this, &frmHistogram::cmdApply_Click);
    m_plot->setBand(DefaultBand);
    showNothing(Subject::NoPicture);
}

void frmHistogram::showNothing(Subject why)
{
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
    for (QWidget* control : std::initializer_list<QWidget*>{m_plot, cmdApply, chkLogarithmic})
        control->setEnabled(false);
    for (QAbstractButton* choice : m_methodChoice->buttons())
        choice->setEnabled(false);
}

void frmHistogram::showGrey(const ThresholdMethods::Histogram& counts,
                            const std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()>& methods,
                            int threshold)
{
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
    m_plot->setThreshold(threshold);
    for (std::size_t i = 0; i < methods.size(); ++i) {
        const auto& t = methods[i].t;
        m_methodValues[i]->setText(
            t ? QStringLiteral("%1 (threshold %2)").arg(valueText(*t)).arg(ThresholdMethods::boxThreshold(*t))
              : undefinedText(methods[i].why));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_plot, cmdApply, chkLogarithmic})
        control->setEnabled(true);
    for (QAbstractButton* choice : m_methodChoice->buttons())
        choice->setEnabled(true);
    showCounts();
}

int frmHistogram::band() const
{
    return m_bandBox->value();
}

void frmHistogram::setBandValue(int band)
{
    m_bandBox->setValue(band);
}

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
        (v >= threshold ? white : black) += m_histogram[v];
        if (std::abs(v - threshold) <= band())
            inBand += m_histogram[v];
    }
    const std::uint64_t total = black + white;
    m_counts->setText(QStringLiteral("Threshold %1: black %2, white %3, %4% white")
                          .arg(threshold)
                          .arg(black)
                          .arg(white)
                          .arg(total ? 100.0 * double(white) / double(total) : 0.0, 0, 'f', 1));
    m_bandCount->setText(QStringLiteral("%1 pixels from %2 to %3")
                             .arg(inBand)
                             .arg(std::max(threshold - band(), 0))
                             .arg(std::min(threshold + band(), 255)));
}

void frmHistogram::showPointed(int grey)
{
    if (!m_hasGrey || grey < 0 || grey > 255) {
        m_pointer->clear();
        return;
    }
    m_pointer->setText(QStringLiteral("Grey %1: %2 pixels").arg(grey).arg(m_histogram[std::size_t(grey)]));
}

void frmHistogram::cmdApply_Click()
{
    const auto i = std::size_t(m_methodChoice->checkedId());
    const ThresholdMethods::Outcome& outcome = m_outcomes.at(i);
    const QString name = QLatin1String(ThresholdMethods::name(ThresholdMethods::Methods[i]));
    if (!outcome.t) {
        m_status->setText(
            QStringLiteral("%1: %2; the threshold stays as it is.").arg(name, undefinedText(outcome.why)));
        return;
    }
    m_status->clear();
    emit thresholdChosen(ThresholdMethods::boxThreshold(*outcome.t));
}

void frmHistogram::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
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

QString frmHistogram::methodText(ThresholdMethods::Method method) const
{
    return m_methodValues.at(std::size_t(method))->text();
}

QString frmHistogram::undefinedText(ThresholdMethods::Undefined why)
{
    switch (why) {
    case ThresholdMethods::Undefined::NoPixels: return QStringLiteral("no pixels");
    case ThresholdMethods::Undefined::OneGreyLevel: return QStringLiteral("only one grey level");
    case ThresholdMethods::Undefined::NeverBimodal: return QStringLiteral("the histogram never becomes bimodal");
    }
    return {};
}
