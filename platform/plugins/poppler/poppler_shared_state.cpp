/*
 * Builds a one-page PDF in memory and hands it to the caller's drawing function once in the
 * process. If that function throws, the flag stays unset and the next call tries again.
 */
#include "poppler_shared_state.h"

#include <QList>

#include <mutex>

void PopplerSharedState::create(const std::function<void(const QByteArray& pdf)>& drawPage) {
    static std::once_flag once;
    std::call_once(once, [&] { drawPage(blankPagePdf()); });
}

QByteArray PopplerSharedState::blankPagePdf() {
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"};
    for (int i = 0; i < 3; ++i) {
        // The table needs each object's byte offset: the header takes 9 bytes, so object 1 is
        // listed as 0000000009.
        offsets << int(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = int(pdf.size());
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
