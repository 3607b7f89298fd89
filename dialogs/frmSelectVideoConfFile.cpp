/*
 * Lets the user pick a video configuration file or state that no camera is needed, and keeps the
 * answer in strVideoConfFilePath. ShowModal builds the window on its stack and connects the
 * signals before Form_Load picks a starting folder, so any change signalled there already reaches
 * the handlers. A change of drive is passed on to the folder list, and a change of folder to the
 * file list. The handlers share the control pointers, which are valid only while ShowModal runs.
 */
#include "frmSelectVideoConfFile.h"

#include "BrowseSteps.h"
#include "Paths.h"
#include "DriveListBox.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "FormBuilder.h"
#include "Message.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

frmSelectVideoConfFile::frmSelectVideoConfFile(QString defaultFolder, QString samplesFolder)
    : m_defaultFolder(std::move(defaultFolder)), m_samplesFolder(std::move(samplesFolder))
{}

frmSelectVideoConfFile::~frmSelectVideoConfFile() = default;

QString frmSelectVideoConfFile::DefaultFolder()
{
    return QDir::toNativeSeparators(QStringLiteral(QEL_VIDEO_CONF_FOLDER));
}

// Needs the application object. As this is also a default argument of the constructor, an object
// built without arguments has to be created after QCoreApplication.
QString frmSelectVideoConfFile::InstalledSamplesFolder()
{
    return nativeAbsolutePath(QCoreApplication::applicationDirPath() + QStringLiteral("/" QEL_SAMPLES_FROM_PROGRAM));
}

// The result is not reset here: closing the window without OK leaves the value of an earlier use.
void frmSelectVideoConfFile::ShowModal(QWidget* parent)
{
    QDialog form(parent);
    FormBuilder build(form, QStringLiteral("Selection Of The Video Configuration"), 8070, 5400,
                      FormBuilder::Border::FixedSingle);

    const QString label1 = QStringLiteral("Please select the video configuration file - OKRA/TLB01/TLB02.");
    const QString label2 = QStringLiteral("(The Aval Data's capture card is not available)");
    const QString notUseCamera = QStringLiteral("Camera input is not required.(Will read directly from file)");
    build.place(new QLabel(label1, &form), "Label1", label1, 240, 120, 6015, 255);
    build.place(new QLabel(label2, &form), "Label2", label2, 240, 480, 4575, 255);
    drvConfFile = build.place(new DriveListBox(&form), "drvConfFile", QStringLiteral("Drive"), 120, 960, 3855, 315);
    dirConfFile =
        build.place(new FolderListBox(&form), "dirConfFile", QStringLiteral("Folders"), 120, 1320, 3855, 3240);
    filConfFile = build.place(new FileListBox(&form), "filConfFile", QStringLiteral("Files"), 4080, 1320, 3855, 3210);
    chkNotUseCamera =
        build.place(new QCheckBox(notUseCamera, &form), "chkNotUseCamera", notUseCamera, 240, 4800, 5055, 375);
    auto* cmdOK =
        build.place(new QPushButton(QStringLiteral("OK"), &form), "cmdOK", QStringLiteral("OK"), 5880, 4800, 2055, 375);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter pressed
    // elsewhere in the window could then trigger OK.
    cmdOK->setAutoDefault(false);
    FormBuilder::setTabOrder({drvConfFile, dirConfFile, filConfFile, cmdOK, chkNotUseCamera});
    build.centreOnScreen();

    QObject::connect(drvConfFile, &DriveListBox::driveChanged, &form, [this] { drvConfFile_Change(); });
    QObject::connect(dirConfFile, &FolderListBox::folderChanged, &form, [this] { dirConfFile_Change(); });
    QObject::connect(chkNotUseCamera, &QCheckBox::toggled, &form, [this] { chkNotUseCamera_Click(); });
    QObject::connect(cmdOK, &QPushButton::clicked, &form, [this] { cmdOK_Click(); });

    m_form = &form;
    // The controls die with form. This guard is declared later and so runs first, leaving no
    // member pointing at a destroyed widget.
    const auto forget = qScopeGuard([this] {
        m_form = nullptr;
        drvConfFile = nullptr;
        dirConfFile = nullptr;
        filConfFile = nullptr;
        chkNotUseCamera = nullptr;
    });
    Form_Load();
    form.exec();
}

void frmSelectVideoConfFile::Form_Load()
{
    for (const QString& folder : {m_defaultFolder, m_samplesFolder}) {
        if (!folder.isEmpty() && FolderListBox::canOpen(folder)) {
            // The drive goes first, so that setFolder has the last word over whatever folder
            // drvConfFile_Change opens.
            drvConfFile->setDrive(folder);
            dirConfFile->setFolder(folder);
            break;
        }
    }
    filConfFile->setPattern(QStringLiteral("*.ini"));
}

void frmSelectVideoConfFile::drvConfFile_Change()
{
    BrowseSteps::openChosenDrive(*drvConfFile, *dirConfFile, QMessageBox::Warning, QStringLiteral("Error"));
}

void frmSelectVideoConfFile::dirConfFile_Change()
{
    filConfFile->setFolder(dirConfFile->folder());
}

void frmSelectVideoConfFile::chkNotUseCamera_Click()
{
    // The lists are only disabled, not emptied, so a file may still be selected while the box is
    // ticked. That is why cmdOK_Click tests the box before it looks at the selection.
    const bool browse = !chkNotUseCamera->isChecked();
    drvConfFile->setEnabled(browse);
    dirConfFile->setEnabled(browse);
    filConfFile->setEnabled(browse);
}

void frmSelectVideoConfFile::cmdOK_Click()
{
    if (chkNotUseCamera->isChecked()) {
        strVideoConfFilePath.clear();
    } else {
        if (filConfFile->selectedIndex() < 0) {
            showMessage(m_form, QStringLiteral("The video setting file is not chosen."), QMessageBox::Warning,
                        QStringLiteral("Error"));
            return;
        }
        strVideoConfFilePath = composePath(filConfFile->folder(), filConfFile->fileName());
    }
    m_form->accept();
}
