#pragma once

#include <QFile>
#include <QString>

#include <qpdf/InputSource.hh>

#include <string>
#include <vector>

// A PDF file read through one buffer of its own (16 KB), for qpdf. qpdf reads a file object by object,
// each a seek and a few small reads; through the C library's stream that is a system call or two
// for every one of them (lseek and read: most of the time of opening a file of thousands of
// pages). Here a seek only moves a position, reads within the buffer are copies, and a read as
// large as the buffer (stream data) goes straight into the caller's memory. Memory: the buffer.
class PdfFileInput : public InputSource {
public:
    static constexpr qint64 bufferSize = 16 * 1024;

    // Throws QPDFExc (system error) when the file cannot be opened.
    explicit PdfFileInput(const QString& path);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char* buffer, size_t length) override;
    // qpdf only ever puts back the character it has just read.
    void unreadCh(char) override {
        if (m_position > 0)
            --m_position;
    }
    // Closes the file (before an output replaces it); any read after fails.
    void close() { m_file.close(); }

private:
    // Makes the buffer hold the bytes from `m_position` on; false at the end of the file.
    bool fill();
    qint64 readAt(qint64 offset, char* data, qint64 length);
    [[noreturn]] void fail(const std::string& what) const;

    QFile m_file;
    std::string m_name;
    qint64 m_size = 0;
    qint64 m_position = 0;
    std::vector<char> m_buffer;
    qint64 m_bufferStart = 0;
    qint64 m_bufferLength = 0;
};
