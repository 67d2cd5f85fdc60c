// The application's entry point, called by the UI engine with the view to build the root in.
#include "desktop_platform.h"

#include <plivora_app.h>

#include <QColor>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The page background of the theme.
constexpr QRgb kPageBackground = 0xFFF6F8FA;

QWidget* createRoot(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new QWidget(view);
    root->setObjectName(QStringLiteral("PlivoraApp"));
    root->setWindowTitle(QStringLiteral("Plivora"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kPageBackground));
    root->setPalette(palette);
    layout->addWidget(root);
    return root;
}

} // namespace

extern "C" Q_DECL_EXPORT int plivora_main(const PlivoraAppContext* context) {
    if (!context || context->struct_size < sizeof(PlivoraAppContext) || !context->root_parent)
        return 1;
    QWidget* root = createRoot(static_cast<QWidget*>(context->root_parent));
    Platform::install(new DesktopPlatform(*context, root));
    return 0;
}
