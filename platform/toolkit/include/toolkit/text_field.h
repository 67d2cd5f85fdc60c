#pragma once

#include <QLineEdit>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;

namespace tk {

class IconButton;
class IconLabel;

// A labelled text field: label above, hint inside, optional prefix icon, obscured text with an eye
// toggle, error text and a character counter under it. Enter calls the submit handler (or, without
// one, the default action of the dialog or page around it).
class TextField : public QWidget {
    Q_OBJECT
public:
    enum Keyboard { Plain, Email, Number };

    explicit TextField(const QString& label, QWidget* parent = nullptr);

    TextField* setHint(const QString& hint);
    TextField* setPrefixIcon(const QString& icon);
    TextField* setKeyboard(Keyboard keyboard);
    // Hides the characters behind "•"; with `toggle`, an eye button shows or hides them, with the
    // tooltips "Afficher le mot de passe" / "Masquer le mot de passe".
    TextField* setObscured(bool obscured, bool toggle = true);
    TextField* setMaxLength(int length);
    TextField* onSubmit(std::function<void()> handler);
    TextField* onChanged(std::function<void(const QString&)> handler);

    QString text() const { return m_edit->text(); }
    void setText(const QString& text) { m_edit->setText(text); }
    void clear() { m_edit->clear(); }
    void setError(const QString& error);
    QString error() const;
    bool isObscured() const { return m_edit->echoMode() == QLineEdit::Password; }
    void setTextVisible(bool visible);

    QLineEdit* edit() const { return m_edit; }
    IconButton* visibilityToggle() const { return m_toggle; }
    QString label() const;

    static QString showTooltip() { return QStringLiteral("Afficher le mot de passe"); }
    static QString hideTooltip() { return QStringLiteral("Masquer le mot de passe"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void submitted();
    void textChanged(const QString& text);

private:
    void refreshBox();
    void refreshCounter();

    QLabel* m_label;
    QFrame* m_box;
    IconLabel* m_prefix = nullptr;
    QLineEdit* m_edit;
    IconButton* m_toggle = nullptr;
    QLabel* m_error;
    QLabel* m_counter;
    std::function<void()> m_onSubmit;
};

} // namespace tk
