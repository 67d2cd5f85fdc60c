#pragma once

#include <mupdf/fitz.h>

#include <cstddef>
#include <memory>

namespace plivora {

// A MuPDF context of one thread's own: its store (decoded images, fonts, colour spaces; bounded), its
// glyph cache and its font library are shared with no other thread, so it takes no locks. Contexts
// cloned from one, sharing a store and a glyph cache under locks, spent a third of the workers' time in
// those locks on text pages (the font library's lock is held while a glyph is drawn).
class RasterContext {
public:
    // A context with a store of `storeBytes`; null when MuPDF cannot make one.
    static std::unique_ptr<RasterContext> create(size_t storeBytes);
    ~RasterContext();
    RasterContext(const RasterContext&) = delete;
    RasterContext& operator=(const RasterContext&) = delete;

    fz_context* get() const { return m_ctx; }

private:
    explicit RasterContext(fz_context* ctx);
    fz_context* m_ctx;
};

} // namespace plivora
