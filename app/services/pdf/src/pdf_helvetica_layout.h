#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Text set in the standard Helvetica face (not embedded) in its single-byte WinAnsi encoding,
// measured with the face's own metrics and laid out like a plain text box: left and top aligned,
// wrapped at word boundaries, only the lines that fit the box's height.
class PdfHelveticaLayout {
public:
    // Ascender and descender of the face, in thousandths of the size.
    static constexpr double ascender = 718;
    static constexpr double descender = 207;

    // The text reduced to what the encoding draws: characters above U+00FF are dropped, and so are
    // the control characters (tab, line feed and carriage return become spaces and breaks).
    // Each remaining character is its own byte.
    static QByteArray encode(const QString& text);
    // The WinAnsi code of a character (those of Latin-1 at their own code, and the typographic
    // quotes, dashes, œ, €, ... that the encoding holds at 0x80 to 0x9F), or 0 when it has none.
    static unsigned char winAnsiCode(char32_t character);
    // Advance width of the encoded text at `size` points.
    static double width(const QByteArray& encoded, double size);
    static double lineHeight(double size) { return (ascender + descender) * size / 1000; }
    // The lines of the box `boxWidth` x `boxHeight`, first to last, without the ones that fall
    // below the box; a word wider than the box is broken where it overflows.
    static QList<QByteArray> layout(const QString& text, double size, double boxWidth, double boxHeight);
};
