/*
 * Pairs a label with a combo box whose arrow is a theme icon painted over the box. Each item
 * carries a value beside its text: setValue looks an item up by that value and value reads it
 * back. A change of the current index, by the user or by setValue, becomes valueChanged, which the
 * handlers of onChanged listen to.
 */
#include <toolkit/drop_down.h>
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStylePainter>
#include <QVBoxLayout>

namespace tk {

namespace {
// A combo box that draws the design language's arrow.
class Combo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first, so that the icon lands on top of the frame and text.
        QComboBox::paintEvent(event);
        QPainter p(this);
        const QColor c = isEnabled() ? Theme::color(Theme::colors().onSurfaceVariant)
                                     : Theme::color(Theme::colors().onSurface, 0.38);
        p.drawPixmap(width() - 34, (height() - 24) / 2,
                     Icons::pixmap(QStringLiteral("arrow_drop_down"), 24, c));
    }
};
} // namespace

DropDown::DropDown(const QString& label, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_combo(new Combo(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label->setFont(Theme::font(TextStyle::LabelMedium));
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Theme::color(Theme::colors().onSurfaceVariant));
    m_label->setPalette(p);
    m_label->setBuddy(m_combo);
    m_combo->setObjectName(QStringLiteral("tkDropDown"));
    m_combo->setFont(Theme::font(TextStyle::BodyLarge));
    m_combo->setAccessibleName(label);
    m_combo->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_label);
    layout->addWidget(m_combo);
    setFocusProxy(m_combo);
    // The index is dropped: listeners get the value of the item that is now current.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { emit valueChanged(value()); });
}

DropDown* DropDown::addItem(const QString& text, const QVariant& value) {
    const bool keepEmpty = m_combo->count() == 0 && !m_combo->placeholderText().isEmpty();
    // Filling the list must not report a change, nor must the reset to -1 below.
    const QSignalBlocker blocker(m_combo);
    m_combo->addItem(text, value);
    if (keepEmpty)
        m_combo->setCurrentIndex(-1);
    return this;
}

// An unknown value gives index -1, which clears the choice.
void DropDown::setValue(const QVariant& value) {
    m_combo->setCurrentIndex(m_combo->findData(value));
}

QVariant DropDown::value() const {
    return m_combo->currentIndex() < 0 ? QVariant() : m_combo->currentData();
}

// Set it before the first addItem, which checks it to leave nothing chosen.
DropDown* DropDown::setPlaceholder(const QString& text) {
    m_combo->setPlaceholderText(text);
    return this;
}

DropDown* DropDown::onChanged(std::function<void(const QVariant&)> handler) {
    connect(this, &DropDown::valueChanged, this,
            [handler = std::move(handler)](const QVariant& v) { handler(v); });
    return this;
}

} // namespace tk
