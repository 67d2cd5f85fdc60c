#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

class Clock;

// What the parent process says on the service's standard input: its end stops the service (with
// --stop-on-stdin-eof), and "advance MS" lines move the service's clock (with --movable-clock, for
// tests). Only the process holding the pipe can write there.
class StdinControl : public QObject {
    Q_OBJECT
public:
    StdinControl(bool stopOnEof, Clock* movableClock, QObject* parent = nullptr);

signals:
    void endOfInput();

private:
    void readAvailable();
    void handleLine(const QByteArray& line);

    QSocketNotifier m_notifier;
    bool m_stopOnEof;
    Clock* m_clock;
    QByteArray m_pending;
};
