/*
 * Moves the calling thread into a mount namespace of its own and mounts a tmpfs of limited size
 * over the folder there. The constructor keeps a handle on the old namespace, enters the new one
 * and mounts, and records how far it came; the destructor undoes just the steps that were reached,
 * in reverse. A namespace belongs to a thread, so the object must be destroyed on the thread that
 * made it.
 */
#include "PrivateDisc.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

QString PrivateDisc::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("a disc of its own needs root (a tmpfs in a private mount namespace); CI runs as root");
    return {};
}

PrivateDisc::PrivateDisc(const QString& folder, qint64 bytes) : m_folder(QFile::encodeName(folder))
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    m_original = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    m_entered = m_original >= 0 && ::unshare(CLONE_NEWNS) == 0;
    // Private first: a mount in a copy of shared mounts would reach the machine's own.
    m_mounted = m_entered && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                && ::mount("qel-test", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    // The && chain stops at the first call that fails, so errno is still that call's.
    if (!m_mounted)
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

PrivateDisc::~PrivateDisc()
{
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
    if (m_entered)
        ::setns(m_original, CLONE_NEWNS);
    if (m_original >= 0)
        ::close(m_original);
}

qint64 PrivateDisc::freeBytes() const
{
    struct statvfs s {};
    return ::statvfs(m_folder.constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
}

bool PrivateDisc::leaveFree(qint64 free)
{
    QFile filler(QFile::decodeName(m_folder) + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(Block, 'f');
    // With 65536 bytes free and 8192 to leave, this writes 14 blocks. The flush after each one
    // makes a full disc show up here, not at the close.
    for (qint64 left = freeBytes() - free; left > 0; left -= Block)
        if (filler.write(chunk) != Block || !filler.flush())
            return false;
    filler.close();
    // Fails for a request that is not whole blocks: 5000 can't be met exactly.
    return freeBytes() == free;
}

bool PrivateDisc::makeReadOnly()
{
    return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
