/*
 * Serves qpdf's reads from a logical position kept apart from the file's own offset. Seeking
 * changes only that position; when it falls outside the buffered window, fill() loads a new window
 * starting there, from which small reads and the end-of-line search take their bytes. readAt()
 * sets the file offset before reading, so a large direct read leaves the window intact. The size
 * is taken once, at opening, and failures leave through fail() as QPDFExc.
 */
#include "pdf_file_input.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cstring>

PdfFileInput::PdfFileInput(const QString& path)
    : m_file(path), m_name(QFile::encodeName(path).toStdString()) { // PdfSource::inputName
    // Unbuffered, so that QFile keeps no second buffer beneath m_buffer.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail("open");
    m_size = m_file.size();
    m_buffer.resize(size_t(bufferSize));
}

void PdfFileInput::fail(const std::string& what) const {
    throw QPDFExc(qpdf_e_system, m_name, "", m_position, what + " failed");
}

qint64 PdfFileInput::readAt(qint64 offset, char* data, qint64 length) {
    if (offset >= m_size || length <= 0)
        return 0;
    if (!m_file.seek(offset))
        fail("seek");
    qint64 done = 0;
    // One read may return less than asked, so a short result means the end of the file.
    while (done < length) {
        const qint64 got = m_file.read(data + done, length - done);
        if (got < 0)
            fail("read");
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool PdfFileInput::fill() {
    if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferLength)
        return true;
    m_bufferStart = m_position;
    m_bufferLength = readAt(m_position, m_buffer.data(), bufferSize);
    return m_bufferLength > 0;
}

void PdfFileInput::seek(qpdf_offset_t offset, int whence) {
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = m_position;
    else if (whence == SEEK_END)
        base = m_size;
    // A hostile offset (a stream's /Length of 2^63 - 1, say) must not overflow the sum.
    qint64 position = 0;
    // A position past the end is accepted: in a file of 1000 bytes, SEEK_END with -10 gives 990,
    // and 1200 from the start is kept until a read finds nothing there.
    if (__builtin_add_overflow(base, qint64(offset), &position) || position < 0)
        fail("seek");
    m_position = position;
}

size_t PdfFileInput::read(char* buffer, size_t length) {
    last_offset = m_position;
    size_t done = 0;
    while (done < length) {
        const qint64 wanted = qint64(length - done);
        const bool buffered = m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferLength;
        // Tested again on each pass: a request for 40000 bytes with 1000 left in the window copies
        // those, then reads 39000 directly.
        if (!buffered && wanted >= bufferSize) {
            // Stream data: straight into the caller's memory.
            const qint64 got = readAt(m_position, buffer + done, wanted);
            if (got == 0)
                break;
            m_position += got;
            done += size_t(got);
            continue;
        }
        if (!fill())
            break;
        const qint64 offset = m_position - m_bufferStart;
        const qint64 count = std::min(wanted, m_bufferLength - offset);
        std::memcpy(buffer + done, m_buffer.data() + offset, size_t(count));
        m_position += count;
        done += size_t(count);
    }
    if (done == 0 && length > 0) {
        // At (or past) the end: the position is the end, as after a seek there.
        m_position = m_size;
        last_offset = m_position;
    }
    return done;
}

qpdf_offset_t PdfFileInput::findAndSkipNextEOL() {
    // The offset of the next end of line; the position moves past it and any further end-of-line
    // characters. At the end of the file without one: the end.
    qpdf_offset_t found = -1;
    while (fill()) {
        const char* start = m_buffer.data() + (m_position - m_bufferStart);
        const qint64 available = m_bufferStart + m_bufferLength - m_position;
        const char* end = start + available;
        const char* eol = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        // Kept across refills: with '\r' as the window's last byte and '\n' first in the next, the
        // offset of '\r' is returned and both are skipped.
        if (found < 0) {
            if (eol == end) {
                m_position += available;
                continue;
            }
            found = m_position + (eol - start);
            start = eol;
        }
        const char* past = std::find_if(start, end, [](char c) { return c != '\r' && c != '\n'; });
        // Counted from the position, not from `start`, which may have moved to the end of line.
        m_position += past - (m_buffer.data() + (m_position - m_bufferStart));
        if (past != end)
            return found;
    }
    m_position = std::min(m_position, m_size);
    return found < 0 ? m_size : found;
}
