#pragma once

#include "ThresholdMethods.h"

#include <QWidget>

#include <array>

class HistogramPlot;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The histogram tool window: the grey histogram of the view on display with the threshold
// marked, the black and white pixel counts, the fragile band and the automatic thresholds.
// It sets nothing itself: a threshold picked in the plot or by Apply is handed to the owner
// as the box's new value, and the owner sets the box as typing would.
class frmHistogram : public QWidget {
    Q_OBJECT
public:
    // What the window shows instead of a histogram: no picture, the result view, or a binary
    // image loaded from a file; neither has grey values.
    enum class Subject { NoPicture, ResultImage, BinaryFile };
    static constexpr int DefaultBand = 4;
    static constexpr int MaxBand = 32;

    // The window is a tool window of its owner, on top of it and closed with it.
    explicit frmHistogram(QWidget* owner);

    void showNothing(Subject why);
    // A grey image: its histogram, the automatic thresholds of it (in ThresholdMethods::Methods
    // order) and the view's threshold.
    void showGrey(const ThresholdMethods::Histogram& counts,
                  const std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()>& methods,
                  int threshold);
    int band() const;
    void setBandValue(int band);

    // The texts, for people and tests alike.
    QString statusText() const;
    QString countsText() const;
    QString bandText() const;
    // The mean, standard deviation, minimum, maximum and mode of the grey values.
    QString statisticsText() const;
    // The grey value under the pointer over the plot and its count; empty off the plot.
    QString pointerText() const;
    QString methodText(ThresholdMethods::Method method) const;

    static QString undefinedText(ThresholdMethods::Undefined why);

signals:
    // The threshold that a click, a drag or Apply chose, 0..255.
    void thresholdChosen(int threshold);
    void bandChanged(int band);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCounts();
    void showPointed(int grey);
    void cmdApply_Click();

    HistogramPlot* m_plot;
    QLabel* m_status;
    QCheckBox* chkLogarithmic;
    QLabel* m_counts;
    QLabel* m_statistics;
    QLabel* m_pointer;
    QSpinBox* m_bandBox;
    QLabel* m_bandCount;
    QButtonGroup* m_methodChoice;
    std::array<QLabel*, ThresholdMethods::Methods.size()> m_methodValues{};
    QPushButton* cmdApply;

    ThresholdMethods::Histogram m_histogram{};
    std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()> m_outcomes{};
    bool m_hasGrey = false;
};
