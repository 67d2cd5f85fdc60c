#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PreferencesStore;

// A throw-away home for one test: HOME and the XDG folders point into a temporary directory (so the
// documents folder is HOME/Documents), a fresh preferences store in it is installed as the process-wide
// one, and the session token is removed from the credential store. Everything goes away with the object.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString documentsPath() const;
    QString preferencesPath() const;
    PreferencesStore& preferences() { return *m_preferences; }
    // Drops the installed store (flushing it) and opens the file again, as a new process would.
    PreferencesStore& reopenPreferences();

    // Every file under the home whose bytes contain `needle`.
    QStringList filesContaining(const QByteArray& needle) const;
    // Writes `content` to a file under the home (parents created); gives its absolute path.
    QString writeFile(const QString& relativePath, const QByteArray& content) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
    QByteArray m_savedDataHome;
    std::unique_ptr<PreferencesStore> m_preferences;
};
