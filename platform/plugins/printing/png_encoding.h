#pragma once

#include <QByteArray>
#include <QImage>

namespace plivora {

// The image as a PNG file's bytes (8 bits a channel: RGB, or RGBA when the image has an alpha channel;
// its resolution kept), or empty bytes for a null image. Made for the rasteriser's pages: rows stored
// unfiltered and compressed in one pass at a fast level, which keeps the files of scans and text pages as
// small as the usual tools' at a tenth of the time of the default level. An image given away (moved in)
// is reused for the rows, so a page costs no second copy of its pixels. Thread-safe.
QByteArray encodePng(QImage image);

} // namespace plivora
