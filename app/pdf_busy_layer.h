#pragma once

#include <QWidget>

class QLabel;

namespace tk {
class Button;
class CircularProgress;
class LinearProgress;
} // namespace tk

// The busy layer of the PDF tools screen: black at 20 % over the screen's content, a busy indicator,
// and while a job walks pages a bar with "Page k / n" (or the page whose text is being recognised) and
// "Annuler". It swallows every input meant for the content; Esc cancels like "Annuler".
class PdfBusyLayer : public QWidget {
    Q_OBJECT
public:
    explicit PdfBusyLayer(QWidget* parent = nullptr);

    // A job has started (the bar is shown once it tells its progress) or ended.
    void setJobRunning(bool running);
    bool isJobRunning() const { return m_running; }
    // `done` of `total` pages (total 0: not known), or while `writing`, `done` percent written, or
    // while `recognising`, `done` of the `total` pages without text recognised.
    void setProgress(int done, int total, bool writing, bool recognising = false);
    QString progressText() const;
    double progressValue() const;
    tk::Button* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* m_card;
    tk::CircularProgress* m_spinner;
    tk::LinearProgress* m_bar;
    QLabel* m_line;
    tk::Button* m_cancel;
    bool m_running = false;
};
