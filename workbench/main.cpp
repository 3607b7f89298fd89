#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title of message boxes that have none of their own.
    QApplication::setApplicationName(QStringLiteral("Binary Logic Workbench"));

    frmMain window;
    window.Form_Load();
    return app.exec();
}
