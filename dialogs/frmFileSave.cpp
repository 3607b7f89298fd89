#include "frmFileSave.h"

#include "BrowseSteps.h"
#include "ComposePath.h"
#include "DriveListBox.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "FormBuilder.h"
#include "Message.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

frmFileSave::~frmFileSave() = default;

void frmFileSave::ShowModal(QWidget* parent)
{
    strFilePath.clear();
    QDialog form(parent);
    FormBuilder build(form, QStringLiteral("Save file"), 7020, 3510, FormBuilder::Border::Sizable);

    build.place(new QLabel(QStringLiteral("Drive"), &form), "Label2", QStringLiteral("Drive"),
                120, 120, 735, 255);
    drvFile = build.place(new DriveListBox(&form), "drvFile", QStringLiteral("Drive"), 120, 360,
                          3375, 315);
    build.place(new QLabel(QStringLiteral("Folder"), &form), "Label3", QStringLiteral("Folder"),
                120, 840, 735, 195);
    dirFile = build.place(new FolderListBox(&form), "dirFile", QStringLiteral("Folders"), 120,
                          1080, 3375, 1890);
    build.place(new QLabel(QStringLiteral("Save file"), &form), "Label1",
                QStringLiteral("Save file"), 3600, 120, 1335, 255);
    txtFilename = build.place(new QLineEdit(&form), "txtFilename", QStringLiteral("File name"),
                              3600, 360, 3375, 330);
    filFile = build.place(new FileListBox(&form), "filFile", QStringLiteral("Files"), 3600, 1080,
                          3375, 1845);
    auto* cmdOK = build.place(new QPushButton(QStringLiteral("OK"), &form), "cmdOK",
                              QStringLiteral("OK"), 3840, 3060, 1455, 375);
    auto* cmdCancel = build.place(new QPushButton(QStringLiteral("Cancel"), &form), "cmdCancel",
                                  QStringLiteral("Cancel"), 5400, 3060, 1455, 375);
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    FormBuilder::setTabOrder({cmdCancel, cmdOK, filFile, dirFile, drvFile, txtFilename});

    QObject::connect(drvFile, &DriveListBox::driveChanged, &form, [this] { drvFile_Change(); });
    QObject::connect(dirFile, &FolderListBox::folderChanged, &form, [this] { dirFile_Change(); });
    QObject::connect(filFile, &FileListBox::fileClicked, &form, [this] { filFile_Click(); });
    QObject::connect(cmdOK, &QPushButton::clicked, &form, [this] { cmdOK_Click(); });
    QObject::connect(cmdCancel, &QPushButton::clicked, &form, [this] { cmdCancel_Click(); });

    m_form = &form;
    const auto forget = qScopeGuard([this] {
        m_form = nullptr;
        drvFile = nullptr;
        dirFile = nullptr;
        filFile = nullptr;
        txtFilename = nullptr;
    });
    Form_Load();
    form.exec();
}

void frmFileSave::Form_Load()
{
    BrowseSteps::startIn(*drvFile, *dirFile, *filFile, strPattern,
                         QCoreApplication::applicationDirPath());
}

void frmFileSave::drvFile_Change()
{
    BrowseSteps::openChosenDrive(*drvFile, *dirFile, QMessageBox::NoIcon, QString());
}

void frmFileSave::dirFile_Change()
{
    filFile->setFolder(dirFile->folder());
}

void frmFileSave::filFile_Click()
{
    txtFilename->setText(filFile->fileName());
}

void frmFileSave::cmdOK_Click()
{
    if (txtFilename->text().isEmpty()) {
        showMessage(m_form, QStringLiteral("Please input a file name."), QMessageBox::Warning,
                    QStringLiteral("Error"));
        return;
    }
    QString path = composePath(dirFile->folder(), txtFilename->text());
    // A dot anywhere, in the folder part too, counts as an extension of its own.
    if (!path.contains(QLatin1Char('.')) && !strDefaultExtension.isEmpty())
        path += QLatin1Char('.') + strDefaultExtension;
    strFilePath = path;
    m_form->accept();
}

void frmFileSave::cmdCancel_Click()
{
    strFilePath.clear();
    m_form->reject();
}
