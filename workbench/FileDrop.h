#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// Files dropped on a widget: one file whose name is of a kind the component loads is handed on
// to be loaded as if it had been chosen in the load dialog; anything else is refused, and the
// cursor says so while it is dragged.
class FileDrop : public QObject {
public:
    // accepting says whether a load could run now (where "Load Image" could be clicked); load
    // is handed the path of a dropped file in the form the load dialog hands out.
    FileDrop(QWidget& target, std::function<bool()> accepting, std::function<void(const QString&)> load);

    // The one file that a drop of mime would load, or an empty text when the drop is refused.
    QString droppableFile(const QMimeData* mime) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_accepting;
    std::function<void(const QString&)> m_load;
};
