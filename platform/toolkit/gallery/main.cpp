// Renders every control of the toolkit in its states, offscreen, one PNG per control, so that the
// look can be reviewed as pictures:  plivora_gallery OUTPUT_FOLDER
#include <toolkit/app_bar.h>
#include <toolkit/app_root.h>
#include <toolkit/badge.h>
#include <toolkit/bottom_sheet.h>
#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/check_row.h>
#include <toolkit/chip.h>
#include <toolkit/circular_progress.h>
#include <toolkit/dialog.h>
#include <toolkit/drop_down.h>
#include <toolkit/entry_list.h>
#include <toolkit/expandable_card.h>
#include <toolkit/fab.h>
#include <toolkit/file_image.h>
#include <toolkit/icon_button.h>
#include <toolkit/linear_progress.h>
#include <toolkit/list_entry.h>
#include <toolkit/menu_button.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/responsive_grid.h>
#include <toolkit/scroll_column.h>
#include <toolkit/selectable_text.h>
#include <toolkit/signature_pad.h>
#include <toolkit/snack_area.h>
#include <toolkit/switch_row.h>
#include <toolkit/tab_view.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QCoroTimer>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// Set once in main before the first picture; sheet, screen and the pictures saved directly in main
// all write there.
QString g_out;

// Runs the event loop for at least `ms` milliseconds, so that layouts, repaints and timers take
// effect before a picture is taken. The program never calls exec(), so these calls are what
// delivers events between the steps.
void settle(int ms = 60) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One state of a control: the widget, shown alone in a window of the page colour.
struct State {
    QString caption;
    // Builds a new widget at each call, which the window of renderState then owns; the same
    // function can therefore serve several states.
    std::function<QWidget*()> make;
    // Runs on the widget once it is shown and the focus is settled, for what is changed after
    // construction; may be empty.
    std::function<void(QWidget*)> after = {};
    // Whether the control gets the keyboard focus; otherwise the window holds it.
    bool focus = false;
};

// Shows one state in a window of its own and returns its picture. The order matters: the control
// is shown first, then focused or not, then changed by `after`, and the window is measured again
// before the grab, since each step can alter the look or the height.
QPixmap renderState(const State& state, int width) {
    auto* window = new QWidget;
    // The window frees itself, and the control with it, once closed at the end.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, tk::Theme::color(tk::Theme::pageBackground));
    window->setPalette(p);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    // The side margins take 16 pixels each, so the control gets `width` less 32: 388 of the
    // default 420.
    layout->setContentsMargins(16, 12, 16, 12);
    QWidget* w = state.make();
    // Adding it to the layout makes the window its parent, hence its owner.
    layout->addWidget(w);
    window->resize(width, window->sizeHint().height());
    // Lets the window itself hold the focus, which the unfocused states rely on below.
    window->setFocusPolicy(Qt::StrongFocus);
    window->show();
    // A widget gets the focus only in the active window, so the window is made active before any
    // setFocus.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    settle(20);
    // Only the "focused" state shows a focus ring.
    if (state.focus) {
        // Given the reason of a Tab press, as when the control is reached from the keyboard. A
        // control that hands its focus to an inner widget has that one focused explicitly as well.
        w->setFocus(Qt::TabFocusReason);
        if (QWidget* proxy = w->focusProxy())
            proxy->setFocus(Qt::TabFocusReason);
    } else {
        // Parks the focus on the window, as Qt may otherwise give it to the control when the
        // window is activated.
        window->setFocus(Qt::OtherFocusReason);
    }
    if (state.after)
        state.after(w);
    settle();
    // `after` may have made the content taller, with an error text or an opened card for instance.
    // The window grows to the new hint but never shrinks.
    window->resize(width, qMax(window->sizeHint().height(), window->height()));
    settle(20);
    // The pixmap is a copy, so it outlives the window closed next.
    QPixmap pixmap = window->grab();
    window->close();
    return pixmap;
}

// One PNG: a column of states, each with its caption.
void sheet(const QString& name, const QList<State>& states, int width = 420) {
    // The states are all rendered before anything is painted, because the height of the output is
    // only known once their heights are added up.
    QList<QPixmap> shots;
    int height = 0;
    for (const State& s : states) {
        shots.append(renderState(s, width));
        // A pixmap's height is in device pixels; dividing by its ratio gives the logical pixels
        // used for the layout. The 22 is the gap below a state: 10 down to the rule and 12 after
        // it.
        height += shots.last().height() / shots.last().devicePixelRatio() + 22;
    }
    const qreal dpr = qApp->devicePixelRatio();
    // The 150 is the caption column on the left, and the 8 is spare height, of which the first row
    // uses 4. States of 60 and 80 give 82 + 102 + 8 = 192; the rows end at 4 + 82 + 102 = 188,
    // inside the image.
    QPixmap out(QSize(width + 150, height + 8) * dpr);
    // With the ratio set on the pixmap, the painter below works in logical pixels, like the
    // heights added up above.
    out.setDevicePixelRatio(dpr);
    out.fill(tk::Theme::color(tk::Theme::pageBackground));
    QPainter painter(&out);
    int y = 4;
    QFont f = tk::Theme::font(tk::TextStyle::LabelMedium);
    painter.setFont(f);
    for (int i = 0; i < states.size(); ++i) {
        // The same logical height as in the sum above; the two have to agree for the rows to fit
        // the image.
        const int h = int(shots[i].height() / shots[i].devicePixelRatio());
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawText(QRect(8, y, 134, h), Qt::AlignVCenter | Qt::AlignLeft, states[i].caption);
        painter.drawPixmap(150, y, shots[i]);
        painter.setPen(QColor(0xdd, 0xdd, 0xdd));
        // The rule spans captions and controls, 10 pixels below the state; the next row starts 12
        // further down.
        painter.drawLine(0, y + h + 10, width + 150, y + h + 10);
        y += h + 22;
    }
    // Painting has to be finished before the pixmap is saved.
    painter.end();
    out.save(QDir(g_out).filePath(name + QStringLiteral(".png")));
}

