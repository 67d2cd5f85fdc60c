/*
 * Shows short messages one at a time in a bubble near the bottom of its root widget. show and
 * showWithAction find the application root and add to its queue; a null m_current means that
 * nothing is up, and then the message appears at once. Otherwise it waits until the timer or the
 * action button ends the current one through dismissCurrent, which goes on to showNext. place
 * computes the bubble's geometry anew for each message.
 */
#include <toolkit/app_root.h>
#include <toolkit/fab.h>
#include <toolkit/modal_overlay.h>
#include <toolkit/navigator.h>
#include <toolkit/overlay_host.h>
#include <toolkit/page.h>
#include <toolkit/snack_area.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tk {

SnackArea::SnackArea(QWidget* root)
    : QWidget(root), m_label(new QLabel(this)), m_action(new QPushButton(this)), m_timer(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_label, 1);
    row->addWidget(m_action);
    layout->addLayout(row);
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setFont(Theme::font(TextStyle::LabelLarge));
    m_action->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                                .arg(Theme::color(Theme::colors().inversePrimary).name()));
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, &SnackArea::triggerAction);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(Theme::font(TextStyle::BodyMedium));
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Theme::color(Theme::colors().inverseOnSurface));
    m_label->setPalette(p);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackArea::dismissCurrent);
    hide();
}

// If no application root is found, the message is dropped silently.
void SnackArea::show(const QString& text, int durationMs) {
    if (AppRoot* root = AppRoot::of(nullptr))
        root->snacks()->enqueue(text, durationMs);
}

void SnackArea::enqueue(const QString& text, int durationMs) {
    enqueue(text, durationMs, QString(), {});
}

void SnackArea::showWithAction(const QString& text, const QString& actionText, std::function<void()> action,
                               int durationMs) {
    if (AppRoot* root = AppRoot::of(nullptr))
        root->snacks()->enqueue(text, durationMs, actionText, std::move(action));
}

void SnackArea::enqueue(const QString& text, int durationMs, const QString& actionText,
                        std::function<void()> action) {
    // Zero or a negative duration selects defaultDuration.
    m_queue.enqueue({text, durationMs > 0 ? durationMs : defaultDuration, actionText, std::move(action)});
    if (m_current.isNull())
        showNext();
}

QString SnackArea::currentActionText() const {
    return m_action->isHidden() ? QString() : m_action->text();
}

void SnackArea::triggerAction() {
    // Copied first, because dismissCurrent may bring up the next message and overwrite m_onAction.
    // Running the action last means that a message it enqueues finds the bubble free if nothing
    // else was waiting.
    std::function<void()> action = m_onAction;
    dismissCurrent();
    if (action)
        action();
}

void SnackArea::dismissCurrent() {
    if (m_current.isNull())
        return;
    m_timer->stop();
    const QString text = m_current;
    m_current = QString();
    QWidget::hide();
    emit messageHidden(text);
    showNext();
}

void SnackArea::showNext() {
    if (m_queue.isEmpty())
        return;
    const Message message = m_queue.dequeue();
    m_current = message.text;
    // Only the label is shortened, to 500 characters and 4 lines; m_current and both signals carry
    // the full text.
    m_label->setText(boundedText(message.text, 500, 4));
    m_action->setText(message.actionText);
    m_action->setVisible(!message.actionText.isEmpty());
    m_onAction = message.action;
    // place returns early while m_current is null, so it must follow the assignment above. It
    // comes before the bubble is shown, which keeps the bubble from appearing at its old position.
    place();
    // Qualified, because SnackArea::show hides the base class function of that name.
    QWidget::show();
    raise();
    // Screen readers announce the message as it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    m_timer->start(message.duration);
    emit messageShown(message.text);
}

void SnackArea::place() {
    QWidget* root = parentWidget();
    if (!root || m_current.isNull())
        return;
    // A root 400 wide gives 368 with margins of 16; one 1000 wide gives the cap of 640 and a left
    // edge of 180.
    const int width = qMax(0, qMin(root->width() - 32, 640));
    layout()->activate();
    const int height = qMax(48, layout()->totalHeightForWidth(width));
    const int left = (root->width() - width) / 2;

    // What the bubble must leave free: the top sheet or dialog, else the page's bottom bar and
    // floating button.
    QList<QRect> keepClear;
    auto add = [&](const QWidget* w) {
        if (w && w->isVisible())
            keepClear.append(QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
    };
    if (auto* appRoot = qobject_cast<AppRoot*>(root)) {
        if (ModalOverlay* overlay = appRoot->overlays()->top()) {
            add(overlay->card());
        } else if (Page* page = appRoot->navigator()->top()) {
            add(page->bottomBar());
            add(page->fab());
        }
    }
    int top = root->height() - height - 16;
    // Every hit moves the bubble up, so the loop ends; it repeats because clearing one rectangle
    // can land on another already checked. With a root 800 high and a bubble of 48, top starts at
    // 736; a bar at y 720 moves it to 664, and a button from y 640 to 696 that overlaps it
    // horizontally moves it to 584.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& r : keepClear)
            if (QRect(left, top, width, height).intersects(r)) {
                top = r.top() - height - 8;
                moved = true;
            }
        if (top < 8) {
            top = 8; // no room below: the top of the window
            break;
        }
    }
    setGeometry(left, top, width, height);
    raise();
}

void SnackArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(Theme::colors().inverseSurface));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void SnackArea::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from reaching the root widget underneath.
    event->accept();
}

} // namespace tk
