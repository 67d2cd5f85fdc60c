// A small application library for the engine, plug-in and host tests: it records what the engine hands
// it and, asked by its arguments, closes its window after the first frame.
#include <plivora_app.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

namespace {

// Counts events for the tests to read; the numbers live in the widget, so they start at zero with
// each new Root and go when it is destroyed.
class Root : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    int fontChanges = 0;

protected:
    // Counting happens here, ahead of QWidget's own handling, and the event is passed on in both
    // cases, so the widget still behaves as a plain QWidget.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        if (event->type() == QEvent::ApplicationFontChange)
            ++fontChanges;
        return QWidget::event(event);
    }
};

// Becomes null by itself when the parent view deletes the widget, so the readers below can answer
// -1 or false instead of touching a dead object.
QPointer<Root> g_root;
std::string g_arguments;
int g_paintsAtFirstFrame = -1;
PlivoraAppContext g_context;
std::string g_lastAnswer;
// Keeps growing for as long as the library stays loaded; a caller compares it with a value read
// earlier, not with zero.
int g_answers = 0;

void onAnswer(void*, bool success, const char* json) {
    g_lastAnswer = std::string(success ? "ok " : "error ") + json;
    ++g_answers;
}

} // namespace

extern "C" {

Q_DECL_EXPORT int plivora_main(const PlivoraAppContext* context) {
    // Copied because plivora_test_invoke needs the engine and its function pointers after this
    // call has returned.
    g_context = *context;
    g_arguments.clear();
    // Joins with a bar between arguments: "un" and "deux mots" give "un|deux mots".
    for (int i = 0; i < context->argc; ++i)
        g_arguments += std::string(i ? "|" : "") + context->argv[i];
    auto* view = static_cast<QWidget*>(context->root_parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    g_root = new Root(view);
    layout->addWidget(g_root);
    bool closeAfterFirstFrame = false;
    for (int i = 0; i < context->argc; ++i)
        closeAfterFirstFrame |= std::string(context->argv[i]) == "--close-after-first-frame";
    // The lambda captures nothing so that it converts to a plain function pointer; the close flag
    // travels as user data, where only null or non-null matters.
    context->add_next_frame_callback(
        context->engine,
        [](void* close) {
            g_paintsAtFirstFrame = g_root ? g_root->paints : -1;
            if (close && g_root) {
                QPointer<QWidget> window = g_root->window();
                // The zero timer lets the frame callback return before the window closes, and the
                // QPointer covers a window deleted in between.
                QTimer::singleShot(0, qApp, [window] {
                    if (window)
                        window->close();
                });
            }
        },
        closeAfterFirstFrame ? &g_context : nullptr);
    return 0;
}

// A second entry point that refuses to start.
Q_DECL_EXPORT int plivora_test_refuse(const PlivoraAppContext*) {
    return 3;
}

Q_DECL_EXPORT const char* plivora_test_arguments() {
    return g_arguments.c_str();
}
Q_DECL_EXPORT int plivora_test_paints_at_first_frame() {
    return g_paintsAtFirstFrame;
}
Q_DECL_EXPORT int plivora_test_paints() {
    return g_root ? g_root->paints : -1;
}
Q_DECL_EXPORT int plivora_test_font_changes() {
    return g_root ? g_root->fontChanges : -1;
}
Q_DECL_EXPORT bool plivora_test_root_alive() {
    return !g_root.isNull();
}
Q_DECL_EXPORT void plivora_test_invoke(const char* channel, const char* method, const char* arguments) {
    g_context.invoke_method(g_context.engine, channel, method, arguments, &onAnswer, nullptr);
}
Q_DECL_EXPORT const char* plivora_test_last_answer() {
    return g_lastAnswer.c_str();
}
Q_DECL_EXPORT int plivora_test_answers() {
    return g_answers;
}
}
