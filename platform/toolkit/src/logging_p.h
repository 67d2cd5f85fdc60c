#pragma once

#include <QLoggingCategory>

// Silent by default; QT_LOGGING_RULES="plivora.ui.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
