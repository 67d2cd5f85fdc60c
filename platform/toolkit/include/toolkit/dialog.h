#pragma once

#include <toolkit/modal_overlay.h>

#include <QCoroTask>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace tk {

class Button;

// A modal dialog: title, content, actions (right-aligned, the last one is the default that Enter
// activates).
//
//     auto* dialog = new tk::Dialog("Renommer");
//     auto* name = dialog->add(new tk::TextField("Nom du document"));
//     dialog->addAction("Annuler");
//     dialog->addAction("Enregistrer", [=] { dialog->close(name->text().trimmed()); });
//     const QVariant result = co_await dialog->open(this);
class Dialog : public ModalOverlay {
    Q_OBJECT
public:
    explicit Dialog(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // A title with a leading icon ("system_update").
    void setTitleIcon(const QString& icon);
    // A paragraph of text in the content.
    QLabel* addText(const QString& text);
    template <typename W> W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    // A button of the action row; without `onClick` it closes the dialog with no result.
    Button* addAction(const QString& text, std::function<void()> onClick = {});
    Button* defaultAction() const { return m_default; }
    // The content width (280 to 560 logical pixels, 400 unless set).
    void setContentWidth(int width) { m_width = width; }

    // Asks a yes/no question; true only for `confirmText`.
    static QCoro::Task<bool> confirm(QWidget* context, const QString& title, const QString& text,
                                     const QString& cancelText, const QString& confirmText);

protected:
    QRect cardGeometry(const QRect& area) const override;
    QWidget* defaultFocus() const override;
    void activateDefault() override;

private:
    void addWidget(QWidget* widget);

    QLabel* m_titleIcon;
    QLabel* m_title;
    QWidget* m_content;
    QHBoxLayout* m_actions;
    Button* m_default = nullptr;
    int m_width = 400;
    mutable QRect m_placedIn; // the area the shown card was last placed in
};

} // namespace tk
