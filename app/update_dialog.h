#pragma once

#include "services/update_service.h"

#include <toolkit/dialog.h>

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

// The update dialog: the published version against the running one, "Plus tard" unless the update is
// forced (a forced dialog cannot be dismissed), and "Mettre à jour", which opens an http or https
// download address in the browser and leaves the dialog open.
class UpdateDialog : public tk::Dialog {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Mise à jour disponible";

    explicit UpdateDialog(const UpdateOffer& offer, QWidget* parent = nullptr);

    // Runs the update check for the screen of `context` (a page or a widget inside one); the dialog
    // appears over it. Never raises.
    static QCoro::Task<> check(QWidget* context, QUrl manifestUrl = Settings::updateManifestUrl());

private:
    static QCoro::Task<> show(QPointer<QWidget> context, UpdateOffer offer);
};
