/*
 * Feeds a stored file to an HTTP answer, one part per call to next(), through the runner given at
 * construction or directly in the caller.
 */
#include "stored_file_body.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDownload, "plivora.service.download", QtWarningMsg)

StoredFileBody::StoredFileBody(std::unique_ptr<DocumentFiles::Reader> reader, RunAside runAside)
    : m_reader(std::move(reader)), m_runAside(std::move(runAside)) {}

qint64 StoredFileBody::length() const {
    return m_reader->size();
}

void StoredFileBody::next(std::function<void(QByteArray part)> deliver) {
    // The captured shared pointer keeps the reader alive until a queued read has run, so a
    // std::shared_ptr must already own this object.
    auto read = [self = shared_from_this(), deliver = std::move(deliver)] {
        QByteArray part;
        try {
            part = self->m_reader->next();
        } catch (const std::exception& e) {
            // The answer is cut short: its head (200 and the length) has left already.
            qCWarning(lcDownload) << "a download stopped:" << e.what();
        }
        deliver(std::move(part));
    };
    if (m_runAside)
        m_runAside(std::move(read));
    else
        read();
}
