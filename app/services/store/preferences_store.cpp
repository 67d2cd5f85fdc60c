/*
 * Keeps strings, flags and deferred texts in memory and saves them together in one JSON file. A
 * change stamps its key with a new revision, marks the store dirty and starts two timers; the
 * first to fire calls startWrite(), which takes a snapshot() on the owner's thread and runs it on
 * a pool thread, one write at a time. writeFinished() then arms the timers again if more changes
 * came meanwhile. flush() is the blocking way to the same file, used at quit, on destruction and
 * at process exit.
 */
#include "services/store/preferences_store.h"

#include "models/json_writer.h"
#include "services/store/deferred_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcStore, "plivora.store", QtCriticalMsg)

namespace {

constexpr int kFormatVersion = 1;

PreferencesStore* g_installed = nullptr;
PreferencesStore* g_default = nullptr;

void flushAtExit() {
    if (g_installed)
        g_installed->flush();
    if (g_default && g_default != g_installed)
        g_default->flush();
}

} // namespace

PreferencesStore::PreferencesStore(QString filePath, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)) {
    // Each change restarts the first timer, so a burst is written once it pauses. The second is
    // started only when idle and not pushed back, which bounds the wait when changes keep coming.
    m_coalesceTimer.setSingleShot(true);
    m_coalesceTimer.setInterval(kCoalesceDelay);
    m_coalesceTimer.setTimerType(Qt::PreciseTimer);
    m_maxTimer.setSingleShot(true);
    m_maxTimer.setInterval(kMaxDelay);
    connect(&m_coalesceTimer, &QTimer::timeout, this, &PreferencesStore::startWrite);
    connect(&m_maxTimer, &QTimer::timeout, this, &PreferencesStore::startWrite);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    // The static's initializer runs once per process, so the exit handler is registered once
    // however many stores are made.
    static const bool registered = [] { return std::atexit(flushAtExit) == 0; }();
    Q_UNUSED(registered);
    load();
}

PreferencesStore::~PreferencesStore() {
    flush();
    // The exit handler and instance() use these pointers, so they must not outlive the store.
    if (g_installed == this)
        g_installed = nullptr;
    if (g_default == this)
        g_default = nullptr;
}

QString PreferencesStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/preferences.json");
}

PreferencesStore& PreferencesStore::instance() {
    if (g_installed)
        return *g_installed;
    if (!g_default) {
        // Owned by the application when there is one (destroyed, and so flushed, with it); otherwise
        // the exit handler flushes it.
        g_default = new PreferencesStore(defaultFilePath(), QCoreApplication::instance());
    }
    return *g_default;
}

// Keeps a bare pointer and takes no ownership. With null, instance() goes back to the default
// store.
void PreferencesStore::install(PreferencesStore* store) {
    g_installed = store;
}

void PreferencesStore::load() {
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStore) << "preferences file cannot be read";
        return;
    }
    const QByteArray content = file.readAll();
    // Closed before the rename below, which Windows refuses while the file is open here.
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    // A failed parse gives a null document, whose object() is empty, so this lookup can come
    // before the error check.
    const QJsonValue values = document.object().value(QLatin1String("values"));
    if (error.error != QJsonParseError::NoError || !values.isObject()) {
        // Keep the unreadable file aside rather than overwrite it with an empty store.
        const QString aside = m_filePath + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        QFile::rename(m_filePath, aside);
        qCWarning(lcStore) << "preferences file unreadable, kept aside";
        return;
    }
    const QJsonObject object = values.toObject();
    // Values are put in directly, not through changed(): loading takes revisions but leaves the
    // store clean, so it starts no write. An entry that is neither string nor boolean is passed
    // over.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            m_values.insert(it.key(), Entry{it.value().toString(), ++m_revision});
        else if (it.value().isBool())
            m_values.insert(it.key(), Entry{it.value().toBool(), ++m_revision});
    }
}

std::optional<QString> PreferencesStore::getString(const QString& key) {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    if (const auto* text = std::get_if<QString>(&it->value))
        return *text;
    // The text is made during this call if its owner has none ready, which can be costly for a
    // large value.
    if (const auto* deferred = std::get_if<std::shared_ptr<DeferredText>>(&it->value))
        return QString::fromUtf8((*deferred)->utf8());
    return std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&it->value))
        return *flag;
    return std::nullopt;
}

void PreferencesStore::setString(const QString& key, const QString& value) {
    changed(key, value);
}
void PreferencesStore::setBool(const QString& key, bool value) {
    changed(key, value);
}

void PreferencesStore::setDeferred(const QString& key, std::shared_ptr<DeferredText> value) {
    changed(key, std::move(value));
}

std::shared_ptr<DeferredText> PreferencesStore::deferred(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return nullptr;
    if (const auto* deferred = std::get_if<std::shared_ptr<DeferredText>>(&it->value))
        return *deferred;
    return nullptr;
}

void PreferencesStore::remove(const QString& key) {
    if (m_values.remove(key)) {
        // Kept so that the key's revision still rises once it is gone: set at 5, removed at 6, set
        // again at 7. Removing an absent key changes nothing and starts no write.
        m_removedRevisions.insert(key, ++m_revision);
        m_dirty = true;
        m_coalesceTimer.start();
        if (!m_maxTimer.isActive())
            m_maxTimer.start();
    }
}

