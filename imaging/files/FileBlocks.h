#pragma once

#include <QByteArray>
#include <QtGlobal>

class InputFile;

// A stretch of a file read a block at a time by a decoder that goes through it byte by byte:
// memory goes with the block, not with the stretch, and nothing past what the decoder asks
// for is read.
class FileBlocks {
public:
    // Bytes read at a time (more when one request needs more).
    static constexpr qint64 BlockBytes = qint64(1) << 20;

    // The stretch [begin, end) of the file, which must stay open while this is used.
    FileBlocks(const InputFile& file, qint64 begin, qint64 end) : m_file(file), m_at(begin), m_end(end) {}

    // Whether n more bytes from the position are in the stretch; the next block is read when
    // they are not at hand. Throws QelError FileRead.
    bool have(qint64 n);
    // Byte i from the position, once have() has said it is there.
    int operator[](qint64 i) const { return static_cast<uchar>(m_block[m_at - m_blockStart + i]); }
    // The next byte without moving on, or -1 where the stretch ends.
    int peek() { return have(1) ? (*this)[0] : -1; }
    void skip(qint64 n) { m_at += n; }
    qint64 position() const { return m_at; }
    // Where the stretch ends: earlier than asked when the file ends first.
    qint64 end() const { return m_end; }

private:
    const InputFile& m_file;
    QByteArray m_block;
    qint64 m_blockStart = 0;
    qint64 m_at;
    qint64 m_end;
};
