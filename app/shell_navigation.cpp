#include "shell_navigation.h"

#include "auth.h"
#include "categories_sharing_page.h"
#include "pdf_tools_page.h"
#include "update_dialog.h"

tk::Page* ShellNavigation::categoryPage(std::shared_ptr<ApiService> api, std::shared_ptr<DocumentStore> store,
                                        QList<ScanCategory> categories) const {
    return new CategoryPage(std::move(api), std::move(store), std::move(categories));
}

tk::Page* ShellNavigation::folderSharingPage(std::shared_ptr<ApiService> api,
                                             QList<ScanCategory> categories) const {
    return new FolderSharingPage(std::move(api), std::move(categories));
}

tk::Page* ShellNavigation::pdfToolsPage() const {
    return new PdfToolsPage;
}

tk::Page* ShellNavigation::changePasswordPage(std::shared_ptr<ApiService> api) const {
    // The change runs on the client it was made for, which the page keeps alive.
    return new ChangePasswordPage([api](QString currentPassword, QString newPassword) {
        return api->changePassword(std::move(currentPassword), std::move(newPassword));
    });
}

// Not a coroutine: the dialog's check is the task (the coroutine rule of docs/architecture.md).
QCoro::Task<> ShellNavigation::checkForUpdate(QWidget* context, QUrl manifestUrl) const {
    return UpdateDialog::check(context, std::move(manifestUrl));
}
