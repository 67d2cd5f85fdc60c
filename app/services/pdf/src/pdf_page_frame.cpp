/*
 * Works out the upright view of a page from its box and rotation attributes, and formats numbers
 * for PDF output. The media box, or a default one, bounds the crop box, and the rotation is
 * rounded to a quarter turn; from these comes the matrix that leads from the view back to user
 * space. The inverse matrix gives the opposite direction, and the number formatting is shared by
 * the operator text and the number objects.
 */
#include "pdf_page_frame.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
    // Strict on both axes, so a box without area and the default box of zeros both count as
    // missing.
    bool valid() const { return urx > llx && ury > lly; }
};

Box boxOf(QPDFObjectHandle value) {
    Box box;
    if (!value.isRectangle())
        return box;
    const QPDFObjectHandle::Rectangle r = value.getArrayAsRectangle();
    // A rectangle may name its corners in any order: [612 792 0 0] becomes 0 0 612 792.
    box = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    return box;
}

} // namespace

PdfPageFrame PdfPageFrame::of(QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    Box media = boxOf(helper.getAttribute("/MediaBox", false));
    if (!media.valid())
        media = {0, 0, 612, 792}; // the default page of readers when the box is missing
    Box visible = boxOf(helper.getAttribute("/CropBox", false));
    if (visible.valid()) {
        visible = {std::max(visible.llx, media.llx), std::max(visible.lly, media.lly),
                   std::min(visible.urx, media.urx), std::min(visible.ury, media.ury)};
    }
    // A crop box wholly outside the media box leaves an inverted intersection here, and the whole
    // media box is used instead.
    if (!visible.valid())
        visible = media;

    int rotation = 0;
    QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
    if (rotate.isNumber()) {
        const long long quarter = std::llround(rotate.getNumericValue() / 90.0);
        // Adding 4 brings negative turns into range: -90 gives quarter -1, then 3, so 270; 450
        // gives 5, then 1, so 90.
        rotation = int(((quarter % 4) + 4) % 4) * 90;
    }

    PdfPageFrame frame;
    frame.rotation = rotation;
    frame.llx = visible.llx;
    frame.lly = visible.lly;
    frame.urx = visible.urx;
    frame.ury = visible.ury;
    const double boxWidth = visible.urx - visible.llx;
    const double boxHeight = visible.ury - visible.lly;
    const bool turned = rotation == 90 || rotation == 270;
    frame.width = turned ? boxHeight : boxWidth;
    frame.height = turned ? boxWidth : boxHeight;
    // The page is shown turned clockwise by `rotation`; these take a point of the upright view
    // back to where it is in user space.
    switch (rotation) {
    case 90:
        // With the box 0 0 612 792, the view's origin goes to (612, 0), the corner that the
        // clockwise turn brings to the bottom left.
        frame.toUser = Matrix{0, 1, -1, 0, visible.urx, visible.lly};
        break;
    case 180:
        frame.toUser = Matrix{-1, 0, 0, -1, visible.urx, visible.ury};
        break;
    case 270:
        frame.toUser = Matrix{0, -1, 1, 0, visible.llx, visible.ury};
        break;
    default:
        frame.toUser = Matrix{1, 0, 0, 1, visible.llx, visible.lly};
        break;
    }
    return frame;
}

std::string PdfPageFrame::number(double value) {
    // Values that would round to zero stop here, so a tiny negative one is not written as "-0".
    if (std::abs(value) < 0.00005)
        return "0";
    QString text = QString::number(value, 'f', 4);
    // Four decimals are present at first, so the loop cannot eat into the whole part: "100.0000"
    // becomes "100." and then "100".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.toStdString();
}

QPDFObjectHandle PdfPageFrame::numberObject(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QPDFObjectHandle::newInteger((long long)(value));
    return QPDFObjectHandle::newReal(number(value));
}

PdfPageFrame::Matrix PdfPageFrame::Matrix::inverted() const {
    const double det = a * d - b * c;
    if (det == 0)
        return {};
    Matrix m;
    m.a = d / det;
    m.b = -b / det;
    m.c = -c / det;
    m.d = a / det;
    m.e = (c * f - d * e) / det;
    m.f = (b * e - a * f) / det;
    // The page rotations give whole numbers; no "-0" in what is written.
    for (double* v : {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f}) {
        if (*v == 0)
            *v = 0;
    }
    return m;
}

std::string PdfPageFrame::userCm() const {
    if (toUser.isIdentity())
        return {};
    return number(toUser.a) + " " + number(toUser.b) + " " + number(toUser.c) + " " + number(toUser.d) + " " +
           number(toUser.e) + " " + number(toUser.f) + " cm\n";
}
