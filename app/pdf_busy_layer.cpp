/*
 * Draws a dim layer with a card that holds a spinner, a progress bar and line, and a cancel
 * button. setJobRunning() switches the button and clears the progress; setProgress() then fills
 * and shows the line and bar, so it has to come after. Cancelling only emits cancelRequested():
 * the layer stops nothing itself and leaves that to whoever listens.
 */
#include "pdf_busy_layer.h"

#include <toolkit/button.h>
#include <toolkit/circular_progress.h>
#include <toolkit/linear_progress.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

PdfBusyLayer::PdfBusyLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PdfBusyLayer"));
    setFocusPolicy(Qt::StrongFocus);
    // The layer holds the focus while a tool runs: a screen reader names it and reads the bar's value.
    setAccessibleName(QStringLiteral("Traitement en cours"));
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    // The widgets are made without a parent: the layouts hand them to the card, and the card to
    // the layer, which then deletes them.
    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("PdfBusyCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card, so the background and rounded corners do not spread to the
    // widgets inside it.
    m_card->setStyleSheet(QStringLiteral("#PdfBusyCard { background: %1; border-radius: 18px; }")
                              .arg(tk::Theme::color(tk::Theme::colors().surface).name()));
    m_card->setFixedWidth(320);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    m_spinner = new tk::CircularProgress(40);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_bar = new tk::LinearProgress;
    m_bar->setValue(0);
    m_bar->setObjectName(QStringLiteral("PdfBusyBar"));
    layout->addWidget(m_bar);
    m_line = tk::text(QString(), tk::TextStyle::BodyMedium);
    m_line->setAlignment(Qt::AlignHCenter);
    m_line->setObjectName(QStringLiteral("PdfBusyProgress"));
    layout->addWidget(m_line);
    m_cancel = new tk::Button(QStringLiteral("Annuler"), tk::Button::Text);
    m_cancel->onClick([this] { emit cancelRequested(); });
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    outer->addWidget(m_card);
    // Comes last because it touches the button, the bar and the line, which must exist by then.
    setJobRunning(false);
}

void PdfBusyLayer::setJobRunning(bool running) {
    // Without a job (the picker or a dialog of the tool is up) the layer only shows that it is busy.
    m_running = running;
    m_cancel->setVisible(running);
    // The bar and line stay hidden until the first setProgress(), so nothing of an earlier job
    // shows.
    m_bar->hide();
    m_line->clear();
    m_line->hide();
    m_bar->setValue(0);
}

void PdfBusyLayer::setProgress(int done, int total, bool writing, bool recognising) {
    // Recognising wins when both flags are set. With 2 of 5 pages done the line says page 3 / 5,
    // while the bar counts finished pages only and stands at 0.4.
    if (recognising) {
        // The page being recognised: the first while none is done, the last once all are.
        const int page = total > 0 ? qMin(done + 1, total) : done + 1;
        m_line->setText(total > 0
                            ? QStringLiteral("Reconnaissance du texte : page %1 / %2").arg(page).arg(total)
                            : QStringLiteral("Reconnaissance du texte : page %1").arg(page));
        m_bar->setValue(total > 0 ? double(qMin(done, total)) / total : -1);
    } else if (writing) {
        // Here done is a percentage and total is not used: 40 shows 40 % and sets the bar to 0.4.
        m_line->setText(QStringLiteral("Écriture du fichier : %1 %").arg(done));
        m_bar->setValue(done / 100.0);
    } else if (total > 0) {
        // A done beyond the total is held at the total, so the bar does not pass 1.
        m_line->setText(QStringLiteral("Page %1 / %2").arg(qMin(done, total)).arg(total));
        m_bar->setValue(double(qMin(done, total)) / total);
    } else {
        m_line->setText(QStringLiteral("Page %1").arg(done));
        // Without a total there is no fraction to show, so the bar gets -1 instead.
        m_bar->setValue(-1);
    }
    m_bar->setAccessibleDescription(m_line->text());
    m_bar->show();
    m_line->show();
}

QString PdfBusyLayer::progressText() const {
    // isHidden() looks at the line's own state, so the text is returned even while the layer
    // itself is not on screen.
    return m_line->isHidden() ? QString() : m_line->text();
}

double PdfBusyLayer::progressValue() const {
    return m_bar->value();
}

void PdfBusyLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 51 out of 255 is black at 20 %, so the content below stays visible.
    painter.fillRect(rect(), QColor(0, 0, 0, 51));
}

void PdfBusyLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit cancelRequested();
        event->accept();
        return;
    }
    // Nothing under the layer reacts while a tool runs.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PdfBusyLayer::mousePressEvent(QMouseEvent* event) {
    // QWidget ignores a press by default, which would pass it on to the parent; accepting it stops
    // it here.
    event->accept();
}
