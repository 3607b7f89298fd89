#include "Message.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStyle>

void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title,
                 const QString& details)
{
    QMessageBox box(icon, title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text, QMessageBox::Ok,
                    parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    // A window manager writes the title beside its icon and buttons; the box is made wide enough
    // for all of them, so that a short text does not leave the title cut ("Readin...failure").
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleRoom(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    box.exec();
}

int titleRoom(const QWidget& window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // The decorations: the window's icon and three buttons, each about a title bar square.
    const int decorations = 4 * window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + decorations;
}

QString failureText(const std::error_code& code)
{
    return QString::number(code.value()) + QStringLiteral(" : ") + QString::fromLocal8Bit(code.message().c_str());
}