quint64 PreferencesStore::revision(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return it->revision;
    // Revisions start at 1, so 0 means a key that this store has not held.
    return m_removedRevisions.value(key, 0);
}

// Setting an equal value still counts as a change: it takes a new revision and leads to a write.
void PreferencesStore::changed(const QString& key, Value value) {
    m_values.insert(key, Entry{std::move(value), ++m_revision});
    m_dirty = true;
    m_coalesceTimer.start();
    if (!m_maxTimer.isActive())
        m_maxTimer.start();
}

std::function<bool(const QString& path)> PreferencesStore::snapshot() {
    QStringList keys = m_values.keys();
    // Sorted, so that the order in the file does not depend on the container's.
    std::sort(keys.begin(), keys.end());
    // Plain values are encoded now; deferred ones give a writer over a copy of their data.
    QList<std::pair<QByteArray, DeferredText::Writer>> pieces;
    // The file is cut after each deferred key. With a = true, h deferred and z = "x", the pieces
    // are {"version":1,"values":{"a":true,"h": followed by h's writer, then ,"z":"x"}} with no
    // writer.
    QByteArray head = "{\"version\":" + QByteArray::number(kFormatVersion) + ",\"values\":{";
    bool first = true;
    for (const QString& key : keys) {
        if (!first)
            head.append(',');
        first = false;
        JsonWriter::appendString(head, key);
        head.append(':');
        const Value& value = m_values[key].value;
        if (const auto* text = std::get_if<QString>(&value)) {
            JsonWriter::appendString(head, *text);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            head.append(*flag ? "true" : "false");
        } else {
            pieces.append({head, std::get<std::shared_ptr<DeferredText>>(value)->snapshot()});
            head.clear();
        }
    }
    head.append("}}\n");
    pieces.append({head, nullptr});
    // Uses only its captured pieces and the path, so it can run on another thread while the owner
    // changes the values. QSaveFile writes to a temporary file and replaces the old one at
    // commit(), so a failed write leaves the previous preferences in place.
    return [pieces](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        bool ok = true;
        // Written a megabyte at a time as it is made: no copy of the whole file in memory.
        const DeferredText::Drain drain = [&file, &ok](QByteArray& out) {
            // After one failed write the rest is discarded, yet the buffer is still emptied so
            // that the writers can go on. resize(0) keeps its capacity for the next round.
            ok = ok && file.write(out) == out.size();
            out.resize(0);
        };
        QByteArray buffer;
        buffer.reserve(2 << 20);
        for (const auto& [bytes, writer] : pieces) {
            buffer.append(bytes);
            if (writer)
                writer(buffer, drain);
            drain(buffer);
        }
        if (!ok) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    };
}

void PreferencesStore::startWrite() {
    if (m_writing || !m_dirty)
        return; // the end of the write in flight starts the next one
    m_coalesceTimer.stop();
    m_maxTimer.stop();
    // Cleared before the write runs: a change made meanwhile sets it again, and writeFinished()
    // sees that another write is due.
    m_dirty = false;
    m_writing = true;
    // What the file holds is taken here, on the owner's thread; making its text and the disk work (and
    // its sync) run off it.
    const quint64 writeId = ++m_writeId;
    m_write = QtConcurrent::run(snapshot(), m_filePath);
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, writeId] {
        watcher->deleteLater();
        writeFinished(writeId, watcher->future().result());
    });
    // Set after the connection, so that a write that ends at once is not missed.
    watcher->setFuture(m_write);
}

// The watcher's signal can arrive late. If flush() collected write 4 and write 5 has since begun,
// m_writing is true again and only the id tells that this result is the old one.
void PreferencesStore::writeFinished(quint64 writeId, bool ok) {
    if (!m_writing || writeId != m_writeId)
        return; // flush() already collected this write
    m_writing = false;
    if (!ok) {
        qCWarning(lcStore) << "preferences file could not be written";
        m_dirty = true; // try again with the next write or at the final flush
    }
    Q_EMIT written(ok);
    // The timers may have fired during the write, when startWrite() returns at once, so they are
    // armed again. After a failure they are not, which avoids an endless retry on a path that
    // cannot be written.
    if (m_dirty && ok) {
        m_coalesceTimer.start();
        if (!m_maxTimer.isActive())
            m_maxTimer.start();
    }
}

// Blocks until the write in flight ends, then writes whatever is still unsaved on this thread. A
// failed background write is thus tried once more here, and the result is that of the last
// attempt; with nothing to save it is true.
bool PreferencesStore::flush() {
    bool ok = true;
    if (m_writing) {
        m_write.waitForFinished();
        // Makes writeFinished() ignore this write when its signal comes; written() is not emitted
        // for it.
        m_writing = false;
        ok = m_write.result();
        if (!ok)
            m_dirty = true;
    }
    if (m_dirty) {
        m_coalesceTimer.stop();
        m_maxTimer.stop();
        ok = snapshot()(m_filePath);
        m_dirty = !ok;
        if (!ok)
            qCWarning(lcStore) << "preferences file could not be written";
    }
    return ok;
}
