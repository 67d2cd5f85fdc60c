#include "png_encoding.h"

#include <libdeflate.h>

#include <memory>
#include <vector>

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

QByteArray encodePng(QImage image) {
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    // 0xAARRGGBB words, straight (not premultiplied) alpha.
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const size_t rowBytes = 1 + size_t(width) * (alpha ? 4 : 3); // a filter byte (0: none), the pixels
    const size_t rawSize = rowBytes * size_t(height);
    // Opaque rows (3 bytes a pixel) are packed over the image's own 4-byte pixels, front to back: a
    // row's bytes never pass the pixels still to be read. An image shared with the caller is copied
    // first (QImage::bits()); one given away is not.
    std::vector<unsigned char> separate;
    unsigned char* raw = nullptr;
    if (alpha) {
        try {
            separate.resize(rawSize);
        } catch (const std::bad_alloc&) {
            return {};
        }
        raw = separate.data();
    } else {
        raw = image.bits();
        if (!raw)
            return {};
    }
    for (int y = 0; y < height; ++y) {
        const auto* in =
            reinterpret_cast<const QRgb*>(image.constBits() + qsizetype(y) * image.bytesPerLine());
        unsigned char* out = raw + rowBytes * size_t(y);
        const QRgb first = in[0]; // packed in place, the filter byte may land on it
        *out++ = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = x ? in[x] : first;
            *out++ = static_cast<unsigned char>(qRed(pixel));
            *out++ = static_cast<unsigned char>(qGreen(pixel));
            *out++ = static_cast<unsigned char>(qBlue(pixel));
            if (alpha)
                *out++ = static_cast<unsigned char>(qAlpha(pixel));
        }
    }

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
    putUint32(header, quint32(width));
    putUint32(header, quint32(height));
    header.append(char(8));             // bits a channel
    header.append(char(alpha ? 6 : 2)); // colour type: RGBA or RGB
    header.append(3, char(0));          // deflate, adaptive filtering, not interlaced
    putChunk(png, "IHDR", header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray physical;
        putUint32(physical, quint32(image.dotsPerMeterX()));
        putUint32(physical, quint32(image.dotsPerMeterY()));
        physical.append(char(1)); // the unit is the metre
        putChunk(png, "pHYs", physical);
    }

    // The rows are compressed straight into the IDAT chunk; its length is written once known.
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
