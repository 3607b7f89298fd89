#pragma once

#include "files/QelFileAccess.h"
#include "inspection/InspectionReport.h"
#include "inspection/InspectionSettings.h"
#include "inspection/QelInspection.h"
#include "frmInspection.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QPoint;
class QWidget;
class QelDisplayEx;
class QelRect;
class LiveMode;
class ViewSlots;

// The inspection beside the specified window: "Inspection..." (Ctrl+I) opens its tool window,
// "Defects" draws what it found over the master or processing view (missing and extra pixels
// in colours of their own, the blobs that do not count faintly, the counting ones framed, and
// the other image's area where the shift puts it). It reads the binary master and processing
// images and the processing area, inspects when they or the settings change while the window
// is open or the defects are drawn, and writes no image slot: its exports are files of its own.
// In live mode every new frame gets a verdict, and the readout gives the share that failed.
class InspectionTool : public QObject {
public:
    // area: the processing rectangle, or null while there is none (the whole image).
    InspectionTool(QWidget& window, QelDisplayEx& display, ViewSlots& views, std::function<const QelRect*()> area,
                   const LiveMode& live);

    // After every handling. Never fails.
    void refresh();
    // The settings as the tool window sets them; open: the tool window opens as its menu entry
    // opens it.
    void setSettings(const InspectionSettings& settings, bool open);
    const InspectionSettings& settings() const { return m_settings; }
    bool isOpen() const { return m_form && m_form->isVisible(); }

private:
    // What the last inspection was made of; another state inspects again.
    struct Inputs {
        qint64 master = 0;
        qint64 processing = 0;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        InspectionSettings settings;
        bool operator==(const Inputs&) const = default;
    };

    bool active() const;
    void inspect();
    void showOnDisplay();
    void showInWindow();
    QString readout(const std::optional<QPoint>& pixel) const;
    // The offset of the view on display from the master's pixels: the shift compared at on the
    // processing view, none on the master view; null on the result view.
    std::optional<QPoint> offsetOnDisplay() const;
    QString sourceOf(int index) const;

    void actInspection_Triggered();
    void window_SettingsChanged();
    void window_BlobChosen(int index);
    void window_ExportTable();
    void window_SaveDefects();
    void save(const QString& title, const QString& filter, const QString& suffix, const QString& failure,
              const std::function<void(const QString& path)>& write);

    QWidget& m_window;
    QelDisplayEx& m_display;
    ViewSlots& m_views;
    std::function<const QelRect*()> m_area;
    const LiveMode& m_live;

    QAction* actInspection = nullptr;
    QAction* actDefects = nullptr;
    QPointer<frmInspection> m_form;

    QelInspection m_inspection;
    InspectionReport m_report;
    QelFileAccess m_files;
    InspectionSettings m_settings;
    std::optional<Inputs> m_inspected;
    bool m_hasResult = false;
    QString m_problem;
    // The file the last export wrote, until the next inspection.
    QString m_saved;

    bool m_wasLive = false;
    std::uint64_t m_liveFrames = 0;
    std::uint64_t m_liveFailed = 0;
};
