#pragma once

#include <QVariant>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace tk {

// A labelled drop-down list of (text, value) entries, with or without a selected value.
class DropDown : public QWidget {
    Q_OBJECT
public:
    explicit DropDown(const QString& label, QWidget* parent = nullptr);

    DropDown* addItem(const QString& text, const QVariant& value);
    // Selects the entry whose value equals `value`; an unknown value clears the selection.
    void setValue(const QVariant& value);
    // The selected entry's value, empty when none is selected.
    QVariant value() const;
    DropDown* setPlaceholder(const QString& text);
    DropDown* onChanged(std::function<void(const QVariant&)> handler);
    QComboBox* comboBox() const { return m_combo; }

signals:
    void valueChanged(const QVariant& value);

private:
    QLabel* m_label;
    QComboBox* m_combo;
};

} // namespace tk
