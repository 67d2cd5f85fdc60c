/*
 * Builds and reads the JSON objects that carry a PDF job to the worker and its answers back. The
 * job functions come in pairs, one inserting a key and one reading it, and the answer builders are
 * all undone by read(). Both sides take their keys from the same constants, so a renamed key
 * changes for writer and reader together. Reading never fails: a missing or mistyped value becomes
 * zero, false or empty.
 */
#include "pdf/pdf_job_protocol.h"

#include <QJsonArray>

namespace {

constexpr QLatin1String placementsKey{"placements"};
constexpr QLatin1String pageKey{"page"};
constexpr QLatin1String positionKey{"position"};
constexpr QLatin1String pngKey{"png"};

constexpr QLatin1String pagesKey{"pages"};
constexpr QLatin1String progressKey{"progress"};
// Shared by the progress and recognising lines, so it cannot tell one kind from the other.
constexpr QLatin1String totalKey{"total"};
constexpr QLatin1String recognisingKey{"recognising"};
constexpr QLatin1String writingKey{"writing"};
constexpr QLatin1String resultKey{"result"};
constexpr QLatin1String errorKey{"error"};

} // namespace

QJsonObject PdfJobProtocol::job(QLatin1String verb, const QStringList& inputs, const QString& output) {
    QJsonObject object{{verbKey, verb}, {inputsKey, QJsonArray::fromStringList(inputs)}};
    // A job without an output has no such key at all, rather than an empty path.
    if (!output.isEmpty())
        object.insert(outputKey, output);
    return object;
}

QString PdfJobProtocol::verb(const QJsonObject& job) {
    return job.value(verbKey).toString();
}

QStringList PdfJobProtocol::inputs(const QJsonObject& job) {
    QStringList list;
    for (const QJsonValue& item : job.value(inputsKey).toArray())
        list.append(item.toString());
    return list;
}

void PdfJobProtocol::setSignatures(QJsonObject& job, const QList<PdfSignaturePlacement>& placements,
                                   const QByteArray& png) {
    QJsonArray list;
    for (const PdfSignaturePlacement& placement : placements)
        list.append(QJsonObject{{pageKey, placement.pageNumber}, {positionKey, placement.position}});
    job.insert(placementsKey, list);
    // JSON has no binary type, so the image travels as Base64 text: the bytes 89 50 4E become
    // "iVBO". Base64 is plain ASCII, which makes the Latin-1 conversions here and in png()
    // lossless.
    job.insert(pngKey, QString::fromLatin1(png.toBase64()));
}

QList<PdfSignaturePlacement> PdfJobProtocol::placements(const QJsonObject& job) {
    QList<PdfSignaturePlacement> placements;
    for (const QJsonValue& item : job.value(placementsKey).toArray()) {
        const QJsonObject placement = item.toObject();
        // Nothing is checked here: an entry without a page reads as page 0, and one without a
        // position as an empty key, which boxFor() places as "bas-droite".
        placements.append(
            PdfSignaturePlacement(placement.value(pageKey).toInt(), placement.value(positionKey).toString()));
    }
    return placements;
}

QByteArray PdfJobProtocol::png(const QJsonObject& job) {
    return QByteArray::fromBase64(job.value(pngKey).toString().toLatin1());
}

QJsonObject PdfJobProtocol::pagesLine(qint64 pages) {
    return {{pagesKey, pages}};
}

QJsonObject PdfJobProtocol::progressLine(qint64 done, qint64 total) {
    return {{progressKey, done}, {totalKey, total}};
}

QJsonObject PdfJobProtocol::recognisingLine(qint64 done, qint64 total) {
    return {{recognisingKey, done}, {totalKey, total}};
}

QJsonObject PdfJobProtocol::writingLine(int percent) {
    return {{writingKey, percent}};
}

QJsonObject PdfJobProtocol::resultLine(const QJsonValue& value) {
    return {{resultKey, value}};
}

QJsonObject PdfJobProtocol::errorLine(const QString& message, bool password) {
    // The same key holds the password text in a job but a boolean here.
    return {{errorKey, message}, {passwordKey, password}};
}

bool PdfJobProtocol::isProgressLine(const QJsonObject& line) {
    // True only for the page walk; pages, writing and recognising lines give false.
    return line.contains(progressKey);
}

PdfJobProtocol::Line PdfJobProtocol::read(const QJsonObject& line) {
    Line read;
    // The kind is the first key found in this order, so each line should carry just one of these
    // keys. A line with none of them keeps the kind Unknown, with its other fields at their
    // defaults. For example, {"recognising": 0, "total": 12} gives Recognising with number 0 and
    // total 12.
    if (line.contains(pagesKey)) {
        read.kind = Line::Kind::Pages;
        read.number = line.value(pagesKey).toInteger();
    } else if (line.contains(progressKey)) {
        read.kind = Line::Kind::Progress;
        read.number = line.value(progressKey).toInteger();
        read.total = line.value(totalKey).toInt();
    } else if (line.contains(recognisingKey)) {
        read.kind = Line::Kind::Recognising;
        read.number = line.value(recognisingKey).toInteger();
        read.total = line.value(totalKey).toInt();
    } else if (line.contains(writingKey)) {
        read.kind = Line::Kind::Writing;
        read.number = line.value(writingKey).toInteger();
    } else if (line.contains(resultKey)) {
        read.kind = Line::Kind::Result;
        read.result = line.value(resultKey);
    } else if (line.contains(errorKey)) {
        read.kind = Line::Kind::Error;
        read.error = line.value(errorKey).toString();
        read.password = line.value(passwordKey).toBool();
    }
    return read;
}
