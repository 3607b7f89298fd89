#pragma once

#include "inspection/InspectionResult.h"
#include "inspection/InspectionSettings.h"

#include "ToolWindow.h"

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class BlobTable;

// The inspection tool window: the settings of the inspection, the verdict in large letters
// with the rule that failed, the shift found, the counting blobs largest first, what did not
// count and why, and in live mode the share of failed frames. It runs nothing itself: its
// owner inspects when the settings or the images change and shows the outcome here.
class frmInspection : public ToolWindow {
    Q_OBJECT
public:
    // The window is a tool window of its owner, on top of it and closed with it.
    explicit frmInspection(QWidget* owner);

    InspectionSettings settings() const;
    // Sets the controls without telling settingsChanged.
    void setSettings(const InspectionSettings& settings);

    // Why there is no inspection: the verdict and the table are emptied, the exports disabled.
    void showProblem(const QString& why);
    // note: a word beside the result, shown where a problem would be (empty for none).
    void showResult(const InspectionResult& result, const InspectionSettings& settings, const QString& note);
    // The frames inspected in live mode since it was switched on, and how many failed; none
    // hides the line.
    void showLive(std::uint64_t frames, std::uint64_t failed);

    // The texts, for people and tests alike.
    QString statusText() const;
    QString verdictText() const;
    QString failureText() const;
    QString shiftText() const;
    QString notCountedText() const;
    QString liveText() const;

signals:
    void settingsChanged();
    // A row of the table was chosen: the index of its blob in the result.
    void blobChosen(int index);
    void exportTableRequested();
    void saveDefectsRequested();

private:
    // A spin box for pixel counts and, when optional, the check box that sets it.
    QSpinBox* pixelBox(const char* name, int low, int high);
    QCheckBox* switchFor(const char* name, const QString& text, QSpinBox* box);
    void clearResult();

    QLabel* m_status;
    QLabel* m_verdict;
    QLabel* m_failure;
    QLabel* m_shift;
    QCheckBox* chkAlign;
    QSpinBox* spnSearch;
    QSpinBox* spnTolerance;
    QSpinBox* spnMinArea;
    QCheckBox* chkMaxArea;
    QSpinBox* spnMaxArea;
    QCheckBox* chkMaxBlobs;
    QSpinBox* spnMaxBlobs;
    QCheckBox* chkMaxTotalArea;
    QSpinBox* spnMaxTotalArea;
    QCheckBox* chkMaxBlobArea;
    QSpinBox* spnMaxBlobArea;
    BlobTable* m_blobs;
    QTableView* m_table;
    QLabel* m_notCounted;
    QLabel* m_live;
    QPushButton* cmdExportTable;
    QPushButton* cmdSaveDefects;
    bool m_setting = false;
};
