#pragma once

#include "document_files.h"
#include "http_body_source.h"

#include <functional>
#include <memory>

// A download's body: a stored file, read part by part as the answer leaves. Each part is read by
// `runAside` (the service's few threads for them), or at once without it.
class StoredFileBody : public HttpBodySource, public std::enable_shared_from_this<StoredFileBody> {
public:
    using RunAside = std::function<void(std::function<void()>)>;

    StoredFileBody(std::unique_ptr<DocumentFiles::Reader> reader, RunAside runAside);

    qint64 length() const override;
    void next(std::function<void(QByteArray part)> deliver) override;

private:
    std::unique_ptr<DocumentFiles::Reader> m_reader;
    RunAside m_runAside;
};
