/*
 * Maps nine position keys to French labels and to boxes on a page. The key list, read row by row
 * from the top left, is the shared index: labels follow its order and boxes derive their row and
 * column from it, so reordering it alone breaks both.
 */
#include "pdf/pdf_signature_placement.h"

#include <utility>

PdfSignaturePlacement::PdfSignaturePlacement(int pageNumber, QString position)
    : pageNumber(pageNumber), position(std::move(position)) {}

const QStringList& PdfSignaturePlacement::positionKeys() {
    static const QStringList keys = {
        QStringLiteral("haut-gauche"),   QStringLiteral("haut-centre"), QStringLiteral("haut-droite"),
        QStringLiteral("centre-gauche"), QStringLiteral("centre"),      QStringLiteral("centre-droite"),
        QStringLiteral("bas-gauche"),    QStringLiteral("bas-centre"),  QStringLiteral("bas-droite"),
    };
    return keys;
}

QString PdfSignaturePlacement::labelFor(const QString& position) {
    static const QStringList labels = {
        QStringLiteral("Haut gauche"),   QStringLiteral("Haut centre"), QStringLiteral("Haut droite"),
        QStringLiteral("Centre gauche"), QStringLiteral("Centre"),      QStringLiteral("Centre droite"),
        QStringLiteral("Bas gauche"),    QStringLiteral("Bas centre"),  QStringLiteral("Bas droite"),
    };
    const qsizetype index = positionKeys().indexOf(position);
    return labels.at(index < 0 ? labels.size() - 1 : index);
}

QRectF PdfSignaturePlacement::boxFor(const QString& position, double width, double height) {
    qsizetype index = positionKeys().indexOf(position);
    // An unknown key falls back to the last one, bas-droite, as in labelFor.
    if (index < 0)
        index = positionKeys().size() - 1;
    // Three keys a row: centre-droite has index 5, so row 1 and column 2.
    const int row = int(index / 3);
    const int column = int(index % 3);
    const double xs[] = {edgeMargin, (width - boxWidth) / 2, width - boxWidth - edgeMargin};
    // Measured downwards from the page's top edge, so row 0 is the top.
    const double ys[] = {edgeMargin, (height - boxHeight) / 2, height - boxHeight - edgeMargin};
    return QRectF(xs[column], ys[row], boxWidth, boxHeight);
}
