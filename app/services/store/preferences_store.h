#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class DeferredText;

// The key-value store of texts and booleans: one JSON file in the user's application-data folder.
// A write is taken once it is in memory, and every later read sees it; the file follows within a short
// delay (a burst of writes becomes one file write, some 200 ms after the last of them) and is flushed
// before the process ends. The file is replaced atomically, so a crash loses at most that last window,
// never the previous file.
//
// Failures are the callers': a file that exists but cannot be read makes every read and write raise a
// storage error (ServiceError), so that nothing is taken for empty or written over it; a file write that
// fails keeps the values in memory for the next attempt and is reported by `committed` and
// `writeFailed`.
class PreferencesStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCoalesceDelay{200};
    // A burst that goes on for longer is written out at least this often.
    static constexpr std::chrono::milliseconds kMaxDelay{2000};

    explicit PreferencesStore(QString filePath, QObject* parent = nullptr);
    ~PreferencesStore() override;

    // The process-wide store: the one installed, else the one in the application-data folder (created
    // on first use and flushed at exit).
    static PreferencesStore& instance();
    // Installs `store` (not owned) as the process-wide one; nullptr goes back to the default.
    static void install(PreferencesStore* store);
    static QString defaultFilePath();

    std::optional<QString> getString(const QString& key);
    std::optional<bool> getBool(const QString& key) const;
    bool contains(const QString& key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    // Stores a text that `value` makes when the file is written or the key is read. Setting the same
    // object again tells the store that its text has changed.
    void setDeferred(const QString& key, std::shared_ptr<DeferredText> value);
    std::shared_ptr<DeferredText> deferred(const QString& key) const;
    void remove(const QString& key);

    // A number that changes whenever the value under `key` is set or removed.
    quint64 revision(const QString& key) const;

    // Writes pending changes now and waits for the file; false when it could not be written.
    bool flush();
    // Waits until every change made so far is in the file: true, or false as soon as a write fails
    // before that. It rides the coalesced write (after a failed one it asks for the next attempt).
    QCoro::Task<bool> committed();
    // The last write of the file failed, and none has succeeded since.
    bool writeFailed() const { return m_writeFailed; }
    // The file exists but could not be read: every read and write raises.
    bool isUnreadable() const { return m_unreadable; }
    bool hasPendingWrite() const { return m_dirty || m_writing; }
    QString filePath() const { return m_filePath; }

Q_SIGNALS:
    // The file has been written (or a write failed: `ok` false).
    void written(bool ok);

private:
    using Value = std::variant<QString, bool, std::shared_ptr<DeferredText>>;
    struct Entry {
        Value value;
        quint64 revision = 0;
    };

    void load();
    // Raises when the file could not be read.
    void checkReadable() const;
    void writeDone(quint64 revision, bool ok);
    void changed(const QString& key, Value value);
    void startWrite();
    void writeFinished(quint64 writeId, bool ok);
    // What the file will hold, taken now; runs anywhere later (see DeferredText::snapshot).
    std::function<bool(const QString& path)> snapshot();

    QString m_filePath;
    QHash<QString, Entry> m_values;
    QHash<QString, quint64> m_removedRevisions;
    quint64 m_revision = 0;
    bool m_dirty = false;
    bool m_writing = false;
    quint64 m_writeId = 0;
    quint64 m_writingRevision = 0;   // the last change that the write in flight holds
    quint64 m_committedRevision = 0; // the last change that is in the file
    bool m_writeFailed = false;
    bool m_unreadable = false;
    bool m_destroying = false;
    QFuture<bool> m_write;
    QTimer m_coalesceTimer;
    QTimer m_maxTimer;
};
