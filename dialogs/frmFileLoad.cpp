/*
 * Runs the modal file chooser on the stack of ShowModal and leaves the outcome in strFilePath. The
 * OK handler reaches the window through m_form, which is set only while that call runs. Pressing
 * OK with no file selected shows a warning and keeps the window open.
 */
#include "frmFileLoad.h"

#include "Paths.h"
#include "DriveListBox.h"
#include "FileDialogWindow.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "Message.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

frmFileLoad::~frmFileLoad() = default;

void frmFileLoad::ShowModal(QWidget* parent)
{
    // Only OK sets a path, and only for the use in which it was pressed.
    strFilePath.clear();
    FileDialogWindow form(parent, QStringLiteral("Load file"), {3495, 3960, 5520});
    form.builder().place(new QLabel(QStringLiteral("File"), &form), "Label1", QStringLiteral("File"), 3600, 840, 735,
                         255);
    FormBuilder::setTabOrder({form.drvFile, form.dirFile, form.filFile, form.cmdOK, form.cmdCancel});
    QObject::connect(form.cmdOK, &QPushButton::clicked, &form, [this] { cmdOK_Click(); });

    m_form = &form;
    // Declared after form, so it clears m_form before the form is destroyed, also when an
    // exception leaves exec.
    const auto forget = qScopeGuard([this] { m_form = nullptr; });
    form.Form_Load(strPattern);
    form.exec();
}

void frmFileLoad::cmdOK_Click()
{
    const FileListBox& filFile = *m_form->filFile;
    if (filFile.selectedIndex() < 0) {
        showMessage(m_form, QStringLiteral("The file is not chosen."), QMessageBox::Warning, QStringLiteral("Error"));
        return;
    }
    strFilePath = composePath(filFile.folder(), filFile.fileName());
    m_form->accept();
}
