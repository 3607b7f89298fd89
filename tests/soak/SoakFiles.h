#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

// The files that the file dialogs are answered with, in a folder of their own: grey and binary
// images of awkward sizes and both row orders, colour ones, compressed ones, broken and empty
// files, a header that claims a huge image, a folder where a file is expected, and a file that
// vanishes between its choice and its load.
class SoakFiles {
public:
    static const QString Vanishing;    // the file that a load removes before pressing OK
    static const QString Folder;       // a folder with a file name, to load from and save onto
    static const QString CameraSized;  // a grey image of the test camera's size

    SoakFiles();

    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }

    // Writes every file again: saves overwrite some of them, and a load removes one.
    void restore();
    void removeVanishing();

    // Names to choose in the load dialog, all present after restore().
    QStringList loadNames() const;
    // Names to type into the save dialog: new ones, existing inputs, a folder, a missing
    // folder, very long and non-ASCII ones, and the empty name.
    static QStringList saveNames();

private:
    QTemporaryDir m_dir;
    std::map<QString, QByteArray> m_files;
};
