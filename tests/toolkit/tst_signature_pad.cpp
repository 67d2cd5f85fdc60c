/*
 * Checks that a signature pad exports nothing while empty, and otherwise a transparent PNG with
 * the drawing centred at its drawn size. Both tests build their own pad, so they share no state;
 * the second draws through mouse events and measures the decoded image with inkBounds.
 */
#include <toolkit/signature_pad.h>

#include <QImage>
#include <QTest>

using namespace tk;

namespace {
// The rectangle of the pixels that are not fully transparent.
QRect inkBounds(const QImage& image) {
    // Starts null, and united() with a null rectangle returns the other one, so the first inked
    // pixel sets the box. An image without ink gives an empty rectangle.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}
} // namespace

class SignaturePadTest : public QObject {
    Q_OBJECT

private slots:
    void emptyPadExportsNothing() {
        SignaturePad pad;
        QVERIFY(pad.isEmpty());
        QVERIFY(pad.toPng().isEmpty());
        pad.addStroke({QPointF(10, 10), QPointF(50, 50)});
        QVERIFY(!pad.toPng().isEmpty());
        pad.clear();
        QVERIFY(pad.toPng().isEmpty());
    }

    void drawnStrokeIsExportedOnTransparencyCentredAndUnscaled() {
        SignaturePad pad;
        QCOMPARE(pad.size(), QSize(360, 210));
        QCOMPARE(pad.penWidth(), 3.0);
        // A small signature in a corner of the pad, drawn with the mouse.
        pad.show();
        QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(10, 10));
        // The last step, x = 60, gives y = 10 + 50 / 2 = 35, the point where the button is
        // released.
        for (int x = 12; x <= 60; x += 4)
            QTest::mouseMove(&pad, QPoint(x, 10 + (x - 10) / 2));
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(60, 35));
        QCOMPARE(pad.strokes().size(), 1);

        QImage image;
        QVERIFY(image.loadFromData(pad.toPng(), "PNG"));
        QCOMPARE(image.size(), QSize(700, 300));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(699, 299)), 0);
        const QRect ink = inkBounds(image);
        QVERIFY(!ink.isEmpty());
        // Unscaled: 50 × 25 px of drawing plus the pen; centred in the image.
        QVERIFY2(qAbs(ink.width() - 53) <= 3, qPrintable(QString::number(ink.width())));
        QVERIFY2(qAbs(ink.height() - 28) <= 3, qPrintable(QString::number(ink.height())));
        QVERIFY(qAbs(ink.center().x() - 350) <= 2);
        QVERIFY(qAbs(ink.center().y() - 150) <= 2);
        // The stroke itself is black and opaque.
        const QRgb middle = image.pixel(350, 150);
        // The stroke is straight, so its midpoint is the centre of its box and lands on the
        // image's centre pixel.
        QCOMPARE(qAlpha(middle), 255);
        QVERIFY(qRed(middle) < 40 && qGreen(middle) < 40 && qBlue(middle) < 40);
    }
};

QObject* makeSignaturePadTest() {
    return new SignaturePadTest;
}

#include "tst_signature_pad.moc"
