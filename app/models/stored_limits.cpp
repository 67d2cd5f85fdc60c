/*
 * Cuts text to a number of UTF-16 units without splitting a surrogate pair.
 */
#include "models/stored_limits.h"

namespace StoredLimits {

QString cut(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars)
        return text;
    qsizetype end = maxChars;
    // With maxChars 5 and a pair at indexes 4 and 5, the result has 4 units.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace StoredLimits
