/*
 * Builds a tool window of settings, verdict and blob table, and translates between its controls
 * and the inspection's data types. A control the user changes emits settingsChanged; settings()
 * reads the controls into one InspectionSettings, and the outcome comes back through showResult or
 * showProblem, which fill or empty the same labels and table. setSettings goes the other way, with
 * m_setting raised so that its own changes are not reported. BlobTable holds the rows for the
 * view, and a selected row leaves as blobChosen.
 */
#include "frmInspection.h"

#include "inspection/InspectionReport.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The largest pixel count a box takes: the component's largest image.
constexpr int kMostPixels = 1 << 30;

// The first widget keeps its own width and the second takes the rest. Adding them to the layout
// makes them children of the new widget, whatever parent they were made with.
QWidget* row(QWidget* parent, QWidget* first, QWidget* second)
{
    auto* both = new QWidget(parent);
    auto* layout = new QHBoxLayout(both);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    layout->addWidget(second, 1);
    return both;
}

}  // namespace

// The counting blobs as the table's rows; only the rows on show are ever formatted, so that a
// picture of noise with many thousands of blobs costs no more to show than a few.
class BlobTable : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Copies the first countedBlobs entries, so the result must list its counting blobs first.
    // With 5 blobs of which 3 count, rows 0 to 2 are blobs 0 to 2, which is why a row number can
    // serve as an index into the result.
    void setBlobs(const InspectionResult& result)
    {
        // The reset brackets the replacement, so the view drops its old indexes and selection and
        // asks for the row count again; without it the view could ask for rows that are gone.
        beginResetModel();
        m_rows.assign(result.blobs.begin(), result.blobs.begin() + std::ptrdiff_t(result.countedBlobs));
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 8; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(index.column() == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                           : Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        const InspectionResult::Blob& blob = m_rows[std::size_t(index.row())];
        switch (index.column()) {
        case 0: return InspectionReport::kindName(blob.kind);
        case 1: return QString::number(blob.area);
        case 2: return blob.left;
        case 3: return blob.top;
        case 4: return blob.width;
        case 5: return blob.height;
        case 6: return QString::number(blob.cx, 'f', 1);
        default: return QString::number(blob.cy, 'f', 1);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The order of these names must match the cases in data(), and their number the 8 in
        // columnCount and in the range check below.
        static const char* const names[] = {"Kind", "Area", "Left", "Top", "Width", "Height", "cx", "cy"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 8)
            return {};
        return QLatin1String(names[section]);
    }

private:
    std::vector<InspectionResult::Blob> m_rows;
};

// Makes the controls first, connects them next and sets the starting state last. Each limit's spin
// box must exist before switchFor ties a check box to it.
frmInspection::frmInspection(QWidget* owner)
    : ToolWindow(owner, QStringLiteral("frmInspection"), QStringLiteral("Inspection"))
{
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("verdict"));
    QFont large = m_verdict->font();
    large.setPointSizeF(large.pointSizeF() * 3);
    large.setBold(true);
    m_verdict->setFont(large);
    m_verdict->setAlignment(Qt::AlignCenter);
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    m_shift = new QLabel(this);
    m_shift->setObjectName(QStringLiteral("shift"));
    m_shift->setWordWrap(true);

    auto* comparison = new QGroupBox(QStringLiteral("Comparison"), this);
    auto* compare = new QFormLayout(comparison);
    chkAlign = new QCheckBox(QStringLiteral("Compare at the shift found"), comparison);
    chkAlign->setObjectName(QStringLiteral("chkAlign"));
    spnSearch = pixelBox("spnSearch", 0, InspectionSettings::MaxSearch);
    spnSearch->setPrefix(QStringLiteral("+/- "));
    spnTolerance = pixelBox("spnTolerance", 0, InspectionSettings::MaxTolerance);
    compare->addRow(chkAlign);
    compare->addRow(QStringLiteral("Search the shift within"), spnSearch);
    compare->addRow(QStringLiteral("Tolerance (square)"), spnTolerance);

    auto* counting = new QGroupBox(QStringLiteral("Blobs that count"), this);
    auto* count = new QFormLayout(counting);
    spnMinArea = pixelBox("spnMinArea", 0, kMostPixels);
    spnMaxArea = pixelBox("spnMaxArea", 0, kMostPixels);
    chkMaxArea = switchFor("chkMaxArea", QStringLiteral("At most"), spnMaxArea);
    count->addRow(QStringLiteral("At least"), spnMinArea);
    count->addRow(row(counting, chkMaxArea, spnMaxArea));

    auto* rules = new QGroupBox(QStringLiteral("Rules for PASS"), this);
    auto* rule = new QFormLayout(rules);
    spnMaxBlobs = pixelBox("spnMaxBlobs", 0, kMostPixels);
    spnMaxBlobs->setSuffix(QStringLiteral(" blobs"));
    chkMaxBlobs = switchFor("chkMaxBlobs", QStringLiteral("At most"), spnMaxBlobs);
    spnMaxTotalArea = pixelBox("spnMaxTotalArea", 0, kMostPixels);
    spnMaxTotalArea->setSuffix(QStringLiteral(" px in all"));
    chkMaxTotalArea = switchFor("chkMaxTotalArea", QStringLiteral("At most"), spnMaxTotalArea);
    spnMaxBlobArea = pixelBox("spnMaxBlobArea", 0, kMostPixels);
    chkMaxBlobArea = switchFor("chkMaxBlobArea", QStringLiteral("No blob above"), spnMaxBlobArea);
    rule->addRow(row(rules, chkMaxBlobs, spnMaxBlobs));
    rule->addRow(row(rules, chkMaxTotalArea, spnMaxTotalArea));
    rule->addRow(row(rules, chkMaxBlobArea, spnMaxBlobArea));

    m_blobs = new BlobTable(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("blobs"));
    // The view makes its selection model when it gets its model, so this has to come before
    // selectionModel() is connected below; a later setModel would leave that connection on the old
    // one.
    m_table->setModel(m_blobs);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_notCounted = new QLabel(this);
    m_notCounted->setObjectName(QStringLiteral("notCounted"));
    m_notCounted->setWordWrap(true);
    m_live = new QLabel(this);
    m_live->setObjectName(QStringLiteral("live"));

    cmdExportTable = new QPushButton(QStringLiteral("Export Table..."), this);
    cmdExportTable->setObjectName(QStringLiteral("cmdExportTable"));
    cmdSaveDefects = new QPushButton(QStringLiteral("Save Defect Image..."), this);
    cmdSaveDefects->setObjectName(QStringLiteral("cmdSaveDefects"));
    auto* exports = new QHBoxLayout;
    exports->addWidget(cmdExportTable);
    exports->addWidget(cmdSaveDefects);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_verdict);
    layout->addWidget(m_failure);
    layout->addWidget(m_shift);
    layout->addWidget(comparison);
    layout->addWidget(counting);
    layout->addWidget(rules);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_notCounted);
    layout->addWidget(m_live);
    layout->addLayout(exports);

    // One reaction for all settings controls. It stays silent while setSettings moves them;
    // otherwise one call could ask for several inspections on half-set values.
    const auto changed = [this] {
        if (!m_setting)
            emit settingsChanged();
    };
    for (QCheckBox* box : {chkAlign, chkMaxArea, chkMaxBlobs, chkMaxTotalArea, chkMaxBlobArea})
        connect(box, &QCheckBox::toggled, this, changed);
    for (QSpinBox* box :
         {spnSearch, spnTolerance, spnMinArea, spnMaxArea, spnMaxBlobs, spnMaxTotalArea, spnMaxBlobArea})
        connect(box, &QSpinBox::valueChanged, this, changed);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList chosen = m_table->selectionModel()->selectedRows();
        if (!chosen.isEmpty())
            emit blobChosen(chosen.front().row());
    });
    connect(cmdExportTable, &QPushButton::clicked, this, &frmInspection::exportTableRequested);
    connect(cmdSaveDefects, &QPushButton::clicked, this, &frmInspection::saveDefectsRequested);

    // Starts from the default settings with no result: showProblem with an empty reason also
    // disables both exports, and zero frames hide the live line.
    setSettings({});
    showProblem(QString());
    showLive(0, 0);
    // Room for the table's eight columns and a few rows beside the settings.
    m_table->setMinimumHeight(8 * m_table->verticalHeader()->defaultSectionSize());
    resize(std::max(sizeHint().width(), 460), sizeHint().height());
}

