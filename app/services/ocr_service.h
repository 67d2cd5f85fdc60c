#pragma once

// The text-recognition service of the home screen. Pages arrive with their text already read by the
// account service, so the desktop program recognises nothing itself: the object exists for the life of
// the home screen and is closed with it.
class OcrService {
public:
    OcrService() = default;
    ~OcrService();
    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    // Releases the service; further calls do nothing.
    void close();
    bool isClosed() const { return m_closed; }

private:
    bool m_closed = false;
};
