#pragma once

#include <QByteArray>
#include <QIODevice>

// A sink of the transport that passes every byte on to `target` and keeps the first `headBytes` of
// them, so that a body written to a file can be told apart (a PDF from an error page) before the file
// is kept.
class HeadKeepingSink : public QIODevice {
public:
    HeadKeepingSink(QIODevice* target, qsizetype headBytes);

    const QByteArray& head() const { return m_head; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QIODevice* m_target;
    qsizetype m_headBytes;
    QByteArray m_head;
};
