#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

// One place for the hand-drawn signature: a page counted from 1 and one of the nine position keys.
class PdfSignaturePlacement {
public:
    // The signature box is always this size, in points.
    static constexpr double boxWidth = 180;
    static constexpr double boxHeight = 80;
    // Distance kept from the page edges the box is aligned with.
    static constexpr double edgeMargin = 24;

    PdfSignaturePlacement() = default;
    PdfSignaturePlacement(int pageNumber, QString position);

    int pageNumber = 1;
    QString position = QStringLiteral("bas-droite");

    // The nine keys, top-left first and bottom-right last.
    static const QStringList& positionKeys();
    // The label a screen shows for a key ("Bas droite" for "bas-droite"); an unknown key has the
    // label of "bas-droite", where it is placed.
    static QString labelFor(const QString& position);

    // The box on a page of `width` x `height` points, top-left corner first, y growing downwards.
    // Keys are compared exactly; any other text gives the "bas-droite" box.
    static QRectF boxFor(const QString& position, double width, double height);
    QRectF boxOnPage(double width, double height) const { return boxFor(position, width, height); }

    bool operator==(const PdfSignaturePlacement& other) const = default;
};
