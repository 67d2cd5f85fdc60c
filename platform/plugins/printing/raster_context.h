#pragma once

#include <mupdf/fitz.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace plivora {

// A MuPDF context for one thread. The first made in a run owns the locks and the resource store, which
// the threads' clones share (the store holds decoded images and fonts, bounded: an image used once is
// dropped as soon as others need the room).
class RasterContext {
public:
    // A context of its own with a store of `storeBytes`; null when MuPDF cannot make one.
    static std::unique_ptr<RasterContext> create(size_t storeBytes);
    // A context for another thread sharing this one's store and locks; null when it cannot be made.
    std::unique_ptr<RasterContext> clone() const;
    ~RasterContext();
    RasterContext(const RasterContext&) = delete;
    RasterContext& operator=(const RasterContext&) = delete;

    fz_context* get() const { return m_ctx; }

private:
    struct Locks;
    RasterContext(fz_context* ctx, std::shared_ptr<Locks> locks);
    fz_context* m_ctx;
    std::shared_ptr<Locks> m_locks; // outlives every context that locks with it
};

} // namespace plivora
