#pragma once

#include "models/scan_category.h"
#include "services/api_service.h"
#include "services/document_store.h"

#include <toolkit/page.h>

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <memory>

class QWidget;

// The screens that the home screen opens but that live at app/'s top, which builds on screens/ and not
// the other way round. The shell implements this (ShellNavigation) and hands it to the home screen;
// each call makes a new screen that the caller pushes.
class HomeNavigation {
public:
    virtual ~HomeNavigation() = default;

    // The categories of the library, on its client and store.
    virtual tk::Page* categoryPage(std::shared_ptr<ApiService> api, std::shared_ptr<DocumentStore> store,
                                   QList<ScanCategory> categories) const = 0;
    // The folders and their shared links.
    virtual tk::Page* folderSharingPage(std::shared_ptr<ApiService> api,
                                        QList<ScanCategory> categories) const = 0;
    virtual tk::Page* pdfToolsPage() const = 0;
    // The password change of the user signed in on `api`.
    virtual tk::Page* changePasswordPage(std::shared_ptr<ApiService> api) const = 0;
    // The update check for the screen of `context`, against the manifest at `manifestUrl`; never raises.
    virtual QCoro::Task<> checkForUpdate(QWidget* context, QUrl manifestUrl) const = 0;
};