// The range also limits values set by code: setValue cuts a number outside it to the nearer end.
// Callers that need another unit replace the suffix.
QSpinBox* frmInspection::pixelBox(const char* name, int low, int high)
{
    auto* box = new QSpinBox(this);
    box->setObjectName(QLatin1String(name));
    box->setRange(low, high);
    box->setSuffix(QStringLiteral(" px"));
    return box;
}

// The box is disabled by hand because toggled fires only on a change, and a new check box starts
// unchecked without one.
QCheckBox* frmInspection::switchFor(const char* name, const QString& text, QSpinBox* box)
{
    auto* check = new QCheckBox(text, this);
    check->setObjectName(QLatin1String(name));
    box->setEnabled(false);
    connect(check, &QCheckBox::toggled, box, &QSpinBox::setEnabled);
    return check;
}

// An unchecked limit becomes nullopt even though its disabled box still holds a number; a checked
// one with 0 is a real limit of zero. With 5 in the box, maxBlobs is 5 when chkMaxBlobs is checked
// and empty when it is not.
InspectionSettings frmInspection::settings() const
{
    const auto optional = [](const QCheckBox* on, const QSpinBox* box) {
        return on->isChecked() ? std::optional<std::int64_t>(box->value()) : std::nullopt;
    };
    InspectionSettings s;
    s.align = chkAlign->isChecked();
    s.search = spnSearch->value();
    s.tolerance = spnTolerance->value();
    s.minArea = spnMinArea->value();
    s.maxArea = optional(chkMaxArea, spnMaxArea);
    s.maxBlobs = optional(chkMaxBlobs, spnMaxBlobs);
    s.maxTotalArea = optional(chkMaxTotalArea, spnMaxTotalArea);
    s.maxBlobArea = optional(chkMaxBlobArea, spnMaxBlobArea);
    return s;
}

