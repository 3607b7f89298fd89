#include "Message.h"

#include <QGuiApplication>

void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title)
{
    QMessageBox box(icon, title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text, QMessageBox::Ok,
                    parent);
    box.exec();
}

QString failureText(const std::error_code& code)
{
    return QString::number(code.value()) + QStringLiteral(" : ") + QString::fromLocal8Bit(code.message().c_str());
}
