// PdfFileInput, the buffered file reader behind every opened PDF, answers every call as qpdf's own
// file reader does: the same operations on both, on a file of several buffers whose lines end in
// every way, compared after each step.
#include "pdf_file_input.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <random>

class TestPdfFileInput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString save(const QByteArray& bytes) const {
        const QString path = m_dir.filePath(QStringLiteral("input.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void sameAnswersAsTheLibrarysReader() {
        // Text with lines ended by \n, \r, \r\n and runs of them, a long stretch without any end of
        // line across a buffer boundary, and binary bytes: about five buffers.
        std::mt19937 random(20240611);
        QByteArray bytes;
        const char* endings[] = {"\n", "\r", "\r\n", "\n\n\r", "\r\r\n\n"};
        while (bytes.size() < 5 * PdfFileInput::bufferSize) {
            const int kind = int(random() % 10);
            if (kind < 6) {
                bytes += QByteArray(int(random() % 80), 'a' + char(random() % 26));
                bytes += endings[random() % 5];
            } else if (kind < 9) {
                for (int i = int(random() % 300); i > 0; --i)
                    bytes += char(random() % 256);
            } else {
                bytes += QByteArray(int(PdfFileInput::bufferSize + random() % 1000), 'x');
            }
        }
        const QString path = save(bytes);
        PdfFileInput ours(path);
        FileInputSource theirs(QFile::encodeName(path).constData());

        const qint64 size = bytes.size();
        bool mayUnread = false;
        char last = 0;
        for (int step = 0; step < 20000; ++step) {
            const int op = int(random() % 6);
            const QByteArray where = "step " + QByteArray::number(step) + " op " + QByteArray::number(op);
            if (op == 0) {
                const int whence = int(random() % 3);
                const qint64 target = qint64(random() % quint64(size + 200));
                const qint64 offset = whence == SEEK_SET   ? target
                                      : whence == SEEK_CUR ? target - ours.tell()
                                                           : target - size;
                ours.seek(offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
                theirs.seek(offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
                mayUnread = false;
            } else if (op <= 2) {
                // Small reads as the parser makes them, and stream-sized ones.
                const size_t length = op == 1 ? size_t(random() % 200)
                                              : size_t(PdfFileInput::bufferSize / 2 + random() % 200000);
                std::string a(length, '\0'), b(length, '\0');
                const size_t gotA = ours.read(a.data(), length);
                const size_t gotB = theirs.read(b.data(), length);
                QVERIFY2(gotA == gotB, where.constData());
                QVERIFY2(a.compare(0, gotA, b, 0, gotB) == 0, where.constData());
                QVERIFY2(ours.getLastOffset() == theirs.getLastOffset(), where.constData());
                mayUnread = gotA > 0;
                if (mayUnread)
                    last = a[gotA - 1];
            } else if (op == 3) {
                QVERIFY2(ours.findAndSkipNextEOL() == theirs.findAndSkipNextEOL(), where.constData());
                mayUnread = false;
            } else if (op == 4 && mayUnread) {
                // qpdf puts back the character it has just read, and only that one.
                ours.unreadCh(last);
                theirs.unreadCh(last);
                mayUnread = false;
            } else if (op == 5) {
                ours.rewind();
                theirs.rewind();
                mayUnread = false;
            }
            QVERIFY2(ours.tell() == theirs.tell(), where.constData());
        }
    }

    // A document read through it opens as through the library's own reader.
    void opensDocuments() {
        QPDF made;
        made.emptyPDF();
        const QString path = m_dir.filePath(QStringLiteral("empty.pdf"));
        {
            QPDFWriter writer(made, QFile::encodeName(path).constData());
            writer.write();
        }
        QPDF pdf;
        pdf.processInputSource(std::make_shared<PdfFileInput>(path));
        QCOMPARE(pdf.getAllPages().size(), size_t(0));
        QVERIFY(!pdf.anyWarnings());
    }

    void missingFileFails() {
        QVERIFY_THROWS_EXCEPTION(std::exception, PdfFileInput(m_dir.filePath(QStringLiteral("missing.pdf"))));
    }
};

QTEST_GUILESS_MAIN(TestPdfFileInput)
#include "tst_pdf_file_input.moc"
