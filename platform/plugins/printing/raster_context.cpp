#include "raster_context.h"

namespace plivora {
namespace {

// MuPDF's warnings about damaged files (repaired as they are read) are not the run's errors.
void quiet(void*, const char*) {}

} // namespace

RasterContext::RasterContext(fz_context* ctx) : m_ctx(ctx) {
    fz_set_warning_callback(m_ctx, &quiet, nullptr);
    fz_set_error_callback(m_ctx, &quiet, nullptr);
}

std::unique_ptr<RasterContext> RasterContext::create(size_t storeBytes) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, storeBytes);
    if (!ctx)
        return nullptr;
    return std::unique_ptr<RasterContext>(new RasterContext(ctx));
}

RasterContext::~RasterContext() {
    fz_drop_context(m_ctx);
}

} // namespace plivora
