#pragma once

#include <toolkit/theme.h>

#include <QLabel>

namespace tk {

// Text that the user can select and copy with the mouse or the keyboard.
class SelectableText : public QLabel {
    Q_OBJECT
public:
    explicit SelectableText(const QString& text, TextStyle style = TextStyle::BodyMedium,
                            QWidget* parent = nullptr);
};

} // namespace tk
