#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct ServiceContext;

// The demo account: a few categories, a folder with two shared links (one public, one behind a
// password) and several multi-page documents whose PDFs, page images and page texts are drawn here.
// Runs once per data folder.
class DemoSeeder {
public:
    explicit DemoSeeder(ServiceContext& context);

    // False when the demo was already there.
    bool seed();

    struct DemoPage {
        QString heading;
        QStringList lines;
    };
    // A PDF of A4 pages with real text, and one PNG per page at 72 dots per inch.
    static QByteArray drawPdf(const QString& title, const QList<DemoPage>& pages);
    static QByteArray drawPng(const QString& title, const DemoPage& page, int number, int count);

private:
    ServiceContext& m_context;
};
