#include "pdf_png_image.h"

#include "pdf/pdf_error.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// As large as a PNG may decode to here (RGBA bytes): far above any signature, well below what
// would exhaust the memory.
constexpr size_t largestImage = size_t(256) * 1024 * 1024;

PdfError unreadable() {
    return PdfError(QStringLiteral("L’image de la signature n’est pas une image PNG lisible."));
}

// What the decoding fills in; it lives outside the function that holds the setjmp point, so that
// a libpng error (a longjmp back there) leaves it in a defined state.
struct Decoding {
    const QByteArray* bytes = nullptr;
    size_t offset = 0;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    bool transparency = false;
    std::vector<png_byte> samples;
    std::vector<png_bytep> rows;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* decoding = static_cast<Decoding*>(png_get_io_ptr(png));
    if (decoding->offset + length > size_t(decoding->bytes->size()))
        png_error(png, "truncated");
    std::memcpy(data, decoding->bytes->constData() + decoding->offset, length);
    decoding->offset += length;
}

void quiet(png_structp, png_const_charp) {}

// 8 bits per sample, RGB or RGBA, as the file stores them: no gamma or colour conversion (what a
// viewer shows for a PNG without colour information, and what the drawing pad wrote).
bool decodeInto(Decoding* d, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, d, readFromMemory);
    png_read_info(png, info);
    d->transparency = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                      png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png); // palette to RGB, grey below 8 bits to 8 bits, a transparent colour to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    d->width = png_get_image_width(png, info);
    d->height = png_get_image_height(png, info);
    d->channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (d->width == 0 || d->height == 0 || (d->channels != 3 && d->channels != 4) ||
        rowBytes != size_t(d->width) * size_t(d->channels) || rowBytes > largestImage / d->height)
        return false;
    d->samples.resize(rowBytes * d->height);
    d->rows.resize(d->height);
    for (png_uint_32 y = 0; y < d->height; ++y)
        d->rows[y] = d->samples.data() + size_t(y) * rowBytes;
    png_read_image(png, d->rows.data());
    png_read_end(png, nullptr);
    return true;
}

} // namespace

PdfPngImage PdfPngImage::decode(const QByteArray& bytes) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0)
        throw unreadable();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw PdfError(QStringLiteral("Mémoire insuffisante pour traiter ce PDF."));
    }
    Decoding d;
    d.bytes = &bytes;
    const bool decoded = decodeInto(&d, png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded)
        throw unreadable();

    PdfPngImage result;
    result.width = int(d.width);
    result.height = int(d.height);
    result.hasAlpha = d.transparency && d.channels == 4;
    const size_t pixels = size_t(d.width) * d.height;
    if (d.channels == 3) {
        result.colour.assign(reinterpret_cast<const char*>(d.samples.data()), d.samples.size());
        return result;
    }
    result.colour.resize(pixels * 3);
    if (result.hasAlpha)
        result.opacity.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        result.colour[3 * i] = char(d.samples[4 * i]);
        result.colour[3 * i + 1] = char(d.samples[4 * i + 1]);
        result.colour[3 * i + 2] = char(d.samples[4 * i + 2]);
        if (result.hasAlpha)
            result.opacity[i] = char(d.samples[4 * i + 3]);
    }
    return result;
}
