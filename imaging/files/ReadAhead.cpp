/*
 * Serves a read from the held block as far as that reaches, fetches the remainder straight into
 * the caller's buffer, and notes where it ended so that the next call can be recognised as a
 * continuation.
 */
#include "files/ReadAhead.h"

#include "files/InputFile.h"

#include <algorithm>
#include <cstring>

#include <sys/uio.h>

qint64 ReadAhead::read(qint64 offset, void* dst, qint64 length)
{
    const bool cached = offset >= m_blockStart && offset + length <= m_blockStart + m_block.size();
    if (!cached && offset == m_next && length < BlockBytes) {
        m_block = m_file.readAt(offset, BlockBytes);
        m_blockStart = offset;
    }
    qint64 done = 0;
    if (offset >= m_blockStart && offset < m_blockStart + m_block.size()) {
        done = std::min(length, m_blockStart + m_block.size() - offset);
        std::memcpy(dst, m_block.constData() + (offset - m_blockStart), size_t(done));
    }
    // A scattered read of 8 bytes, 4 before the block's end, fetches its other 4 here.
    if (done < length) {
        iovec piece{static_cast<char*>(dst) + done, size_t(length - done)};
        done += m_file.readInto(&piece, 1, offset + done);
    }
    m_next = offset + done;
    return done;
}
