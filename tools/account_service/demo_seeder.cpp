/*
 * Builds a demo account with sample documents and announces how to open it. The texts are fixed
 * data: one drawing routine turns them into both the PDFs and the page images, and the same
 * strings are stored as page texts, so that all three agree. Hashing and drawing come first; then
 * one transaction writes the account, categories, folder, links, documents and files, in the order
 * in which their ids are needed. A setting marks the demo as done, so that later starts return at
 * once. If the writes fail, the files written so far are removed separately.
 */
#include "demo_seeder.h"

#include "auth_endpoints.h"
#include "clock.h"
#include "database.h"
#include "document_files.h"
#include "email_address.h"
#include "secret_hasher.h"
#include "service_context.h"
#include "service_settings.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

namespace {

// A4 in points: 210 mm / 25.4 * 72 is about 595, and 297 mm gives about 842. The PNGs have the
// same size in pixels.
constexpr QSize kA4Points(595, 842);

// One sample document. `category` counts in the order in which `seed` inserts its three
// categories, so a change to that order moves the documents too.
struct DemoDocument {
    QString title;
    int category; // index in the category list, -1 for none
    int daysAgo;
    QList<DemoSeeder::DemoPage> pages;
};

// Draws one page in A4 points from the top left corner. The PDF writer and the image both have one
// unit per point, so the same coordinates serve for both, and the fonts are sized in pixels to
// stay independent of the device.
void drawPage(QPainter& painter, const QString& title, const DemoSeeder::DemoPage& page, int number,
              int count) {
    painter.fillRect(QRect(QPoint(0, 0), kA4Points), Qt::white);
    painter.fillRect(QRect(0, 0, kA4Points.width(), 70), QColor(0x11, 0xB9, 0x81));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(40, 0, kA4Points.width() - 80, 70), Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.setPen(QColor(0x1b, 0x1c, 0x1e));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QPoint(40, 110), page.heading);
    font.setBold(false);
    font.setPixelSize(12);
    painter.setFont(font);
    int y = 145;
    for (const QString& line : page.lines) {
        painter.drawText(QRect(40, y, kA4Points.width() - 80, 40), Qt::TextWordWrap, line);
        // The step is fixed, however the text wraps: lines start at 145, 175, 205 and so on. A
        // 23rd line would start at 805, on top of the page number, so demo pages must stay short.
        y += 30;
    }
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(QColor(0x5c, 0x5f, 0x62));
    painter.drawText(QRect(0, kA4Points.height() - 40, kA4Points.width(), 20), Qt::AlignCenter,
                     QStringLiteral("Page %1 / %2").arg(number).arg(count));
}

// The strings that `drawPage` draws, one per line, without the page number at the foot. This is
// stored as the page's text, so a search for a word seen on the page can find it.
QString pageText(const QString& title, const DemoSeeder::DemoPage& page) {
    return (QStringList{title, page.heading} + page.lines).join(u'\n');
}

// `seed` calls this twice, once to draw and once to write, and matches the two by position: the
// list must be the same each time. The position also gives the client id, so a document inserted
// in the middle renumbers those after it.
QList<DemoDocument> demoDocuments() {
    using Page = DemoSeeder::DemoPage;
    return {
        {QStringLiteral("Facture électricité mars 2024"),
         0,
         2,
         {Page{QStringLiteral("Facture n° EL-2024-0315"),
               {QStringLiteral("Client : Camille Martin, 12 rue des Lilas, 69003 Lyon"),
                QStringLiteral("Période de consommation : du 1er au 31 mars 2024"),
                QStringLiteral("Consommation : 412 kWh"), QStringLiteral("Montant TTC : 78,40 €")}},
          Page{QStringLiteral("Détail de la consommation"),
               {QStringLiteral("Abonnement : 14,20 €"), QStringLiteral("Énergie : 52,10 €"),
                QStringLiteral("Taxes et contributions : 12,10 €"),
                QStringLiteral("Prélèvement le 15 avril 2024")}}}},
        {QStringLiteral("Facture internet avril 2024"),
         0,
         9,
         {Page{QStringLiteral("Votre facture du 5 avril 2024"),
               {QStringLiteral("Offre fibre 1 Gb/s"), QStringLiteral("Montant : 29,99 €"),
                QStringLiteral("Référence client : FX-88214")}},
          Page{QStringLiteral("Conditions"),
               {QStringLiteral("Paiement par prélèvement automatique."),
                QStringLiteral("Service client : du lundi au samedi, de 8 h à 20 h.")}}}},
        {QStringLiteral("Attestation d’assurance habitation"),
         1,
         20,
         {Page{QStringLiteral("Attestation 2024"),
               {QStringLiteral("Assuré : Camille Martin"), QStringLiteral("Contrat : HAB-552-901"),
                QStringLiteral("Logement : appartement de 3 pièces")}},
          Page{QStringLiteral("Garanties"),
               {QStringLiteral("Responsabilité civile"), QStringLiteral("Dégâts des eaux"),
                QStringLiteral("Incendie et explosion"), QStringLiteral("Vol et vandalisme")}},
          Page{QStringLiteral("Validité"),
               {QStringLiteral("Du 1er janvier au 31 décembre 2024."),
                QStringLiteral("Fait à Lyon, le 2 janvier 2024.")}}}},
        {QStringLiteral("Ordonnance Dr Bernard"),
         2,
         35,
         {Page{QStringLiteral("Ordonnance du 12 février 2024"),
               {QStringLiteral("Paracétamol 1 g : un comprimé trois fois par jour pendant cinq jours"),
                QStringLiteral("Repos recommandé")}},
          Page{QStringLiteral("Renseignements"),
               {QStringLiteral("Cabinet médical des Terreaux"),
                QStringLiteral("Téléphone : 04 00 00 00 00")}}}},
        {QStringLiteral("Notes de réunion"),
         -1,
         50,
         {Page{QStringLiteral("Réunion de copropriété"),
               {QStringLiteral("Ordre du jour : ravalement de façade"),
                QStringLiteral("Vote du budget : adopté à l’unanimité")}},
          Page{QStringLiteral("Suites"),
               {QStringLiteral("Devis à recevoir avant le 30 juin"),
                QStringLiteral("Prochaine réunion en septembre")}}}},
    };
}

} // namespace

