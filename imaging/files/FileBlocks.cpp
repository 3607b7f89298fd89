#include "files/FileBlocks.h"

#include "files/InputFile.h"

bool FileBlocks::have(qint64 n)
{
    if (m_at + n <= m_blockStart + m_block.size())
        return true;
    if (m_at + n > m_end)
        return false;
    m_block = m_file.readAt(m_at, qMax(n, qMin(BlockBytes, m_end - m_at)));
    m_blockStart = m_at;
    if (m_block.size() < n) {
        // The file ends here, or got shorter while it was read.
        m_end = m_at + m_block.size();
        return false;
    }
    return true;
}
