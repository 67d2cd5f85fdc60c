#include "services/ocr_service.h"

OcrService::~OcrService() {
    close();
}

void OcrService::close() {
    m_closed = true;
}
