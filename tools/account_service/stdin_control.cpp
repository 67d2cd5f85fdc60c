/*
 * Reads standard input from the event loop, cuts it into lines and obeys one command, which
 * advances the clock; the end of input can be signalled to the owner.
 */
#include "stdin_control.h"

#include "clock.h"

#include <QTextStream>

#include <unistd.h>

namespace {

constexpr qsizetype kMaxLine = 256;

} // namespace

StdinControl::StdinControl(bool stopOnEof, Clock* movableClock, QObject* parent)
    : QObject(parent), m_notifier(STDIN_FILENO, QSocketNotifier::Read), m_stopOnEof(stopOnEof),
      m_clock(movableClock) {
    m_notifier.setEnabled(stopOnEof || movableClock);
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinControl::readAvailable);
}

void StdinControl::readAvailable() {
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // At its end the input stays readable, so an enabled notifier would keep firing.
        m_notifier.setEnabled(false);
        if (m_stopOnEof)
            emit endOfInput();
        return;
    }
    m_pending.append(buffer, qsizetype(count));
    // One read may bring several lines or part of one; an unfinished line waits in m_pending for
    // the next read.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        handleLine(m_pending.left(end).trimmed());
        m_pending.remove(0, end + 1);
    }
    // A line without its end is noise, not a command to keep growing.
    if (m_pending.size() > kMaxLine)
        m_pending.clear();
}

void StdinControl::handleLine(const QByteArray& line) {
    if (!m_clock || !line.startsWith("advance "))
        return;
    bool ok = false;
    const qint64 milliseconds = line.mid(8).toLongLong(&ok);
    // The clock moves just forward: "advance 5000" adds 5 s, while zero, negative or non-numeric
    // amounts are ignored without an answer.
    if (!ok || milliseconds <= 0)
        return;
    m_clock->advance(milliseconds);
    QTextStream out(stdout);
    out << "Horloge avancée de " << milliseconds << " ms" << Qt::endl;
}
