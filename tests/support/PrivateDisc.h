#pragma once

#include <QByteArray>
#include <QString>

// A small tmpfs over a folder, in a mount namespace that only the calling thread enters, so
// that a full or a read-only disc is real (root writes past file permissions, not past these)
// and nothing outside the test sees it. Needs root; the thread returns to its own namespace
// at the end and the disc is gone with it.
class PrivateDisc {
public:
    static constexpr qint64 Block = 4096;

    // Why no disc can be made here, or empty when one can.
    static QString unavailable();

    PrivateDisc(const QString& folder, qint64 bytes);
    ~PrivateDisc();
    PrivateDisc(const PrivateDisc&) = delete;
    PrivateDisc& operator=(const PrivateDisc&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& error() const { return m_error; }

    qint64 freeBytes() const;
    // Fills the disc with a file of its own, "filler", until exactly `free` bytes (whole
    // blocks) are left.
    bool leaveFree(qint64 free);
    bool makeReadOnly();

private:
    QByteArray m_folder;
    int m_original = -1;
    bool m_entered = false;
    bool m_mounted = false;
    QString m_error;
};
