#include "Message.h"

#include <QGuiApplication>

void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title,
                 const QString& details)
{
    QMessageBox box(icon, title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text, QMessageBox::Ok,
                    parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

QString failureText(const std::error_code& code)
{
    return QString::number(code.value()) + QStringLiteral(" : ") + QString::fromLocal8Bit(code.message().c_str());
}
