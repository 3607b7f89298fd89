#pragma once

#include <QByteArray>
#include <QtGlobal>

class InputFile;

// Positioned reads of a file for a library that asks for it piece by piece (a chunk's header,
// a strip of a few kilobytes): where a read goes on from the one before, small ones are served
// from a block read ahead, so that such a stream costs a system call a block, not a piece.
// Other reads, and large ones, go straight into place: a file whose pieces lie scattered reads
// no more than they hold.
class ReadAhead {
public:
    static constexpr qint64 BlockBytes = qint64(256) << 10;

    // The file must stay open while this is used.
    explicit ReadAhead(const InputFile& file) : m_file(file) {}

    // Up to length bytes from offset into dst; fewer only where the file ends. Throws QelError
    // FileRead.
    qint64 read(qint64 offset, void* dst, qint64 length);

private:
    const InputFile& m_file;
    QByteArray m_block;  // the bytes from m_blockStart on
    qint64 m_blockStart = 0;
    qint64 m_next = 0;  // where the last read ended
};
