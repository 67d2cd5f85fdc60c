/*
 * Forwards writes to a target that must outlive them, copying the leading bytes.
 */
#include "services/net/head_keeping_sink.h"

HeadKeepingSink::HeadKeepingSink(QIODevice* target, qsizetype headBytes)
    : m_target(target), m_headBytes(headBytes) {
    open(QIODevice::WriteOnly);
}

qint64 HeadKeepingSink::readData(char*, qint64) {
    return -1;
}

qint64 HeadKeepingSink::writeData(const char* data, qint64 size) {
    // With a limit of 8, writes of 5 and 6 bytes add 5, then 3.
    if (m_head.size() < m_headBytes)
        m_head.append(data, qMin<qint64>(size, m_headBytes - m_head.size()));
    return m_target->write(data, size);
}
