/*
 * Decodes a PNG held in memory with libpng's simplified API into 8-bit samples, with the colour
 * and the opacity in separate planes. The header is read first, then the output format and the
 * size are settled, and only then are the pixels decoded. Input that fails a check or the decoding
 * ends in the same PdfError.
 */
#include "services/pdf_png_image.h"

#include "services/pdf_error.h"

#include <png.h>

#include <memory>
#include <vector>

namespace {

// As large as a PNG may decode to here (RGBA bytes): far above any signature, well below what
// would exhaust the memory.
constexpr size_t largestImage = size_t(256) * 1024 * 1024;

PdfError unreadable() {
    return PdfError(QStringLiteral("L’image de la signature n’est pas une image PNG lisible."));
}

} // namespace

PdfPngImage PdfPngImage::decode(const QByteArray& bytes) {
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        throw unreadable();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Releases libpng's read state on every way out, including the throws between the header and
    // the pixels.
    std::unique_ptr<png_image, void (*)(png_imagep)> guard(&image, png_image_free);
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
        throw unreadable();
    PdfPngImage result;
    result.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Set before PNG_IMAGE_SIZE is used, because the size depends on the format: 100 x 50 pixels
    // take 20000 bytes as RGBA and 15000 as RGB.
    image.format = result.hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (image.width == 0 || image.height == 0 || PNG_IMAGE_SIZE(image) > largestImage)
        throw unreadable();
    std::vector<png_byte> samples(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr))
        throw unreadable();
    result.width = int(image.width);
    result.height = int(image.height);
    const size_t pixels = size_t(image.width) * image.height;
    if (!result.hasAlpha) {
        // These samples are already packed RGB, so they are copied as they are and opacity stays
        // empty.
        result.colour.assign(reinterpret_cast<const char*>(samples.data()), samples.size());
        return result;
    }
    result.colour.resize(pixels * 3);
    result.opacity.resize(pixels);
    // Pixel 2, for instance, is read from samples 8 to 11 and goes to colour 6 to 8 and opacity 2.
    for (size_t i = 0; i < pixels; ++i) {
        result.colour[3 * i] = char(samples[4 * i]);
        result.colour[3 * i + 1] = char(samples[4 * i + 1]);
        result.colour[3 * i + 2] = char(samples[4 * i + 2]);
        result.opacity[i] = char(samples[4 * i + 3]);
    }
    return result;
}
