#pragma once

#include "png_rows.h"

#include <QByteArray>

namespace plivora {

// The rows as a PNG file's bytes (8-bit RGB; `dpi`, when positive, recorded as its resolution), or empty
// bytes for empty rows. Made for the rasteriser's pages: rows stored unfiltered (their filter bytes are
// set to 0 here) and compressed in one pass at a fast level, which keeps the files of scans and text
// pages as small as the usual tools' at a tenth of the time of the default level. Thread-safe.
QByteArray encodePng(const PngRows& rows, double dpi = 0);

} // namespace plivora
