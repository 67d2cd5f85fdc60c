#pragma once

#include <QByteArray>

#include <string>

// A PNG decoded for a PDF image: its RGB samples and, when the PNG has transparency (an alpha
// channel or a transparent colour), its opacity as a separate grey channel (the soft mask).
// libpng reads every PNG kind (palette, grey, 16-bit, interlaced); the samples are 8 bits, as
// the file holds them (no gamma conversion), not premultiplied.
class PdfPngImage {
public:
    // Throws PdfError when the bytes are not a readable PNG.
    static PdfPngImage decode(const QByteArray& bytes);

    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::string colour;  // width x height x 3 bytes, rows top to bottom
    std::string opacity; // width x height bytes when hasAlpha
};