DemoSeeder::DemoSeeder(ServiceContext& context) : m_context(context) {}

QByteArray DemoSeeder::drawPdf(const QString& title, const QList<DemoPage>& pages) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The block ends the painter first and the writer after it. The PDF is complete in the
        // buffer only then, so the data must be read outside.
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Plivora"));
        // At 72 dots per inch one device unit is one point, and without margins the origin is the
        // corner of the sheet: the coordinates of `drawPage` then cover the page exactly.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        for (int i = 0; i < pages.size(); ++i) {
            // The writer starts on its first page by itself. Three pages need two calls; a call
            // before the first would put a blank sheet in front.
            if (i > 0)
                writer.newPage();
            drawPage(painter, title, pages.at(i), i + 1, int(pages.size()));
        }
    }
    return buffer.data();
}

QByteArray DemoSeeder::drawPng(const QString& title, const DemoPage& page, int number, int count) {
    // A new QImage holds undefined pixels. The white rectangle that `drawPage` fills first covers
    // the whole image.
    QImage image(kA4Points, QImage::Format_RGB32);
    {
        // The painter must have ended before the image is saved, hence the block.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawPage(painter, title, page, number, count);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Gives false in three cases: the setting is there, the address already has an account, or another
// process inserts the account first. True means that this call committed the whole demo.
bool DemoSeeder::seed() {
    Database& db = m_context.database;
    // Checked before the account, so a demo account that was deleted later is not made again, nor
    // a second one when the address in the options changes.
    if (m_context.settings.value(QStringLiteral("demo_seeded")))
        return false;
    const QString email = AuthEndpoints::normalizedEmail(m_context.options.demoEmail);
    // An account with this address is left as it is, with its own password and documents; the
    // setting spares later starts this query.
    if (EmailAddress::userId(db, email).isValid()) {
        m_context.settings.setValue(QStringLiteral("demo_seeded"), QStringLiteral("true"));
        return false;
    }

    const qint64 now = m_context.clock.nowMs();
    // Hashed and drawn before the transaction, which then holds the write lock only for the writes:
    // another process that starts at the same moment waits for less.
    const QString passwordHash = SecretHasher::hashPassword(m_context.options.demoPassword);
    const QString sharePasswordHash = SecretHasher::hashPassword(m_context.options.demoSharePassword);
    // The files of one document, at the same position in `drawn` as in the list of demo documents;
    // `pages` holds the PNG of page i + 1 at index i.
    struct Drawn {
        QByteArray pdf;
        QList<QByteArray> pages;
    };
    QList<Drawn> drawn;
    for (const DemoDocument& document : demoDocuments()) {
        Drawn files{drawPdf(document.title, document.pages), {}};
        for (int i = 0; i < document.pages.size(); ++i)
            files.pages.append(
                drawPng(document.title, document.pages.at(i), i + 1, int(document.pages.size())));
        drawn.append(std::move(files));
    }
    // Outside the `try`, so that the handler still knows which documents may have files.
    QList<qint64> writtenDocuments;
    try {
        // One transaction, and the account inserted only if no other process made it first (which
        // then made the rest too): processes that start together on a new database seed once.
        Database::Transaction transaction(db);
        const QVariant made = db.scalar(
            QStringLiteral("INSERT INTO users (email, email_key, display_name, password_hash, created_at) "
                           "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id"),
            {email, email, QStringLiteral("Camille Démo"), passwordHash, now});
        // A conflict inserts nothing and returns no row, hence the invalid value. Leaving here
        // drops the transaction uncommitted.
        if (!made.isValid())
            return false;
        const qint64 userId = made.toLongLong();
        // The ids in insertion order: 0 for Factures, 1 for Administratif, 2 for Santé, as the
        // `category` of the demo documents expects.
        QList<qint64> categories;
        for (const QString& name :
             {QStringLiteral("Factures"), QStringLiteral("Administratif"), QStringLiteral("Santé")})
            categories.append(db.insert(
                QStringLiteral("INSERT INTO categories (user_id, name, created_at) VALUES (?, ?, ?)"),
                {userId, name, now}));
        const qint64 folderId =
            db.insert(QStringLiteral("INSERT INTO folders (user_id, name, created_at) VALUES (?, ?, ?)"),
                      {userId, QStringLiteral("Documents administratifs"), now});
        // The first two categories go into the folder, at positions 0 and 1. Santé gets no row
        // here.
        for (int i = 0; i < 2; ++i)
            db.run(QStringLiteral(
                       "INSERT INTO folder_categories (folder_id, category_id, position) VALUES (?, ?, ?)"),
                   {folderId, categories.at(i), i});
        // Both links lead to the same folder; only the second is stored with a password hash. The
        // tokens are kept in variables because the links are announced after the commit.
        const QString publicToken = SecretHasher::randomToken(24);
        const QString protectedToken = SecretHasher::randomToken(24);
        db.run(QStringLiteral(
                   "INSERT INTO shares (user_id, folder_id, token, label, email, password_hash, created_at) "
                   "VALUES (?, ?, ?, ?, ?, NULL, ?)"),
               {userId, folderId, publicToken, QStringLiteral("Pour le comptable"), QString(), now});
        db.run(QStringLiteral(
                   "INSERT INTO shares (user_id, folder_id, token, label, email, password_hash, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {userId, folderId, protectedToken, QStringLiteral("Pour la banque"),
                QStringLiteral("conseiller@banque.test"), sharePasswordHash, now});

        int index = 0;
        for (const DemoDocument& document : demoDocuments()) {
            ++index;
            // A day has 86400000 ms. The cast to 64 bits is needed: 50 days are 4320000000 ms,
            // more than a 32-bit int holds. The result is UTC text of fixed width, which sorts in
            // the order of time.
            const QString created =
                QDateTime::fromMSecsSinceEpoch(now - qint64(document.daysAgo) * 86400000, Qt::UTC)
                    .toString(Qt::ISODateWithMs);
            QStringList texts;
            for (const DemoPage& page : document.pages)
                texts.append(pageText(document.title, page));
            // The row comes before its files, because they are stored under its id. The client ids
            // run from demo-001, and a category of -1 is bound as a null value.
            const qint64 documentId = db.insert(
                QStringLiteral(
                    "INSERT INTO documents (user_id, client_id, title, ocr_text, category_id, page_count, "
                    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {userId, QStringLiteral("demo-%1").arg(index, 3, 10, QChar(u'0')), document.title,
                 texts.join(QStringLiteral("\n\n")),
                 document.category >= 0 ? QVariant(categories.at(document.category)) : QVariant(),
                 int(document.pages.size()), created, created});
            writtenDocuments.append(documentId);
            // `index` was raised at the top of the loop and counts from 1, while `drawn` counts
            // from 0.
            const QByteArray& pdf = drawn.at(index - 1).pdf;
            const QString pdfName =
                DocumentFiles::newFileName(QStringLiteral("document"), QStringLiteral("pdf"));
            m_context.files.write(documentId, pdfName, pdf);
            db.run(QStringLiteral("UPDATE documents SET pdf_file = ?, pdf_size = ? WHERE id = ?"),
                   {pdfName, qint64(pdf.size()), documentId});
            // Page numbers start at 1, but the texts and images are indexed from 0. Width and
            // height are those of the drawn PNG.
            for (int i = 0; i < document.pages.size(); ++i) {
                const QString name = DocumentFiles::newFileName(
                    QStringLiteral("page-%1").arg(i + 1, 3, 10, QChar(u'0')), QStringLiteral("png"));
                m_context.files.write(documentId, name, drawn.at(index - 1).pages.at(i));
                db.run(QStringLiteral(
                           "INSERT INTO pages (document_id, page_number, extension, file_name, text, width, "
                           "height) VALUES (?, ?, 'png', ?, ?, ?, ?)"),
                       {documentId, i + 1, name, texts.at(i), kA4Points.width(), kA4Points.height()});
            }
        }
        m_context.settings.setValue(QStringLiteral("demo_seeded"), QStringLiteral("true"));
        transaction.commit();
        // Announced after the commit, so that the password and the links shown belong to rows that
        // exist.
        m_context.announce(QStringLiteral("Compte de démonstration : %1 / mot de passe : %2")
                               .arg(email, m_context.options.demoPassword));
        m_context.announce(QStringLiteral("Lien partagé public : %1").arg(m_context.shareUrl(publicToken)));
        m_context.announce(QStringLiteral("Lien partagé protégé : %1 (mot de passe : %2)")
                               .arg(m_context.shareUrl(protectedToken), m_context.options.demoSharePassword));
    } catch (...) {
        // The transaction object is gone by now and its rows are rolled back. Files kept outside
        // the database do not follow a rollback, so they are removed here before the error goes
        // on.
        for (const qint64 id : writtenDocuments)
            m_context.files.removeAll(id);
        throw;
    }
    return true;
}
