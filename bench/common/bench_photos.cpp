// bench_photos COUNT DIR [FIRST]: writes COUNT photograph-like JPEGs, DIR/photo_FIRST.jpg onwards
// (3508 x 2480, a camera's 8.7 megapixels, quality 85): a sky and ground of gradients, soft shapes
// and sensor grain, every one different (its number is its seed). The mixed inputs draw them small
// on their pages, as a report shows its photographs.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRadialGradient>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 3508;
constexpr int kHeight = 2480;

QColor randomColour(std::mt19937& random) {
    return QColor(int(random() % 256), int(random() % 256), int(random() % 256));
}

bool writePhoto(const QString& path, int seed) {
    // The product wraps modulo 2^32, and the odd multiplier maps different seeds to different
    // generator states: seed 0 starts at 17, seed 1 at 2654435778. The same seed repeats the same
    // sequence of draws, so adding or moving a draw changes everything drawn after it.
    std::mt19937 random(unsigned(seed) * 2654435761u + 17u);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    // kHeight / 3 is 826, so the horizon falls between rows 826 and 1651, and both sky and ground
    // keep a good share of the picture.
    const int horizon = kHeight / 3 + int(random() % unsigned(kHeight / 3));
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, randomColour(random).lighter(130));
    sky.setColorAt(1, randomColour(random).lighter(160));
    painter.fillRect(0, 0, kWidth, horizon, sky);
    QLinearGradient ground(0, horizon, 0, kHeight);
    ground.setColorAt(0, randomColour(random).darker(120));
    ground.setColorAt(1, randomColour(random).darker(200));
    painter.fillRect(0, horizon, kWidth, kHeight - horizon, ground);
    painter.setPen(Qt::NoPen);
    for (int shape = 0; shape < 24; ++shape) {
        const QPointF centre(random() % unsigned(kWidth), random() % unsigned(kHeight));
        const double radius = 80 + random() % 700;
        QRadialGradient soft(centre, radius);
        QColor colour = randomColour(random);
        soft.setColorAt(0, colour);
        // Fades to the same colour at zero alpha, so the shape has no hard edge at its radius.
        colour.setAlpha(0);
        soft.setColorAt(1, colour);
        painter.setBrush(soft);
        // The vertical radius is 0.5 to 1.49 times the horizontal one, which gives both flat and
        // tall ellipses.
        painter.drawEllipse(centre, radius, radius * (0.5 + double(random() % 100) / 100));
    }
    // The painter must let go of the image before its pixels are changed directly below.
    painter.end();
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // One offset from -6 to 6 is added to all three channels, so the grain changes
            // brightness rather than hue; qBound stops a value such as 253 + 6 from running over
            // into the next channel.
            const int grain = int(random() % 13) - 6;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(85);
    return writer.write(image);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A COUNT that is not a number reads as 0 and ends in the usage message, as does a missing
    // one.
    const int count = argc >= 3 ? std::atoi(argv[1]) : 0;
    const int first = argc == 4 ? std::atoi(argv[3]) : 0;
    if (argc < 3 || argc > 4 || count <= 0 || first < 0) {
        std::fprintf(stderr, "usage: bench_photos COUNT DIR [FIRST]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(dir.path());
    std::vector<int> seeds;
    for (int i = first; i < first + count; ++i)
        seeds.push_back(i);
    // Each image is 35 MB while it is drawn: a few at a time.
    QThreadPool::globalInstance()->setMaxThreadCount(
        qMin(6, QThreadPool::globalInstance()->maxThreadCount()));
    // Blocks until every seed has been tried, so capturing dir by reference holds, and one failed
    // photo does not stop the others.
    const QList<bool> written = QtConcurrent::blockingMapped<QList<bool>>(seeds, [&dir](int seed) {
        // The number is padded to at least three digits: 7 gives photo_007.jpg, 1234 gives
        // photo_1234.jpg.
        return writePhoto(dir.filePath(QStringLiteral("photo_%1.jpg").arg(seed, 3, 10, QLatin1Char('0'))),
                          seed);
    });
    if (written.contains(false)) {
        std::fprintf(stderr, "bench_photos: a photo could not be written into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
