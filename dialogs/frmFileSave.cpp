#include "frmFileSave.h"

#include "Paths.h"
#include "DriveListBox.h"
#include "FileDialogWindow.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "Message.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

frmFileSave::~frmFileSave() = default;

void frmFileSave::ShowModal(QWidget* parent)
{
    // Only OK sets a path, and only for the use in which it was pressed.
    strFilePath.clear();
    FileDialogWindow form(parent, QStringLiteral("Save file"), {3510, 3840, 5400});
    form.builder().place(new QLabel(QStringLiteral("Save file"), &form), "Label1", QStringLiteral("Save file"), 3600,
                         120, 1335, 255);
    txtFilename =
        form.builder().place(new QLineEdit(&form), "txtFilename", QStringLiteral("File name"), 3600, 360, 3375, 330);
    FormBuilder::setTabOrder({form.cmdCancel, form.cmdOK, form.filFile, form.dirFile, form.drvFile, txtFilename});
    QObject::connect(form.filFile, &FileListBox::fileClicked, &form, [this] { filFile_Click(); });
    QObject::connect(form.cmdOK, &QPushButton::clicked, &form, [this] { cmdOK_Click(); });

    m_form = &form;
    const auto forget = qScopeGuard([this] {
        m_form = nullptr;
        txtFilename = nullptr;
    });
    form.Form_Load(strPattern);
    form.exec();
}

void frmFileSave::filFile_Click()
{
    txtFilename->setText(m_form->filFile->fileName());
}

void frmFileSave::cmdOK_Click()
{
    if (txtFilename->text().isEmpty()) {
        showMessage(m_form, QStringLiteral("Please input a file name."), QMessageBox::Warning, QStringLiteral("Error"));
        return;
    }
    QString path = composePath(m_form->dirFile->folder(), txtFilename->text());
    // Only a dot in the file name counts as an extension of its own: folders such as
    // "~/.local" or "v1.2" have dots that say nothing about the name.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')) && !strDefaultExtension.isEmpty())
        path += QLatin1Char('.') + strDefaultExtension;
    strFilePath = path;
    m_form->accept();
}
