#pragma once

#include "screens/home_navigation.h"

// The home screen's way to the screens at app/'s top: the categories and folders screens, the PDF
// tools, the password change and the update dialog.
class ShellNavigation : public HomeNavigation {
public:
    tk::Page* categoryPage(std::shared_ptr<ApiService> api, std::shared_ptr<DocumentStore> store,
                           QList<ScanCategory> categories) const override;
    tk::Page* folderSharingPage(std::shared_ptr<ApiService> api,
                                QList<ScanCategory> categories) const override;
    tk::Page* pdfToolsPage() const override;
    tk::Page* changePasswordPage(std::shared_ptr<ApiService> api) const override;
    QCoro::Task<> checkForUpdate(QWidget* context, QUrl manifestUrl) const override;
};
