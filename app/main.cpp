// The application's entry point, called by the UI engine with the view to build the root in.
#include "desktop_platform.h"
#include "screens/plivora_app.h"
#include "update_dialog.h"

#include <plivora_app.h>

#include <toolkit/navigator.h> // navigator_key.h needs the complete type
#include <toolkit/navigator_key.h>
#include <toolkit/page.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Two seconds after the first frame, the update check for the root navigator's current screen; it does
// nothing when no screen is mounted then (the home screen starts its own check later).
void startUpdateCheck() {
    tk::Page* context = tk::plivoraNavigatorKey().currentContext();
    if (context && tk::NavigatorKey::isMounted(context))
        UpdateDialog::check(context);
}

void onFirstFrame(void* userData) {
    auto* root = static_cast<QPointer<QWidget>*>(userData);
    if (*root)
        QTimer::singleShot(2000, root->data(), &startUpdateCheck);
    delete root;
}

} // namespace

extern "C" Q_DECL_EXPORT int plivora_main(const PlivoraAppContext* context) {
    if (!context || context->struct_size < sizeof(PlivoraAppContext) || !context->root_parent)
        return 1;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return 1;
    // The preferences file lives in the application-data folder named after the program.
    QCoreApplication::setApplicationName(QStringLiteral("Plivora"));
    static bool themed = false;
    if (!themed) {
        tk::Theme::apply(*application);
        themed = true;
    }
    auto* view = static_cast<QWidget*>(context->root_parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new PlivoraApp(view);
    layout->addWidget(root);
    Platform::install(new DesktopPlatform(*context, root));
    if (context->add_next_frame_callback)
        context->add_next_frame_callback(context->engine, &onFirstFrame, new QPointer<QWidget>(root));
    return 0;
}
