/*
 * Builds a zip archive wholly in memory and hands it back as one byte array. A growable libzip
 * buffer source stands in for the file: entries are queued on the archive, closing it compresses
 * them into the buffer, and the buffer is then reopened and read out. The caller's array is
 * assigned only after a full read, so a failure leaves it as it was.
 */
#include "pdf_zip_archive.h"

#include <zip.h>

#include <ctime>
#include <memory>
#include <new>

namespace {

bool pack(const PdfZipEntry* entries, int count, qint64 mtime, QByteArray* archive) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error), &zip_source_free);
    zip_error_fini(&error);
    if (!buffer)
        return false;
    // The archive's bytes stay in the source after the zip is closed.
    zip_source_keep(buffer.get());
    zip_t* zip = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, nullptr);
    if (!zip)
        return false;

    for (int i = 0; i < count; ++i) {
        // The entry data is read when the zip is closed: the caller's bytes outlive that.
        const QByteArray& bytes = *entries[i].data;
        // The last argument, 0, tells libzip not to free these bytes, which stay the caller's.
        zip_source_t* data = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = data ? zip_file_add(zip, entries[i].name, data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful zip_file_add takes over the source, so it is freed here only when the
            // add failed.
            if (data)
                zip_source_free(data);
            zip_discard(zip);
            return false;
        }
        if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(zip, zip_uint64_t(index), time_t(mtime), 0) != 0) {
            zip_discard(zip);
            return false;
        }
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open, and it still has to be discarded.
        zip_discard(zip);
        return false;
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(buffer.get()) != 0)
        return false;
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
    zip_source_close(buffer.get());
    // A short read counts as a failure, since the rest of the array is uninitialised.
    if (read != zip_int64_t(stat.size))
        return false;
    *archive = bytes;
    return true;
}

} // namespace

bool plivoraPdfZipArchive(const PdfZipEntry* entries, int count, qint64 mtime, QByteArray* archive) {
    try {
        return pack(entries, count, mtime, archive);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
