#pragma once

#include "pdf/pdf_error.h"

#include <QIODevice>

#include <qpdf/Pipeline.hh>

// The end of a qpdf pipeline that writes into a Qt device (the temporary file of an output).
class PdfDevicePipeline : public Pipeline {
public:
    PdfDevicePipeline(QIODevice& device, QString failure)
        : Pipeline("plivora output", nullptr), m_device(device), m_failure(std::move(failure)) {}

    void write(unsigned char const* data, size_t length) override {
        while (length > 0) {
            const qint64 written = m_device.write(reinterpret_cast<const char*>(data), qint64(length));
            if (written <= 0)
                throw PdfError(m_failure);
            data += written;
            length -= size_t(written);
        }
    }
    void finish() override {}

private:
    QIODevice& m_device;
    QString m_failure;
};
