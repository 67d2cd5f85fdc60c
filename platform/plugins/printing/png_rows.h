#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace plivora {

// An opaque RGB image laid out as a PNG's filtered rows: each row is its filter byte, then `width`
// pixels of 3 bytes, the next row right after. A page is drawn straight into it and compressed from
// it, so its pixels are never copied.
struct PngRows {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0; // the bytes of `data`, at least size()
    int width = 0;
    int height = 0;

    // Rows of width x height pixels, their bytes not set, in the memory of `spare` when it is large
    // enough; no data when the memory cannot be had.
    static PngRows allocate(int width, int height, PngRows spare) {
        PngRows rows;
        if (width <= 0 || height <= 0)
            return rows;
        rows.width = width;
        rows.height = height;
        if (spare.data && spare.capacity >= rows.size()) {
            rows.data = std::move(spare.data);
            rows.capacity = spare.capacity;
            return rows;
        }
        spare.data.reset(); // before the new rows are had
        rows.capacity = rows.size();
        rows.data.reset(new (std::nothrow) unsigned char[rows.capacity]);
        if (!rows.data)
            rows.width = rows.height = rows.capacity = 0;
        return rows;
    }
    size_t stride() const { return 1 + size_t(width) * 3; }
    size_t size() const { return stride() * size_t(height); }
    // The pixels of row y; its filter byte is the one before.
    unsigned char* row(int y) const { return data.get() + stride() * size_t(y) + 1; }
};

} // namespace plivora
