/*
 * Opens a regular file and reads from it at given offsets. The constructor either ends with an
 * open descriptor and the size, or throws. Both kinds of read end in readInto(), which repeats
 * preadv until the pieces are full or the file ends. The descriptor's own position is not used, so
 * the order of reads does not matter.
 */
#include "files/InputFile.h"

#include "files/IoVectors.h"
#include "image/QelError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expects a mode that is not a regular file's, and puts its kind into words.
[[noreturn]] void refuseKind(mode_t mode)
{
    if (S_ISDIR(mode))
        throw QelError(QelError::FileRead, QStringLiteral("This is a folder, not a file."));
    const QString kind = S_ISFIFO(mode)   ? QStringLiteral("a named pipe (FIFO)")
                         : S_ISCHR(mode)  ? QStringLiteral("a character device")
                         : S_ISBLK(mode)  ? QStringLiteral("a block device")
                         : S_ISSOCK(mode) ? QStringLiteral("a socket")
                                          : QStringLiteral("of a kind that is not read");
    throw QelError(QelError::FileRead, QStringLiteral("This is not a regular file: it is %1.").arg(kind));
}

}  // namespace

InputFile::InputFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a named pipe waits for a writer, and opening a
    // device may already do something to it.
    struct stat info {};
    // A failing stat is not reported here: the open below meets the trouble itself and gives the
    // reason.
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        refuseKind(info.st_mode);
    // Not blocking, for what took the file's place in between; regular files ignore it.
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        // Kept at once, because building the message may change errno.
        const int error = errno;
        throw QelError(error == ENOENT ? QelError::FileNotFound : QelError::FileRead,
                       error == ENOENT
                           ? QStringLiteral("There is no such file.")
                           : QStringLiteral("The file could not be opened (%1).").arg(QelError::systemText(error)));
    }
    // Asks about the descriptor, not the path, so the answer is for the very file that was opened.
    if (::fstat(m_fd, &info) != 0) {
        // Saved before the close, which may overwrite it. The close is needed here because the
        // destructor does not run when the constructor throws.
        const int error = errno;
        ::close(m_fd);
        throw QelError(QelError::FileRead,
                       QStringLiteral("The file could not be read (%1).").arg(QelError::systemText(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(m_fd);
        refuseKind(info.st_mode);
    }
    // The size at opening; the file may still grow or shrink, so readers go by the count a read
    // returns.
    m_size = info.st_size;
}

InputFile::~InputFile()
{
    ::close(m_fd);
}

QByteArray InputFile::readAt(qint64 offset, qint64 count) const
{
    // The whole count is allocated first, without filling it, and then cut to what was read: 100
    // bytes asked for 30 before the end give 30.
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    iovec piece{bytes.data(), static_cast<size_t>(count)};
    bytes.truncate(static_cast<qsizetype>(readInto(&piece, 1, offset)));
    return bytes;
}

qint64 InputFile::readInto(iovec* pieces, qsizetype count, qint64 offset) const
{
    const qint64 start = offset;
    iovec* const end = pieces + count;
    while (pieces != end) {
        // One preadv takes at most IOV_MAX pieces; longer lists need several rounds.
        const auto n = static_cast<int>(std::min<qsizetype>(end - pieces, IOV_MAX));
        const ssize_t done = ::preadv(m_fd, pieces, n, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            const int error = errno;
            throw QelError(QelError::FileRead, QStringLiteral("The file could not be read at byte %1 (%2).")
                                                   .arg(offset)
                                                   .arg(QelError::systemText(error)));
        }
        // The file ends here: not an error, but a short count for the caller to judge.
        if (done == 0)
            break;
        // preadv does not move on by itself, so offset and pieces advance together by the same
        // number of bytes.
        offset += done;
        pieces = IoVectors::advance(pieces, end, static_cast<size_t>(done));
    }
    return offset - start;
}