// A whole window: an application root with pages, overlays and messages.
void screen(const QString& name, QSize size, const std::function<void(tk::AppRoot*)>& build, int wait = 120) {
    // Has no parent, so it is deleted by hand below, after the picture is saved.
    auto* root = new tk::AppRoot;
    root->resize(size);
    root->show();
    root->activateWindow();
    QApplication::setActiveWindow(root);
    // Runs on a root that is already shown, active and at its size, so what it opens or focuses
    // acts on a live window.
    build(root);
    // Time for what `build` started to appear; callers ask for more than the default 120 ms where
    // the content needs it.
    settle(wait);
    root->grab().save(QDir(g_out).filePath(name + QStringLiteral(".png")));
    delete root;
    // Lets events left over from the deleted root be delivered before the next window is made.
    settle(20);
}

// Shorthand for a state with no `after`. It is a template so that lambdas returning different
// widget types are accepted; each is converted to the std::function of State.
template <typename F> State st(const QString& caption, F make, bool focus = false) {
    return State{caption, make, {}, focus};
}

// The page that the dialogs, sheets and messages below are drawn over. It has no parent here; the
// callers hand it to a navigator.
tk::Page* samplePage(const QString& title) {
    auto* page = new tk::Page(title);
    auto* column = page->setBody(new tk::ScrollColumn);
    column->add(tk::heading(QStringLiteral("Outils PDF")));
    // Adding a widget gives it back under its own type, which is what lets the card, its entry and
    // the arrow be written as one chain.
    column->add(new tk::Card)
        ->add(new tk::ListEntry(
            QStringLiteral("picture_as_pdf"), QStringLiteral("Tous les outils PDF"),
            QStringLiteral("Word, texte, fusionner, diviser, mot de passe, signature et filigrane")))
        ->setArrow();
    return page;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, as Qt picks its platform plug-in there. A
    // value already in the environment is kept, so the windows can be shown on a real screen
    // instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Exit code 2 stands for a missing argument, 1 for a folder that cannot be made.
    if (argc < 2) {
        QTextStream(stderr) << "usage: plivora_gallery OUTPUT_FOLDER\n";
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders as well, and succeeds when the folder is already there.
    if (!QDir().mkpath(g_out)) {
        QTextStream(stderr) << "cannot create " << g_out << "\n";
        return 1;
    }
    // Applied before the first control is built, so that all the pictures are made under the
    // theme.
    tk::Theme::apply(app);
    using namespace tk;
    // The cast is unchecked: use this only in states whose `make` returns a Button.
    const auto busy = [](QWidget* w) { static_cast<Button*>(w)->setBusy(true); };
    // Uses nothing but QWidget, so it fits the states of all the controls.
    const auto disable = [](QWidget* w) { w->setEnabled(false); };

    // Five variants with three states each, then two single ones: 17 rows in the picture.
    QList<State> buttons;
    // The first pair is spelled out to give the list its element type; the bare braces after it
    // are converted to that type.
    for (auto [variant, label] : {std::pair{Button::Filled, "Filled"},
                                  {Button::Tonal, "Tonal"},
                                  {Button::Outlined, "Outlined"},
                                  {Button::Text, "Text"},
                                  {Button::Link, "Link"}}) {
        const QString v = QString::fromLatin1(label);
        // `variant` is captured by value because sheet calls the lambda after this loop has ended.
        buttons.append(st(v + QStringLiteral(" enabled"), [variant] {
            // The enabled state shows two buttons side by side, one with a label alone and one
            // with an icon name before the label, so a plain widget is needed to hold them.
            auto* row = new QWidget;
            auto* l = new QHBoxLayout(row);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(new Button(QStringLiteral("Se connecter"), variant));
            l->addWidget(new Button(QStringLiteral("add"), QStringLiteral("Créer la catégorie"), variant));
            // Takes up the spare width, so that the buttons are not stretched to fill the row.
            l->addStretch();
            return row;
        }));
        // Written as a braced State because it needs an `after`; `focus` keeps its default, false.
        buttons.append({v + QStringLiteral(" disabled"),
                        [variant] { return new Button(QStringLiteral("Se connecter"), variant); }, disable});
        buttons.append(st(
            v + QStringLiteral(" focused"),
            [variant] { return new Button(QStringLiteral("Se connecter"), variant); }, true));
    }
    // setFullWidth lets the button fill the row, and `busy` is applied once it is shown, so the
    // picture has the busy look at full width.
    buttons.append({QStringLiteral("Filled busy"),
                    [] {
                        auto* b = new Button(QStringLiteral("Se connecter"));
                        b->setFullWidth(true);
                        return b;
                    },
                    busy});
    buttons.append({QStringLiteral("Full width"), [] {
                        auto* b = new Button(QStringLiteral("Ouvrir le PDF"));
                        b->setFullWidth(true);
                        return b;
                    }});
    // Wider than the default 420, as the enabled rows hold two buttons next to each other.
    sheet(QStringLiteral("button"), buttons, 460);

    // A narrow sheet is enough for a control this small.
    sheet(QStringLiteral("icon_button"),
          {st(QStringLiteral("enabled"),
              [] { return new IconButton(QStringLiteral("edit"), QStringLiteral("Renommer")); }),
           {QStringLiteral("disabled"), [] { return new IconButton(QStringLiteral("delete")); }, disable},
           st(
               QStringLiteral("focused"), [] { return new IconButton(QStringLiteral("share")); }, true)},
          200);

    sheet(QStringLiteral("fab"),
          {st(QStringLiteral("enabled"),
              [] {
                  return new Fab(QStringLiteral("create_new_folder"), QStringLiteral("Nouvelle catégorie"));
              }),
           {QStringLiteral("disabled"),
            [] { return new Fab(QStringLiteral("create_new_folder"), QStringLiteral("Nouvelle catégorie")); },
            disable},
           st(
               QStringLiteral("focused"),
               [] {
                   return new Fab(QStringLiteral("create_new_folder"), QStringLiteral("Nouvelle catégorie"));
               },
               true)},
          300);

    // Builds a new field at each call, so the text set in the "filled" state does not turn up in
    // the empty, focused or disabled ones.
    const auto email = [] {
        auto* f = new TextField(QStringLiteral("Adresse email"));
        f->setPrefixIcon(QStringLiteral("mail"))
            ->setHint(QStringLiteral("nom@exemple.fr"))
            ->setKeyboard(TextField::Email);
        return f;
    };
    // The base of the obscured, shown and error states, which differ only in what `after` does.
    // The text is a sample, there to give the field something to hide.
    const auto password = [] {
        auto* f = new TextField(QStringLiteral("Mot de passe"));
        f->setPrefixIcon(QStringLiteral("lock"))->setObscured(true);
        f->setText(QStringLiteral("secret123"));
        return f;
    };
    sheet(QStringLiteral("text_field"),
          {st(QStringLiteral("empty, hint"), email),
           {QStringLiteral("filled"), email,
            [](QWidget* w) { static_cast<TextField*>(w)->setText(QStringLiteral("ada@exemple.fr")); }},
           st(QStringLiteral("focused"), email, true),
           st(QStringLiteral("obscured"), password),
           {QStringLiteral("shown"), password,
            [](QWidget* w) { static_cast<TextField*>(w)->setTextVisible(true); }},
           {QStringLiteral("error"), password,
            [](QWidget* w) { static_cast<TextField*>(w)->setError(QStringLiteral("8 caractères minimum")); }},
           {QStringLiteral("disabled"), email, disable},
           {QStringLiteral("counter"), [] {
                // The sample name has 13 characters against a maximum of 80, which gives the
                // counter a value between its ends.
                auto* f = new TextField(QStringLiteral("Nom"));
                f->setHint(QStringLiteral("Ex. Factures"))
                    ->setPrefixIcon(QStringLiteral("folder"))
                    ->setMaxLength(80);
                f->setText(QStringLiteral("Factures 2024"));
                return f;
            }}});

    sheet(QStringLiteral("switch_row"),
          {st(QStringLiteral("off"),
              [] { return new SwitchRow(QStringLiteral("Protéger le lien par mot de passe")); }),
           {QStringLiteral("on"),
            [] { return new SwitchRow(QStringLiteral("Protéger le lien par mot de passe")); },
            [](QWidget* w) { static_cast<SwitchRow*>(w)->setChecked(true); }},
           {QStringLiteral("disabled off"), [] { return new SwitchRow(QStringLiteral("Protéger le lien")); },
            disable},
           {QStringLiteral("disabled on"), [] { return new SwitchRow(QStringLiteral("Protéger le lien")); },
            [](QWidget* w) {
                // A State has a single `after`, so this one both checks and disables rather than
                // using the shared `disable`.
                static_cast<SwitchRow*>(w)->setChecked(true);
                w->setEnabled(false);
            }},
           st(
               QStringLiteral("focused"),
               [] {
                   // The only switch in this sheet with a second line of text, so this row shows
                   // the subtitle and the focus together.
                   return new SwitchRow(QStringLiteral("Protéger le lien"),
                                        QStringLiteral("Un mot de passe sera demandé"));
               },
               true)});

    sheet(
        QStringLiteral("check_row"),
        {st(QStringLiteral("unchecked"),
            [] { return new CheckRow(QStringLiteral("Factures"), QStringLiteral("12 document(s)")); }),
         {QStringLiteral("checked"),
          [] { return new CheckRow(QStringLiteral("Factures"), QStringLiteral("12 document(s)")); },
          [](QWidget* w) { static_cast<CheckRow*>(w)->setChecked(true); }},
         {QStringLiteral("disabled"),
          [] { return new CheckRow(QStringLiteral("Factures"), QStringLiteral("12 document(s)")); }, disable},
         st(
             QStringLiteral("focused"), [] { return new CheckRow(QStringLiteral("Impôts")); }, true)});

    // Each item carries its page number as data next to the visible label. Three of the states
    // below use this function.
    const auto pages = [] {
        auto* d = new DropDown(QStringLiteral("Page"));
        for (int i = 1; i <= 3; ++i)
            d->addItem(QStringLiteral("Page %1").arg(i), i);
        return d;
    };
    sheet(QStringLiteral("drop_down"), {st(QStringLiteral("with value"), pages),
                                        {QStringLiteral("no value"),
                                         [] {
                                             // Has one item but selects none, and sets the
                                             // placeholder that stands in for a choice.
                                             auto* d = new DropDown(QStringLiteral("Emplacement"));
                                             d->setPlaceholder(QStringLiteral("Choisir"));
                                             d->addItem(QStringLiteral("Haut gauche"),
                                                        QStringLiteral("haut-gauche"));
                                             return d;
                                         }},
                                        {QStringLiteral("disabled"), pages, disable},
                                        st(QStringLiteral("focused"), pages, true)});

    sheet(QStringLiteral("menu_button"),
          {st(QStringLiteral("enabled"), [] { return new MenuButton; }),
           {QStringLiteral("disabled"), [] { return new MenuButton; }, disable},
           st(
               QStringLiteral("focused"), [] { return new MenuButton; }, true)},
          200);
    {
        // The menu opens as a window of its own, so renderState, which grabs only the control's
        // window, would miss it; it is opened and grabbed by hand here.
        MenuButton button;
        button.addEntry(QStringLiteral("Définir par défaut"), {}, false);
        button.addEntry(QStringLiteral("Supprimer"), {});
        QMenu* menu = button.popupMenu();
        // popup returns at once, unlike exec, so the code can go on to settle and grab the menu
        // while it is open.
        menu->popup(QPoint(10, 10));
        settle();
        menu->grab().save(QDir(g_out).filePath(QStringLiteral("menu_popup.png")));
        // Closed before the button goes out of scope at the end of the block.
        menu->hide();
    }

    sheet(QStringLiteral("chip_badge"),
          {st(QStringLiteral("chip"), [] { return new Chip(QStringLiteral("Par défaut")); }),
           st(QStringLiteral("badge icon"), [] { return new Badge(QStringLiteral("document_scanner")); }),
           st(QStringLiteral("badge text"), [] { return Badge::withText(QStringLiteral("3")); })},
          200);

    sheet(QStringLiteral("selectable_text"),
          {st(QStringLiteral("plain"),
              [] { return new SelectableText(QStringLiteral("https://exemple.fr/partage/abc123")); }),
           {QStringLiteral("selected"),
            [] {
                // Twelve characters from position 0 are selected, "Texte extrai", so the highlight
                // ends inside a word and selected and plain text can be compared on one line.
                return new SelectableText(
                    QStringLiteral("Texte extrait de la page, sélectionnable et copiable."));
            },
            [](QWidget* w) { static_cast<SelectableText*>(w)->setSelection(0, 12); }}});

    sheet(QStringLiteral("card"),
          {st(QStringLiteral("surface"),
              [] {
                  auto* c = new Card;
                  c->add(text(QStringLiteral("Catégorie"), TextStyle::TitleSmall));
                  c->add(text(QStringLiteral("Sans catégorie"), TextStyle::BodyMedium,
                              Theme::colors().onSurfaceVariant));
                  return c;
              }),
           st(
               QStringLiteral("clickable, focused"),
               [] {
                   auto* c = new Card;
                   c->add(text(QStringLiteral("Tous les outils PDF"), TextStyle::TitleSmall));
                   // The empty handler is enough to make the card clickable; nothing is clicked
                   // here.
                   c->onClick([] {});
                   return c;
               },
               true),
           st(QStringLiteral("error"),
              [] {
                  auto* c = new Card(Card::Error);
                  c->add(text(QStringLiteral("Réponse incorrecte au calcul."), TextStyle::BodyMedium,
                              Theme::colors().onErrorContainer));
                  return c;
              }),
           st(QStringLiteral("info"), [] {
               // The title is a whole sentence, longer than the row, hence the wrapping asked of
               // the entry below.
               auto* c = new Card(Card::Info);
               auto* e = c->add(new ListEntry(
                   QStringLiteral("folder"),
                   QStringLiteral(
                       "Les nouveaux scans seront classés automatiquement dans la catégorie par défaut.")));
               e->setBoldTitle()->setWrapping();
               return c;
           })});

    // An entry with all its parts: icon, two lines, a chip and a menu at its end, and a click
    // handler. The trailing, disabled and focused states share it.
    const auto entry = [] {
        auto* e = new ListEntry(QStringLiteral("star"), QStringLiteral("Factures"),
                                QStringLiteral("12 document(s)"));
        auto* menu = new MenuButton;
        menu->addEntry(QStringLiteral("Supprimer"), {});
        e->addTrailing(new Chip(QStringLiteral("Par défaut")));
        e->addTrailing(menu);
        e->onClick([] {});
        return e;
    };
    sheet(QStringLiteral("list_entry"),
          {st(QStringLiteral("trailing"), entry),
           st(QStringLiteral("arrow, long"),
              [] {
                  // The title is meant to be too long for the sheet's width, to show how an entry
                  // with an arrow deals with it.
                  auto* e = new ListEntry(
                      QStringLiteral("picture_as_pdf"),
                      QStringLiteral("Un nom de document beaucoup trop long pour tenir sur une ligne"),
                      QStringLiteral("3 page(s) • 05/03/2024"));
                  e->setArrow()->onClick([] {});
                  return e;
              }),
           {QStringLiteral("disabled"), entry, disable},
           st(QStringLiteral("focused"), entry, true)});

    sheet(QStringLiteral("expandable_card"),
          {st(QStringLiteral("collapsed"),
              [] { return new ExpandableCard(QStringLiteral("Factures"), QStringLiteral("2 document(s)")); }),
           {QStringLiteral("expanded"),
            [] {
                // Filled while still collapsed and opened in `after`. The card then needs more
                // room than the window was first given, which the second resize in renderState
                // provides.
                auto* c = new ExpandableCard(QStringLiteral("Factures"), QStringLiteral("2 document(s)"));
                c->add(new ListEntry(QStringLiteral("picture_as_pdf"), QStringLiteral("Facture EDF"),
                                     QStringLiteral("2 page(s) • 05/03/2024")))
                    ->setArrow();
                c->add(new ListEntry(QStringLiteral("picture_as_pdf"), QStringLiteral("Facture eau"),
                                     QStringLiteral("1 page(s) • 01/02/2024")))
                    ->setArrow();
                return c;
            },
            [](QWidget* w) { static_cast<ExpandableCard*>(w)->setExpanded(true); }}});

    // Returns a function rather than a widget: grid(899) is itself the `make` of a state. The
    // width is copied into the inner lambda, which runs later.
    const auto grid = [](int width) {
        return [width] {
            auto* g = new ResponsiveGrid;
            const QStringList titles{QStringLiteral("Fusionner les PDF"),
                                     QStringLiteral("Diviser le PDF"),
                                     QStringLiteral("Verrouiller le PDF"),
                                     QStringLiteral("Déverrouiller le PDF"),
                                     QStringLiteral("Signer"),
                                     QStringLiteral("Filigrane")};
            // Paired with the titles by position. The loop below counts the titles, so this list
            // must have at least as many entries; both have six.
            const QStringList icons{QStringLiteral("merge"), QStringLiteral("call_split"),
                                    QStringLiteral("lock"),  QStringLiteral("lock_open"),
                                    QStringLiteral("draw"),  QStringLiteral("branding_watermark")};
            for (int i = 0; i < titles.size(); ++i) {
                auto* card = new Card;
                card->setPadding(12);
                auto* e =
                    card->add(new ListEntry(icons[i], titles[i], QStringLiteral("Plusieurs PDF en un")));
                e->setBoldTitle();
                card->onClick([] {});
                g->add(card);
            }
            // The height of the grid follows from its width, so both are fixed here: the window
            // takes its size from the hint, and the picture then shows the grid at exactly the
            // width under test.
            g->setFixedWidth(width);
            g->setFixedHeight(g->heightForWidth(width));
            return g;
        };
    };
    // The sheet is 32 wider than the grid for the two 16 pixel margins of renderState: 899 + 32 =
    // 931. This width and the next are one pixel apart, on either side of the change of layout
    // that the captions name.
    sheet(QStringLiteral("responsive_grid_899"), {st(QStringLiteral("899 px: 2 × 1.55"), grid(899))}, 931);
    sheet(QStringLiteral("responsive_grid_900"), {st(QStringLiteral("900 px: 3 × 2.15"), grid(900))}, 932);

    // Values are fractions: 0.3 is the 30 % of the caption and 0.6 the 60 %. The linear bar
    // without a value gets a phase instead, which sets where its movement stands.
    sheet(QStringLiteral("progress"),
          {st(QStringLiteral("circular"), [] { return new CircularProgress; }),
           {QStringLiteral("circular 30 %"), [] { return new CircularProgress; },
            [](QWidget* w) { static_cast<CircularProgress*>(w)->setValue(0.3); }},
           {QStringLiteral("linear"), [] { return new LinearProgress; },
            [](QWidget* w) { static_cast<LinearProgress*>(w)->setPhase(0.5); }},
           {QStringLiteral("linear 60 %"), [] { return new LinearProgress; },
            [](QWidget* w) { static_cast<LinearProgress*>(w)->setValue(0.6); }}},
          300);

    // Lists in a window: headings, entries, an open group, a notice and 20,000 documents.
    screen(QStringLiteral("entry_list"), {720, 760}, [](AppRoot* root) {
        auto* page = new Page(QStringLiteral("Plivora"));
        auto* list = page->setBody(new EntryList);
        QList<ListItem> docs{ListItem::entry(QStringLiteral("picture_as_pdf"), QStringLiteral("Facture EDF"),
                                             QStringLiteral("2 page(s) • 05/03/2024")),
                             ListItem::entry(QStringLiteral("picture_as_pdf"), QStringLiteral("Facture eau"),
                                             QStringLiteral("1 page(s) • 01/02/2024"))};
        // A title and a button on one line, built as a plain widget and passed to the list as a
        // custom item; the stretch of 1 on the heading pushes the button to the right edge.
        auto* header = new QWidget;
        auto* hl = new QHBoxLayout(header);
        hl->setContentsMargins(20, 8, 16, 0);
        hl->addWidget(heading(QStringLiteral("Mes fichiers")), 1);
        hl->addWidget(new Button(QStringLiteral("Actualiser"), Button::Text));
        list->setItems(
            {ListItem::custom(header),
             ListItem::group(QStringLiteral("Factures"), QStringLiteral("2 document(s)"), docs),
             ListItem::group(QStringLiteral("Impôts"), QStringLiteral("0 document(s)"),
                             {ListItem::notice({}, QStringLiteral("Aucun document dans cette catégorie."))}),
             ListItem::heading(QStringLiteral("Scans récents")),
             ListItem::entry(QStringLiteral("description"), QStringLiteral("Contrat de bail"),
                             QStringLiteral("Logement • 4 page(s) • 12/01/2024")),
             ListItem::notice(QStringLiteral("folder"), QStringLiteral("Aucun scan pour le moment"))});
        // Opens "Factures", at row 1 under the header. Its two documents then take rows 2 and 3.
        list->toggleGroup(1);
        // "Impôts" is the third item given, but stands at row 4 once "Factures" is open. Swapping
        // the two calls would need other numbers.
        list->toggleGroup(4);
        root->navigator()->push(page);
        // Comes after the push, when the list is part of the shown window and can take the focus.
        list->setFocus();
        // Counted with the groups open, row 3 is the second document, "Facture eau"; the current
        // row is thus one inside a group.
        list->setCurrentIndex(list->model()->index(3, 0));
    });

    // Declared outside the callback because it is started in there and read after screen has
    // returned.
    QElapsedTimer timer;
    screen(QStringLiteral("entry_list_20000"), {720, 760}, [&timer](AppRoot* root) {
        auto* page = new Page(QStringLiteral("Plivora"));
        auto* list = page->setBody(new EntryList);
        // The heading takes row 0, so the row of a document equals its number: i = 0 becomes
        // "Document 1" at row 1.
        QList<ListItem> items{ListItem::heading(QStringLiteral("Scans récents"))};
        for (int i = 0; i < 20000; ++i)
            items.append(ListItem::entry(QStringLiteral("description"),
                                         QStringLiteral("Document %1").arg(i + 1),
                                         QStringLiteral("Sans catégorie • 1 page(s) • 05/03/2024"), i));
        root->navigator()->push(page);
        // Started after the items are made and the page is pushed, so neither counts in the figure
        // printed below.
        timer.start();
        list->setItems(std::move(items));
        // Lets the list handle its new items before it is asked to scroll to one of them.
        QApplication::processEvents();
        list->scrollTo(list->model()->index(10000, 0), QAbstractItemView::PositionAtTop);
    });
    // Read once screen has returned, so the figure also covers its two settles (120 and 20 ms),
    // the grab and the writing of the PNG.
    QTextStream(stdout) << "20,000 entries: set, laid out and drawn in " << timer.elapsed() << " ms\n";

    screen(QStringLiteral("refresh_indicator"), {600, 500}, [](AppRoot* root) {
        auto* page = new Page(QStringLiteral("Dossiers et partages"));
        auto* list = page->setBody(new EntryList);
        list->setItems({ListItem::heading(QStringLiteral("Mes dossiers")),
                        ListItem::entry(QStringLiteral("folder"), QStringLiteral("Administratif"),
                                        QStringLiteral("2 catégorie(s) • 1 partage(s)"))});
        // The refresh only sleeps for 5 seconds, far longer than the 120 ms screen waits, so the
        // indicator is still at work when the picture is taken.
        auto* indicator = RefreshIndicator::attach(
            list, []() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::seconds(5)); });
        root->navigator()->push(page);
        // Started last, when the list has its items and its page is on screen.
        indicator->refresh();
    });

    // Holds the sample image for the next screen. The folder is deleted with this object, at the
    // end of main.
    QTemporaryDir scratch;
    {
        QImage page(600, 840, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        p.setPen(QPen(Qt::darkGray, 3));
        // Ruled lines stand in for text, from y = 80 to 760. The remainder varies where they end:
        // 460 at y = 80, 540 at 120 and 500 at 160, then the same again.
        for (int y = 80; y < 780; y += 40)
            p.drawLine(60, y, 540 - (y % 120), y);
        // The painter has to let go of the image before it is saved.
        p.end();
        page.save(scratch.filePath(QStringLiteral("page.png")));
    }
    screen(
        QStringLiteral("file_image"), {560, 760},
        [&scratch](AppRoot* root) {
            auto* page = new Page(QStringLiteral("Facture EDF"));
            auto* column = page->setBody(new ScrollColumn);
            auto* card = column->add(new Card);
            card->add(text(QStringLiteral("2 page(s)"), TextStyle::TitleSmall));
            // The same file is shown twice, then one that was never written, so the picture has
            // both the loaded look and that of a file that cannot be found.
            card->add(new FileImage(scratch.filePath(QStringLiteral("page.png"))));
            card->add(new FileImage(scratch.filePath(QStringLiteral("page.png"))));
            card->add(new FileImage(scratch.filePath(QStringLiteral("missing.png"))));
            root->navigator()->push(page);
        },
        400);

    sheet(
        QStringLiteral("signature_pad"),
        {st(QStringLiteral("empty"), [] { return new SignaturePad; }),
         st(
             QStringLiteral("drawn, focused"),
             [] {
                 // The strokes are added while the pad is being built, before it has been shown or
                 // given its size in the window.
                 auto* pad = new SignaturePad;
                 // A wave of 61 points: x runs from 40 to 310, and the last term lifts the line by
                 // 36 pixels towards its end, like handwriting that climbs.
                 SignaturePad::Stroke s;
                 for (int i = 0; i <= 60; ++i)
                     s.append(QPointF(40 + i * 4.5, 120 + 40 * std::sin(i / 6.0) - i * 0.6));
                 pad->addStroke(s);
                 // A second, separate stroke under the wave, so that the pad is seen to hold more
                 // than one.
                 pad->addStroke({QPointF(80, 150), QPointF(140, 160), QPointF(240, 155), QPointF(300, 150)});
                 pad->toPng().isEmpty();
                 return pad;
             },
             true)},
        400);
    {
        // A pad that is never shown: this picture is what the pad exports, not a grab of the
        // widget as in the other sheets.
        SignaturePad pad;
        SignaturePad::Stroke s;
        // Keeps x between 20 and 140 and y between 10 and 50.
        for (int i = 0; i <= 60; ++i)
            s.append(QPointF(20 + i * 2, 30 + 20 * std::sin(i / 6.0)));
        pad.addStroke(s);
        // toPng gives the bytes of a finished PNG, so they are written as they are rather than
        // through a pixmap.
        QFile file(QDir(g_out).filePath(QStringLiteral("signature_export.png")));
        if (file.open(QIODevice::WriteOnly))
            file.write(pad.toPng());
    }

    screen(QStringLiteral("page"), {900, 640}, [](AppRoot* root) {
        // Pushed first, so that the page under test lies on top of another one instead of being
        // alone in the navigator.
        root->navigator()->push(samplePage(QStringLiteral("Plivora")));
        auto* page = new Page(QStringLiteral("Dossiers et partages"));
        // The tabs take the place of the single body that the other pages set.
        auto* tabs = page->setTabs(new TabView);
        auto* folders = new ScrollColumn;
        // The same title and button line as in the entry list, here an ordinary widget at the top
        // of a scrolling column.
        auto* header = new QWidget;
        auto* hl = new QHBoxLayout(header);
        hl->setContentsMargins(20, 8, 16, 8);
        hl->addWidget(heading(QStringLiteral("Mes dossiers")), 1);
        hl->addWidget(
            new Button(QStringLiteral("create_new_folder"), QStringLiteral("Nouveau"), Button::Tonal));
        folders->add(header);
        auto* card = folders->add(new Card);
        auto* e = card->add(new ListEntry(QStringLiteral("folder"), QStringLiteral("Administratif"),
                                          QStringLiteral("2 catégorie(s) • 1 partage(s)")));
        e->setBoldTitle();
        auto* menu = new MenuButton;
        menu->addEntry(QStringLiteral("Gérer les catégories"), {});
        e->addTrailing(menu);
        tabs->addTab(QStringLiteral("folder"), QStringLiteral("Dossiers"), folders);
        // The second tab needs only its label here, so an empty column does for its content.
        tabs->addTab(QStringLiteral("link"), QStringLiteral("Liens partagés"), new ScrollColumn);
        page->appBar()->addAction(QStringLiteral("refresh"), QStringLiteral("Actualiser"), [] {});
        page->setFab(new Fab(QStringLiteral("create_new_folder"), QStringLiteral("Nouvelle catégorie")));
        // With the bar, the page shows its app bar action, tabs, floating button and bottom bar at
        // once, to see how they share the window.
        auto* bar = new NavigationBar;
        bar->addDestination(QStringLiteral("home"), QStringLiteral("Accueil"));
        bar->addDestination(QStringLiteral("folder"), QStringLiteral("Catégories"));
        page->setBottomBar(bar);
        root->navigator()->push(page);
    });

    screen(QStringLiteral("dialog"), {800, 560}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Plivora")));
        // Nobody answers the question: the call leaves the dialog open, and the picture is taken
        // while it waits.
        Dialog::confirm(root, QStringLiteral("Supprimer le document ?"),
                        QStringLiteral("Le PDF et les images seront supprimés de cet appareil."),
                        QStringLiteral("Annuler"), QStringLiteral("Supprimer"));
    });
    screen(QStringLiteral("dialog_fields"), {800, 640}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Outils PDF")));
        auto* dialog = new Dialog(QStringLiteral("Protéger le PDF"));
        // Set before the dialog is opened, as are its fields and actions.
        dialog->setBarrierDismissible(false);
        auto* a = dialog->add(new TextField(QStringLiteral("Mot de passe")));
        a->setObscured(true);
        // One field filled and the other empty fits the message shown below, that the passwords do
        // not match.
        a->setText(QStringLiteral("abc"));
        auto* b = dialog->add(new TextField(QStringLiteral("Confirmer le mot de passe")));
        b->setObscured(true);
        dialog->addAction(QStringLiteral("Annuler"));
        dialog->addAction(QStringLiteral("Valider"), [] {});
        dialog->open(root);
        // Called after the dialog is open, so the picture shows the message and the dialog
        // together. No root is passed to it.
        SnackArea::show(QStringLiteral("Les mots de passe ne correspondent pas."));
    });
    screen(QStringLiteral("dialog_update"), {800, 560}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Plivora")));
        auto* dialog = new Dialog(QStringLiteral("Mise à jour disponible"));
        dialog->setTitleIcon(QStringLiteral("system_update"));
        dialog->setDismissible(false);
        dialog->addText(QStringLiteral("Une nouvelle version de Plivora est disponible.\n\nVersion actuelle "
                                       ": 1.0.0\nNouvelle version : 1.0.1"));
        dialog->addAction(QStringLiteral("Plus tard"));
        // addAction gives back the button it made, which is how this one gets its icon.
        auto* update = dialog->addAction(QStringLiteral("Mettre à jour"), [] {});
        update->setIconName(QStringLiteral("download"));
        dialog->open(root);
    });
    screen(QStringLiteral("signature_dialog"), {800, 600}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Outils PDF")));
        // top() is the page just pushed; it is marked busy before the dialog opens over it, so
        // both layers are in the picture.
        root->navigator()->top()->setBusyLayer(true);
        auto* dialog = new Dialog(QStringLiteral("Votre signature"));
        dialog->setContentWidth(360);
        auto* pad = dialog->add(new SignaturePad);
        // The points run from x = 40 to 320, inside the content width of 360 set above.
        pad->addStroke({QPointF(40, 120), QPointF(90, 60), QPointF(120, 140), QPointF(180, 70),
                        QPointF(240, 130), QPointF(320, 90)});
        dialog->addAction(QStringLiteral("Effacer"), [] {});
        dialog->addAction(QStringLiteral("Annuler"));
        dialog->addAction(QStringLiteral("Continuer"), [] {});
        dialog->open(root);
    });
    screen(QStringLiteral("placement_dialog"), {800, 640}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Outils PDF")));
        auto* dialog = new Dialog(QStringLiteral("Placer la signature"));
        dialog->addText(QStringLiteral("PDF de 3 page(s). Ajoutez la signature sur les pages souhaitées."));
        // Named `page` for the choice of a page number; it is a drop-down, not a Page.
        auto* page = dialog->add(new DropDown(QStringLiteral("Page")));
        for (int i = 1; i <= 3; ++i)
            page->addItem(QStringLiteral("Page %1").arg(i), i);
        auto* where = dialog->add(new DropDown(QStringLiteral("Emplacement")));
        where->addItem(QStringLiteral("Bas droite"), QStringLiteral("bas-droite"));
        auto* added = dialog->add(text(QStringLiteral("Signatures ajoutées :"), TextStyle::TitleSmall));
        Q_UNUSED(added);
        // Stands for a signature already placed, with a button to remove it, so the dialog is
        // shown part of the way through its use.
        auto* line = dialog->add(new ListEntry(QString(), QStringLiteral("Page 2 • Centre")));
        line->addTrailing(new IconButton(QStringLiteral("delete"), QStringLiteral("Supprimer")));
        dialog->addAction(QStringLiteral("Annuler"));
        dialog->addAction(QStringLiteral("Ajouter"), [] {});
        auto* create = dialog->addAction(QStringLiteral("Créer le PDF"), [] {});
        // Disabled through the button that addAction returned, to show an unavailable action next
        // to two available ones.
        create->setEnabled(false);
        dialog->open(root);
    });
    screen(QStringLiteral("bottom_sheet"), {800, 600}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Facture EDF")));
        // Inside this lambda the name hides the function sheet, which cannot be called here.
        auto* sheet = new BottomSheet(QStringLiteral("Changer de catégorie"));
        // The checked icon marks the current category. These are ordinary entries, so the choice
        // is shown by the icon names alone.
        sheet->addEntry(QStringLiteral("radio_button_checked"), QStringLiteral("Factures"),
                        QStringLiteral("12 document(s)"));
        sheet->addEntry(QStringLiteral("radio_button_unchecked"), QStringLiteral("Impôts"),
                        QStringLiteral("3 document(s)"));
        sheet->addEntry(QStringLiteral("radio_button_unchecked"), QStringLiteral("Sans catégorie"));
        sheet->open(root);
    });
    screen(QStringLiteral("account_sheet"), {800, 600}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Plivora")));
        auto* sheet = new BottomSheet(QStringLiteral("Mon compte"));
        // Groups the lines of the sheet in one widget, which gives them common side margins of 16.
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(16, 0, 16, 0);
        l->addWidget(
            text(QStringLiteral("ada@exemple.fr"), TextStyle::BodyLarge, Theme::colors().onSurfaceVariant));
        // Aligned to the left, so the link keeps its own width instead of filling the row like the
        // buttons below.
        l->addWidget(
            new Button(QStringLiteral("language"), QStringLiteral("https://plivora.example/"), Button::Link),
            0, Qt::AlignLeft);
        for (auto label :
             {QStringLiteral("Modifier mon mot de passe"), QStringLiteral("Synchroniser mes documents")}) {
            auto* b = new Button(label, Button::Tonal);
            b->setFullWidth(true);
            l->addWidget(b);
        }
        // Named for signing out; it has no handler, like the other buttons of this sheet.
        auto* out = new Button(QStringLiteral("logout"), QStringLiteral("Se déconnecter"), Button::Outlined);
        out->setFullWidth(true);
        l->addWidget(out);
        sheet->add(box);
        sheet->open(root);
    });
    screen(QStringLiteral("snack"), {800, 500}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Plivora")));
        // The message is grabbed while it is up, after the default wait of 120 ms.
        SnackArea::show(QStringLiteral("Mot de passe réinitialisé. Vous pouvez vous connecter."));
    });
    screen(QStringLiteral("busy_layer"), {800, 500}, [](AppRoot* root) {
        root->navigator()->push(samplePage(QStringLiteral("Outils PDF")));
        // The same layer as under the signature dialog, here without anything over it.
        root->navigator()->top()->setBusyLayer(true);
    });

    // A sign-in form put together from the controls, to judge them side by side.
    screen(QStringLiteral("sample_sign_in"), {1000, 900}, [](AppRoot* root) {
        auto* page = new Page;
        auto* column = page->setBody(new ScrollColumn);
        // The window is 1000 wide, so the form stays a column of at most 460 instead of spreading
        // out.
        column->setMaxContentWidth(460);
        column->setVerticallyCentred(true);
        auto* card = column->add(new Card);
        card->setPadding(24);
        card->contentLayout()->setSpacing(14);
        // Goes through the layout because add takes no alignment; the same is done below for the
        // text buttons and the link.
        card->contentLayout()->addWidget(new Badge(QStringLiteral("document_scanner")), 0, Qt::AlignHCenter);
        auto* title = card->add(text(QStringLiteral("Plivora"), TextStyle::HeadlineMedium));
        title->setAlignment(Qt::AlignHCenter);
        auto* subtitle = card->add(
            text(QStringLiteral("Connexion"), TextStyle::TitleMedium, Theme::colors().onSurfaceVariant));
        subtitle->setAlignment(Qt::AlignHCenter);
        // A card inside the card: the error sits between the subtitle and the fields, where it
        // pushes the rest of the form down.
        auto* error = card->add(new Card(Card::Error));
        error->add(text(QStringLiteral("Réponse incorrecte au calcul."), TextStyle::BodyMedium,
                        Theme::colors().onErrorContainer));
        card->add(new TextField(QStringLiteral("Adresse email")))
            ->setPrefixIcon(QStringLiteral("mail"))
            ->setKeyboard(TextField::Email);
        card->add(new TextField(QStringLiteral("Mot de passe")))
            ->setPrefixIcon(QStringLiteral("lock"))
            ->setObscured(true);
        // A second nested card, for the sum to solve. Its field asks for the number keyboard,
        // where the address field above asks for the email one.
        auto* check = card->add(new Card(Card::Info));
        check->add(text(QStringLiteral("Vérification"), TextStyle::TitleSmall));
        check->add(text(QStringLiteral("Résous cette addition : 3 + 5 = ?")));
        check->add(new TextField(QStringLiteral("Ta réponse")))->setKeyboard(TextField::Number);
        check->contentLayout()->addWidget(new Button(QStringLiteral("Nouvelle addition"), Button::Text), 0,
                                          Qt::AlignRight);
        auto* submit = card->add(new Button(QStringLiteral("Se connecter")));
        // The main button fills the card, while the text buttons under it keep their own width,
        // centred.
        submit->setFullWidth(true);
        card->contentLayout()->addWidget(new Button(QStringLiteral("Créer un compte"), Button::Text), 0,
                                         Qt::AlignHCenter);
        card->contentLayout()->addWidget(new Button(QStringLiteral("Mot de passe oublié ?"), Button::Text), 0,
                                         Qt::AlignHCenter);
        card->contentLayout()->addWidget(new Button(QStringLiteral("https://plivora.example/"), Button::Link),
                                         0, Qt::AlignHCenter);
        // Pushed only when complete, so the form is laid out on screen with all its parts in
        // place.
        root->navigator()->push(page);
    });

    // Reached without app.exec(): the pictures were made one after another above, with settle and
    // the calls to processEvents doing the event handling.
    QTextStream(stdout) << "gallery written to " << g_out << "\n";
    return 0;
}
