#include "raster_context.h"

#include <mutex>

namespace plivora {

struct RasterContext::Locks {
    std::mutex mutexes[FZ_LOCK_MAX];
    fz_locks_context callbacks{this, &Locks::lock, &Locks::unlock};

    static void lock(void* user, int lock) { static_cast<Locks*>(user)->mutexes[lock].lock(); }
    static void unlock(void* user, int lock) { static_cast<Locks*>(user)->mutexes[lock].unlock(); }
};

namespace {

// MuPDF's warnings about damaged files (repaired as they are read) are not the run's errors.
void quiet(void*, const char*) {}

} // namespace

RasterContext::RasterContext(fz_context* ctx, std::shared_ptr<Locks> locks)
    : m_ctx(ctx), m_locks(std::move(locks)) {
    fz_set_warning_callback(m_ctx, &quiet, nullptr);
    fz_set_error_callback(m_ctx, &quiet, nullptr);
}

std::unique_ptr<RasterContext> RasterContext::create(size_t storeBytes) {
    auto locks = std::make_shared<Locks>();
    fz_context* ctx = fz_new_context(nullptr, &locks->callbacks, storeBytes);
    if (!ctx)
        return nullptr;
    return std::unique_ptr<RasterContext>(new RasterContext(ctx, std::move(locks)));
}

std::unique_ptr<RasterContext> RasterContext::clone() const {
    fz_context* ctx = fz_clone_context(m_ctx);
    if (!ctx)
        return nullptr;
    return std::unique_ptr<RasterContext>(new RasterContext(ctx, m_locks));
}

RasterContext::~RasterContext() {
    fz_drop_context(m_ctx);
}

} // namespace plivora
