#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

// A page as the reader shows it: the visible box (crop box within the media box), turned by the
// page's rotation. Width and height are those seen on screen; `toUser` maps "visual" coordinates
// (origin at the visible bottom-left corner, y upwards, points) into the page's user space.
class PdfPageFrame {
public:
    // An affine map as PDF writes it: (x, y) -> (a x + c y + e, b x + d y + f).
    struct Matrix {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
        Matrix inverted() const;
    };

    static PdfPageFrame of(QPDFObjectHandle page);

    double width = 0;
    double height = 0;
    int rotation = 0;
    // The visible box in user space: lower-left and upper-right corners.
    double llx = 0, lly = 0, urx = 0, ury = 0;
    Matrix toUser;

    // "a b c d e f cm" for toUser, or nothing when it is the identity.
    std::string userCm() const;
    // A PDF number for content streams: at most four decimals, no trailing zeros.
    static std::string number(double value);
    static QPDFObjectHandle numberObject(double value);
};
