/*
 * Builds the new content beside the target and swaps it in with a rename. The constructor opens
 * the new file, write() may be called repeatedly to append, and commit() makes it durable and
 * visible. The descriptor and the temporary name record what still has to be undone: discard()
 * releases whatever of the two is set, and both fail() and the destructor rely on it.
 */
#include "files/FileReplacement.h"

#include "files/IoVectors.h"
#include "image/QelError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a path names once every symbolic link on it is followed, also when the last one
// points at nothing yet: saving through a link writes where it points.
QString resolved(const QString& path)
{
    QFileInfo info(path);
    // The limit ends the walk where links point at each other in a circle.
    for (int links = 0; info.isSymLink() && links < 40; ++links)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

QByteArray randomLetters()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out(6, '\0');
    // The array's size counts its closing zero, hence the - 1; bounded() leaves out its upper
    // limit, so the index runs from 0 to 61.
    for (char& c : out)
        c = Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)];
    return out;
}

}  // namespace

FileReplacement::FileReplacement(const QString& path, qint64 size) : m_size(size)
{
    const QString target = resolved(path);
    m_target = QFile::encodeName(target);
    m_folder = QFile::encodeName(QFileInfo(target).absolutePath());

    struct stat existing {};
    const bool exists = ::stat(m_target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // A rename asks for write permission on the folder, not on the file it replaces, so a
    // write-protected file has to be refused here.
    if (exists && ::access(m_target.constData(), W_OK) != 0) {
        const int error = errno;
        throw QelError(QelError::FileWrite,
                       QStringLiteral("The file is write-protected (%1).").arg(QelError::systemText(error)));
    }

    // Unnamed until it is complete, so that a process killed while writing leaves nothing.
    m_fd = ::open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // These errors mean that the file system or the kernel has no unnamed files. The file is then
    // created under a private name, with O_EXCL so that no existing file is opened.
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
        claimName([&](const QByteArray& name) {
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return m_fd >= 0;
        });
    if (m_fd < 0) {
        const int error = errno;
        throw QelError(QelError::FileWrite, QStringLiteral("No new file could be created in the folder %1 (%2).")
                                                .arg(QFile::decodeName(m_folder), QelError::systemText(error)));
    }
    // The mode given to open() is cut by the umask, so the old permissions are set afterwards. A
    // constructor that throws gets no destructor call; fail() therefore discards the file itself.
    if (exists && ::fchmod(m_fd, existing.st_mode & 07777) != 0)
        fail(QStringLiteral("The permissions of the file that was there could not be kept"), errno);
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::write(const iovec* pieces, qsizetype count)
{
    // A copy, since advance() changes the pieces and the caller's are const. It also keeps a call
    // within IOV_MAX, beyond which writev refuses.
    std::array<iovec, IOV_MAX> batch{};
    while (count > 0) {
        const auto n = static_cast<int>(std::min<qsizetype>(count, IOV_MAX));
        std::copy_n(pieces, n, batch.begin());
        iovec* next = batch.data();
        iovec* const end = batch.data() + n;
        while (next != end) {
            const ssize_t done = ::writev(m_fd, next, static_cast<int>(end - next));
            if (done < 0 && errno == EINTR)
                continue;
            // A return of 0 sets no errno and would keep the loop turning, so it is reported as a
            // full disc.
            if (done <= 0) {
                const int error = done < 0 ? errno : ENOSPC;
                fail(
                    QStringLiteral("The file could not be written after %1 of its %2 bytes").arg(m_written).arg(m_size),
                    error);
            }
            m_written += done;
            // After 64 bytes of pieces of 62 and 4, the second is next with 2 bytes left.
            next = IoVectors::advance(next, end, static_cast<size_t>(done));
        }
        pieces += n;
        count -= n;
    }
}

void FileReplacement::commit()
{
    // Before the rename, or a power cut could leave the new name on content that never reached the
    // disc.
    if (::fsync(m_fd) != 0)
        fail(QStringLiteral("The file could not be written to the disc"), errno);
    // No name yet means an unnamed file. It is linked through its /proc entry, with
    // AT_SYMLINK_FOLLOW to link the file and not the entry. Linking cannot replace an existing
    // name, which is why a rename follows.
    if (m_temporary.isEmpty()) {
        const QByteArray unnamed = "/proc/self/fd/" + QByteArray::number(m_fd);
        claimName([&](const QByteArray& name) {
            return ::linkat(AT_FDCWD, unnamed.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
        });
        if (m_temporary.isEmpty())
            fail(QStringLiteral("The new file could not be given a name in its folder"), errno);
    }
    // Given up before the close, so that a failure does not make discard() close the same number
    // again.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail(QStringLiteral("The file could not be written to the disc"), errno);
    // Opened before the rename, while a failure can still leave the old file in place.
    const int folder = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        fail(QStringLiteral("The folder %1 could not be opened").arg(QFile::decodeName(m_folder)), error);
    }
    if (::rename(m_temporary.constData(), m_target.constData()) != 0) {
        const int error = errno;
        ::close(folder);
        fail(QStringLiteral("The new file could not take the place of the old one"), error);
    }
    // The name is gone from the folder now, and discard() must not try to remove it.
    m_temporary.clear();
    // Some file systems cannot sync a folder (EINVAL); the rename is then as safe as it gets.
    const int synced = ::fsync(folder) == 0 ? 0 : errno;
    ::close(folder);
    // Thrown directly: fail() would say that the old file is kept, but it has been replaced.
    if (synced != 0 && synced != EINVAL)
        throw QelError(QelError::FileWrite,
                       QStringLiteral("The file was written, but its folder %1 could not be synced to the disc (%2).")
                           .arg(QFile::decodeName(m_folder), QelError::systemText(synced)));
}

template <typename Create> void FileReplacement::claimName(Create create)
{
    // The file's own name, shortened where the folder's limit on the length of a name leaves
    // no room for the seven bytes added, and cut at the start of a character.
    const long nameMax = ::pathconf(m_folder.constData(), _PC_NAME_MAX);
    const qsizetype stemStart = m_target.lastIndexOf('/') + 1;
    // With a limit of 255 the name is cut to 248 bytes, and the dot and six letters fill the rest.
    // NAME_MAX stands in where pathconf gives no usable limit.
    qsizetype stemEnd = qMin(m_target.size(), stemStart + (nameMax > 7 ? nameMax : NAME_MAX) - 7);
    // Bytes of the form 10xxxxxx continue a UTF-8 character: a cut between C3 and A9 moves back to
    // before C3.
    while (stemEnd > stemStart && stemEnd < m_target.size() && (static_cast<uchar>(m_target[stemEnd]) & 0xC0) == 0x80)
        --stemEnd;
    const QByteArray stem = m_target.first(stemEnd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = stem + '.' + randomLetters();
        if (create(name)) {
            m_temporary = name;
            return;
        }
        // Only a name already taken is worth another try. Otherwise the temporary name stays empty
        // and errno is left for the caller.
        if (errno != EEXIST)
            return;
    }
}

void FileReplacement::fail(const QString& what, int error)
{
    discard();
    throw QelError(QelError::FileWrite,
                   QStringLiteral("%1 (%2); the file that was there is kept.").arg(what, QelError::systemText(error)));
}

// Can be called again without harm, as after fail() in a later destructor: each member is emptied
// as it is released.
void FileReplacement::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.isEmpty())
        ::unlink(std::exchange(m_temporary, QByteArray()).constData());
}
