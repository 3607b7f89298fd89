#pragma once

#include <QByteArray>
#include <QString>

#include <sys/uio.h>

// Writes a file so that it is either all there or not at all, and the old one whole until
// then: the bytes go into a new, unnamed file in the same folder, are synced to the disc, and
// only then is the file given a private name, renamed over the old one and the folder synced,
// so that the new name survives a power cut as well. A replacement that is not committed (a
// failure, an exception) removes its file and leaves the old one byte for byte as it was.
// A process killed while writing leaves nothing behind; only one killed between the naming
// and the rename leaves the complete new file as `<name>.` and six letters (the name cut
// short where the folder's limit on name lengths asks). On file systems without unnamed files
// the file has that name from the start.
//
// A symbolic link at the path is followed: the file it names is replaced and the link kept.
// An existing file keeps its permissions; a new one gets those the umask allows. Every
// failure throws QelError FileWrite with the system's reason.
class FileReplacement {
public:
    // size: the bytes the new file will hold, for the failure descriptions.
    FileReplacement(const QString& path, qint64 size);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends the pieces in order.
    void write(const iovec* pieces, qsizetype count);
    // Syncs the file, renames it over the old one and syncs the folder.
    void commit();

private:
    // Calls create with free names `<target>.` and six letters until one is taken; the name
    // becomes the temporary one. On failure errno says why. Every name the folder takes for
    // the target has a private name it takes as well.
    template <typename Create> void claimName(Create create);
    // Discards the file and throws what failed with the system's reason.
    [[noreturn]] void fail(const QString& what, int error);
    void discard();

    QByteArray m_target;  // the file to replace, symbolic links resolved
    QByteArray m_folder;
    QByteArray m_temporary;  // the new file's name until the rename, empty while it has none
    qint64 m_size = 0;
    qint64 m_written = 0;
    int m_fd = -1;
};
