#include "png_encoding.h"

#include <libdeflate.h>

#include <cmath>
#include <memory>

namespace plivora {
namespace {

// Level 3 of the compressor: on rendered scans and text pages, filter-free rows at this level are as
// small as a default-level zlib stream with adaptive filters, for a tenth of its time.
constexpr int kLevel = 3;

void putUint32(QByteArray& out, quint32 value) {
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

quint32 crc(const QByteArray& bytes, qsizetype from, qsizetype size) {
    return quint32(libdeflate_crc32(0, bytes.constData() + from, size_t(size)));
}

// Appends the chunk `type` with `size` bytes of `data`, its length first and its CRC last.
void putChunk(QByteArray& out, const char type[4], const QByteArray& data) {
    putUint32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4).append(data);
    putUint32(out, crc(out, start, data.size() + 4));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

} // namespace

QByteArray encodePng(const PngRows& rows, double dpi) {
    if (!rows.data || rows.width <= 0 || rows.height <= 0)
        return {};
    for (int y = 0; y < rows.height; ++y)
        rows.row(y)[-1] = 0; // no filter
    const unsigned char* raw = rows.data.get();
    const size_t rawSize = rows.size();

    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kLevel));
    if (!compressor)
        return {};
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
    if (bound > 0x7fffff00u)
        return {};
    QByteArray png;
    png.reserve(qsizetype(bound) + 128);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putUint32(header, quint32(rows.width));
    putUint32(header, quint32(rows.height));
    header.append(char(8));    // bits a channel
    header.append(char(2));    // colour type: RGB
    header.append(3, char(0)); // deflate, adaptive filtering, not interlaced
    putChunk(png, "IHDR", header);
    const double dotsPerMeter = std::round(dpi / 0.0254);
    if (dotsPerMeter >= 1 && dotsPerMeter < 1e9) {
        QByteArray physical;
        putUint32(physical, quint32(dotsPerMeter));
        putUint32(physical, quint32(dotsPerMeter));
        physical.append(char(1)); // the unit is the metre
        putChunk(png, "pHYs", physical);
    }

    // The rows are compressed straight into the IDAT chunk; its length is written once known. Of the
    // room reserved for the worst case only the bytes written take memory (a block this large is mapped
    // on its own, its pages given as they are first written), and the rest is given back at the end.
    const qsizetype lengthAt = png.size();
    putUint32(png, 0);
    const qsizetype typeAt = png.size();
    png.append("IDAT", 4);
    const qsizetype dataAt = png.size();
    png.resize(dataAt + qsizetype(bound));
    const size_t compressed =
        libdeflate_zlib_compress(compressor.get(), raw, rawSize, png.data() + dataAt, bound);
    if (compressed == 0)
        return {};
    png.resize(dataAt + qsizetype(compressed));
    for (int i = 0; i < 4; ++i)
        png[lengthAt + i] = char(quint32(compressed) >> (24 - 8 * i));
    putUint32(png, crc(png, typeAt, qsizetype(compressed) + 4));
    putChunk(png, "IEND", {});
    // The page may wait in the writer's queue: it keeps only its own bytes.
    png.squeeze();
    return png;
}

} // namespace plivora
