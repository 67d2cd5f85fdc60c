/*
 * Builds the update dialog from an offer and connects UpdateService to the widget tree. check
 * gives the service two callbacks, one that tests whether the screen is still there and one that
 * opens the dialog through show. Both hold the screen through a QPointer, which turns null if the
 * widget is destroyed during a wait.
 */
#include "update_dialog.h"

#include "services/deferred_delete.h"
#include "services/detach.h"
#include "services/platform.h"

#include <toolkit/button.h>
#include <toolkit/navigator.h> // navigator_key.h needs the complete type
#include <toolkit/navigator_key.h>
#include <toolkit/text.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

UpdateDialog::UpdateDialog(const UpdateOffer& offer, QWidget* parent)
    : tk::Dialog(QString::fromUtf8(kTitle), parent) {
    setObjectName(QStringLiteral("UpdateDialog"));
    setTitleIcon(QStringLiteral("system_update"));
    addText(tk::boundedText(offer.text())); // the manifest's words, a few lines of them
    if (!offer.forced)
        addAction(QStringLiteral("Plus tard"));
    const QUrl url = offer.openableDownloadUrl();
    // The URL is captured by value, since the click comes after the constructor's offer reference
    // may have ended. With an invalid URL the click opens nothing.
    tk::Button* update = addAction(QStringLiteral("Mettre à jour"), [url] {
        if (url.isValid())
            detach(Platform::instance().openUrl(url), "update download link");
    });
    update->setIconName(QStringLiteral("download"));
    setDismissible(!offer.forced);
}

QCoro::Task<> UpdateDialog::check(QWidget* context, QUrl manifestUrl) {
    const QPointer<QWidget> guard(context);
    // Held in this coroutine across the wait below, because the service's own coroutines use its
    // members until they finish.
    const auto service = makeDeferredDeleted<UpdateService>(std::move(manifestUrl));
    // Named before the co_await (the coroutine rule: docs/architecture.md, "Coroutines and GCC 12").
    const UpdateService::StillShown stillShown = [guard] {
        return guard && tk::NavigatorKey::isMounted(guard);
    };
    const UpdateService::ShowDialog showDialog = [guard](UpdateOffer offer) {
        return show(guard, std::move(offer));
    };
    co_await service->check(stillShown, showDialog);
}

QCoro::Task<> UpdateDialog::show(QPointer<QWidget> context, UpdateOffer offer) {
    if (!context)
        co_return;
    auto* dialog = new UpdateDialog(offer);
    co_await dialog->open(context);
}
