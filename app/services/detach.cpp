/*
 * Logs as a warning what ended an unawaited task, even when `what` is null.
 */
#include "services/detach.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTasks, "plivora.tasks")

void DetachDetail::logFailure(const char* what, const char* error) {
    qCWarning(lcTasks) << "unawaited task failed:" << (what ? what : "(unnamed)") << '-' << error;
}