void frmInspection::setSettings(const InspectionSettings& s)
{
    // Qt emits toggled and valueChanged inside the calls below, so the flag must be up before the
    // first and down after the last.
    m_setting = true;
    // The 64-bit limit is cut to the int range before the cast, and the spin box then cuts it to
    // its own: 3000000000 becomes 2147483647 and ends as 1073741824. Without a value the box keeps
    // its former number, disabled.
    const auto set = [](QCheckBox* on, QSpinBox* box, const std::optional<std::int64_t>& value) {
        on->setChecked(value.has_value());
        if (value)
            box->setValue(int(std::min<std::int64_t>(*value, std::numeric_limits<int>::max())));
    };
    chkAlign->setChecked(s.align);
    spnSearch->setValue(s.search);
    spnTolerance->setValue(s.tolerance);
    spnMinArea->setValue(int(std::min<std::int64_t>(s.minArea, std::numeric_limits<int>::max())));
    set(chkMaxArea, spnMaxArea, s.maxArea);
    set(chkMaxBlobs, spnMaxBlobs, s.maxBlobs);
    set(chkMaxTotalArea, spnMaxTotalArea, s.maxTotalArea);
    set(chkMaxBlobArea, spnMaxBlobArea, s.maxBlobArea);
    m_setting = false;
}

// Leaves the status and live lines alone; showProblem relies on this, since it writes its reason
// before calling here.
void frmInspection::clearResult()
{
    m_verdict->clear();
    m_failure->clear();
    m_shift->clear();
    m_blobs->setBlobs({});
    m_notCounted->clear();
}

