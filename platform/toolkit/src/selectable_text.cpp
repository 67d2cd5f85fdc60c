/*
 * A wrapping label whose text can be selected by mouse or keyboard; as plain text, any markup in
 * it appears literally.
 */
#include <toolkit/selectable_text.h>

namespace tk {

SelectableText::SelectableText(const QString& text, TextStyle style, QWidget* parent) : QLabel(text, parent) {
    setFont(Theme::font(style));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
}

} // namespace tk
