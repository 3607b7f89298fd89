#include "frmFileLoad.h"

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
#include <QPushButton>
#include <QScopeGuard>

frmFileLoad::~frmFileLoad() = default;

void frmFileLoad::ShowModal(QWidget* parent)
{
    strFilePath.clear();
    QDialog form(parent);
    FormBuilder build(form, QStringLiteral("Load file"), 7020, 3495, FormBuilder::Border::Sizable);

    build.place(new QLabel(QStringLiteral("Drive"), &form), "Label2", QStringLiteral("Drive"),
                120, 120, 735, 255);
    drvFile = build.place(new DriveListBox(&form), "drvFile", QStringLiteral("Drive"), 120, 360,
                          3375, 315);
    build.place(new QLabel(QStringLiteral("Folder"), &form), "Label3", QStringLiteral("Folder"),
                120, 840, 735, 195);
    dirFile = build.place(new FolderListBox(&form), "dirFile", QStringLiteral("Folders"), 120,
                          1080, 3375, 1890);
    build.place(new QLabel(QStringLiteral("File"), &form), "Label1", QStringLiteral("File"),
                3600, 840, 735, 255);
    filFile = build.place(new FileListBox(&form), "filFile", QStringLiteral("Files"), 3600, 1080,
                          3375, 1845);
    auto* cmdOK = build.place(new QPushButton(QStringLiteral("OK"), &form), "cmdOK",
                              QStringLiteral("OK"), 3960, 3060, 1455, 375);
    auto* cmdCancel = build.place(new QPushButton(QStringLiteral("Cancel"), &form), "cmdCancel",
                                  QStringLiteral("Cancel"), 5520, 3060, 1455, 375);
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    FormBuilder::setTabOrder({drvFile, dirFile, filFile, cmdOK, cmdCancel});

    QObject::connect(drvFile, &DriveListBox::driveChanged, &form, [this] { drvFile_Change(); });
    QObject::connect(dirFile, &FolderListBox::folderChanged, &form, [this] { dirFile_Change(); });
    QObject::connect(cmdOK, &QPushButton::clicked, &form, [this] { cmdOK_Click(); });
    QObject::connect(cmdCancel, &QPushButton::clicked, &form, [this] { cmdCancel_Click(); });

    m_form = &form;
    const auto forget = qScopeGuard([this] {
        m_form = nullptr;
        drvFile = nullptr;
        dirFile = nullptr;
        filFile = nullptr;
    });
    Form_Load();
    form.exec();
}

void frmFileLoad::Form_Load()
{
    BrowseSteps::startIn(*drvFile, *dirFile, *filFile, strPattern,
                         QCoreApplication::applicationDirPath());
}

void frmFileLoad::drvFile_Change()
{
    BrowseSteps::openChosenDrive(*drvFile, *dirFile, QMessageBox::NoIcon, QString());
}

void frmFileLoad::dirFile_Change()
{
    filFile->setFolder(dirFile->folder());
}

void frmFileLoad::cmdOK_Click()
{
    if (filFile->selectedIndex() < 0) {
        showMessage(m_form, QStringLiteral("The file is not chosen."), QMessageBox::Warning,
                    QStringLiteral("Error"));
        return;
    }
    strFilePath = composePath(filFile->folder(), filFile->fileName());
    m_form->accept();
}

void frmFileLoad::cmdCancel_Click()
{
    strFilePath.clear();
    m_form->reject();
}