void frmInspection::showProblem(const QString& why)
{
    m_status->setText(why);
    clearResult();
    cmdExportTable->setEnabled(false);
    cmdSaveDefects->setEnabled(false);
}

// The settings must be those the result was made with, because the rule texts, the area limits and
// the sentence on the shift are taken from them and not from the controls. Every part that
// clearResult empties is written anew, so no text of an earlier result remains.
void frmInspection::showResult(const InspectionResult& result, const InspectionSettings& settings, const QString& note)
{
    m_status->setText(note);
    m_verdict->setText(result.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    // Colours told apart with the common kinds of colour blindness, beside the words.
    m_verdict->setStyleSheet(result.pass ? QStringLiteral("color: #009E73") : QStringLiteral("color: #D55E00"));
    QStringList failed;
    for (InspectionResult::Rule rule : result.failed)
        failed << InspectionReport::ruleText(rule, result, settings);
    m_failure->setText(failed.join(QLatin1Char('\n')));
    // The shift found is reported even when align is off; the closing sentence tells which shift
    // the comparison used. A fit of 0.987 is written as 98.7%.
    m_shift->setText(
        QStringLiteral("Shift found: %1, %2 px; %3 px differ there, fit %4%. %5")
            .arg(result.found.dx)
            .arg(result.found.dy)
            .arg(result.differing)
            .arg(100.0 * result.fit, 0, 'f', 1)
            .arg(settings.align ? QStringLiteral("Compared at that shift.") : QStringLiteral("Compared at no shift.")));

    m_blobs->setBlobs(result);

    // Each comparison adds 0 or 1, so one pass counts both reasons; a blob with another reason
    // adds to neither.
    std::int64_t small = 0;
    std::int64_t large = 0;
    for (const InspectionResult::Blob& blob : result.blobs) {
        small += blob.reason == InspectionResult::Reason::BelowMinimum;
        large += blob.reason == InspectionResult::Reason::AboveMaximum;
    }
    // With 3 blobs under a minimum of 10 and 1 over a maximum of 500 the line reads: 4 blobs do
    // not count (drawn faint): 3 below the minimum area of 10 px, 1 above the maximum area of 500
    // px. With none the line is empty.
    QStringList why;
    if (small > 0)
        why << QStringLiteral("%1 below the minimum area of %2 px").arg(small).arg(settings.minArea);
    if (large > 0)
        why << QStringLiteral("%1 above the maximum area of %2 px").arg(large).arg(settings.maxArea.value_or(0));
    QString text;
    if (small + large > 0)
        text = QStringLiteral("%1 not count (drawn faint): %2.")
                   .arg(small + large == 1 ? QStringLiteral("1 blob does")
                                           : QStringLiteral("%1 blobs do").arg(small + large),
                        why.join(QStringLiteral(", ")));
    m_notCounted->setText(text);
    cmdExportTable->setEnabled(true);
    cmdSaveDefects->setEnabled(true);
}

void frmInspection::showLive(std::uint64_t frames, std::uint64_t failed)
{
    // Returning here also keeps the share below from dividing by zero. 3 failed of 40 give 7.5%.
    if (frames == 0) {
        m_live->clear();
        m_live->hide();
        return;
    }
    m_live->setText(QStringLiteral("Live: %1 of %2 frames failed (%3%)")
                        .arg(failed)
                        .arg(frames)
                        .arg(100.0 * double(failed) / double(frames), 0, 'f', 1));
    m_live->show();
}

QString frmInspection::statusText() const
{
    return m_status->text();
}

QString frmInspection::verdictText() const
{
    return m_verdict->text();
}

QString frmInspection::failureText() const
{
    return m_failure->text();
}

QString frmInspection::shiftText() const
{
    return m_shift->text();
}

QString frmInspection::notCountedText() const
{
    return m_notCounted->text();
}

QString frmInspection::liveText() const
{
    return m_live->text();
}
