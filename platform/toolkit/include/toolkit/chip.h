#pragma once

#include <QLabel>

namespace tk {

// A small rounded label ("Par défaut"), optionally with a leading icon.
class Chip : public QLabel {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);
};

} // namespace tk
