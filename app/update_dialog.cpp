#include "update_dialog.h"

#include "services/platform.h"

#include <toolkit/button.h>
#include <toolkit/navigator.h> // navigator_key.h needs the complete type
#include <toolkit/navigator_key.h>

UpdateDialog::UpdateDialog(const UpdateOffer& offer, QWidget* parent)
    : tk::Dialog(QString::fromUtf8(kTitle), parent) {
    setObjectName(QStringLiteral("UpdateDialog"));
    setTitleIcon(QStringLiteral("system_update"));
    addText(offer.text());
    if (!offer.forced)
        addAction(QStringLiteral("Plus tard"));
    const QUrl url = offer.openableDownloadUrl();
    tk::Button* update = addAction(QStringLiteral("Mettre à jour"), [url] {
        if (url.isValid())
            Platform::instance().openUrl(url);
    });
    update->setIconName(QStringLiteral("download"));
    setDismissible(!offer.forced);
}

QCoro::Task<> UpdateDialog::check(QWidget* context, QUrl manifestUrl) {
    const QPointer<QWidget> guard(context);
    UpdateService service(std::move(manifestUrl));
    co_await service.check([guard] { return guard && tk::NavigatorKey::isMounted(guard); },
                           [guard](UpdateOffer offer) { return show(guard, std::move(offer)); });
}

QCoro::Task<> UpdateDialog::show(QPointer<QWidget> context, UpdateOffer offer) {
    if (!context)
        co_return;
    auto* dialog = new UpdateDialog(offer);
    co_await dialog->open(context);
}
