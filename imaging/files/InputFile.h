#pragma once

#include <QByteArray>
#include <QString>

#include <sys/uio.h>

// An image file open for reading: a regular file, its size, and positioned reads that fail
// with the component's error. Anything else at the path (a folder, a named pipe, a device,
// a socket) is refused before it is opened, and again after, so that nothing can block
// on it or be read from it.
class InputFile {
public:
    // Throws QelError: FileNotFound, FileRead for what is not a regular file or cannot be
    // opened.
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }

    // Up to count bytes from offset: fewer only where the file ends. Throws FileRead.
    QByteArray readAt(qint64 offset, qint64 count) const;
    // Fills the pieces in order from offset (IOV_MAX or more of them); returns the bytes read,
    // fewer than the pieces hold only where the file ends. The pieces are used up on the way.
    // Throws FileRead.
    qint64 readInto(iovec* pieces, qsizetype count, qint64 offset) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};
