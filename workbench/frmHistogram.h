#pragma once

#include "NativeHistogram.h"
#include "StabilityCurve.h"
#include "ThresholdMethods.h"
#include "ViewBinarization.h"

#include "ToolWindow.h"

#include <array>
#include <optional>

class HistogramPlot;
class NativePlot;
class StabilityPlot;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The histogram tool window: the grey histogram of the view on display with the threshold
// marked, the black and white pixel counts, the fragile band, the automatic thresholds, the
// stability curve with its plateau, and how the view binarizes (local method, dark objects,
// range). For grey of more than 8 bits it shows the native histogram too, with the window that
// maps it onto grey 0 .. 255, to be dragged or typed. It sets nothing itself: a threshold picked
// in the plot or by Apply is handed to the owner as the box's new value, and the owner sets the
// box as typing would; the binarization chosen (the native window among it) goes to the owner
// too, who applies it or refuses it.
class frmHistogram : public ToolWindow {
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
    // For a grey image of more than 8 bits: the histogram of its native values and the range
    // that its file's or camera's own rule maps onto 0 .. 255; none hides the native panel.
    void showNative(const std::optional<NativeHistogram>& histogram, int sourceLow, int sourceHigh);
    int band() const;
    void setBandValue(int band);
    // The view's binarization in the controls (the view's own, or the one it kept after a
    // refusal), with a word on it: a radius clamped to the picture, or why a choice was refused.
    void showBinarization(const ViewBinarization& binarization, const QString& note);
    // The stability curve of the values on view; none while it is being computed.
    void showStability(const std::optional<StabilityCurve>& curve);
    // No curve for this picture, and why.
    void showStabilityLeftOut(const QString& why);
    int minimumArea() const;

    // The texts, for people and tests alike.
    QString statusText() const;
    QString countsText() const;
    QString bandText() const;
    // The mean, standard deviation, minimum, maximum and mode of the grey values.
    QString statisticsText() const;
    // The grey value under the pointer over the plot and its count; empty off the plot.
    QString pointerText() const;
    QString methodText(ThresholdMethods::Method method) const;
    QString plateauText() const;
    QString stabilityText() const;
    QString binarizationNote() const;
    // The native panel's account of bins, window and threshold, and why a window was refused.
    QString nativeText() const;
    QString nativeNote() const;

    static QString undefinedText(ThresholdMethods::Undefined why);
    // The definitions behind the stability curve, as the window's help states them.
    static QString stabilityHelp();

signals:
    // The threshold that a click, a drag or Apply chose, 0..255.
    void thresholdChosen(int threshold);
    void bandChanged(int band);
    void binarizationChosen(const ViewBinarization& binarization);
    void minimumAreaChanged(int area);

private:
    void showCounts();
    void showPointed(int grey);
    void cmdApply_Click();
    void createBinarizationControls();
    void binarization_Change();
    void showMarks();
    void createNativeControls();
    void showNativeWindow();
    void nativeWindow_Change(std::optional<NativeWindow> window);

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
    QLabel* m_plateauValue;
    QPushButton* cmdApply;
    StabilityPlot* m_stability;
    QSpinBox* m_minimumArea;
    QLabel* m_stabilityText;
    QGroupBox* m_binarization = nullptr;
    QComboBox* cboLocalMethod = nullptr;
    QSpinBox* m_radius = nullptr;
    QDoubleSpinBox* m_k = nullptr;
    QCheckBox* chkDark = nullptr;
    QCheckBox* chkRange = nullptr;
    QSpinBox* m_high = nullptr;
    QLabel* m_binarizationNote = nullptr;
    QGroupBox* m_native = nullptr;
    NativePlot* m_nativePlot = nullptr;
    QLabel* m_nativeText = nullptr;
    QSpinBox* m_nativeLow = nullptr;
    QSpinBox* m_nativeHigh = nullptr;
    QPushButton* cmdSourceRule = nullptr;
    QLabel* m_nativeNote = nullptr;

    ThresholdMethods::Histogram m_histogram{};
    std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()> m_outcomes{};
    std::optional<StabilityCurve> m_curve;
    ViewBinarization m_sense;  // which values are white
    bool m_hasGrey = false;
    std::optional<NativeHistogram> m_nativeHistogram;
    NativeWindow m_sourceRule;
};
