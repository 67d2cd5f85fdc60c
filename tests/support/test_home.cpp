/*
 * Gives a test its own home folder, preferences and credential entries by redirecting process-wide
 * state, and puts that state back at the end. The constructor works in a fixed order: environment
 * first, then the documents folder looked up through it, the preferences store and the
 * credentials. The destructor detaches the store before freeing it, so the installed pointer does
 * not dangle. Since the environment and the installed store belong to the process, the lifetimes
 * of two such objects must not overlap.
 */
#include "test_home.h"

#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TestHome::TestHome() {
    m_savedHome = qgetenv("HOME");
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toUtf8());
    // Must follow the qputenv calls: documentsPath() asks QStandardPaths, which goes by HOME and
    // the XDG configuration, so any earlier it would name the real documents folder.
    QDir().mkpath(documentsPath());
    m_preferences = std::make_unique<PreferencesStore>(preferencesPath());
    PreferencesStore::install(m_preferences.get());
    // Test programs run side by side on one credential store: each files its secrets apart.
    CredentialStore::setServiceName(
        QStringLiteral("Plivora-test-%1").arg(QCoreApplication::applicationPid()));
    runTask(CredentialStore::remove(QStringLiteral("plivora_api_token_v2")));
    CredentialStore::clearCache();
    // Outside scripts/test's private keyring session there is no secret service, and every sign-in
    // of the tests fails: said once, plainly, before the failures it causes.
    static const bool storeAnswers = [] {
        // Static initialisation runs this once per process, so later homes neither probe nor warn
        // again.
        const QString probe = QStringLiteral("plivora_test_probe");
        const auto written = runTask(CredentialStore::write(probe, QStringLiteral("probe")));
        const bool works = written.finished && written.value && *written.value;
        runTask(CredentialStore::remove(probe));
        CredentialStore::clearCache();
        if (!works)
            qWarning("The credential store does not answer: run the tests with scripts/test, which starts "
                     "a private D-Bus session with an unlocked keyring.");
        return works;
    }();
    Q_UNUSED(storeAnswers);
}

TestHome::~TestHome() {
    PreferencesStore::install(nullptr);
    m_preferences.reset();
    runTask(CredentialStore::remove(QStringLiteral("plivora_api_token_v2")));
    CredentialStore::clearCache();
    qputenv("HOME", m_savedHome);
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    // qgetenv gives an empty array for an unset variable too, so empty is restored as unset.
    if (m_savedDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_savedDataHome);
}

QString TestHome::documentsPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString TestHome::preferencesPath() const {
    return m_dir.path() + QStringLiteral("/appdata/preferences.json");
}

PreferencesStore& TestHome::reopenPreferences() {
    PreferencesStore::install(nullptr);
    m_preferences.reset();
    // The old store is already gone here: assigning over it would construct the new store first,
    // before the old one had flushed the file. References taken from preferences() earlier are
    // stale afterwards.
    m_preferences = std::make_unique<PreferencesStore>(preferencesPath());
    PreferencesStore::install(m_preferences.get());
    return *m_preferences;
}

QStringList TestHome::filesContaining(const QByteArray& needle) const {
    QStringList found;
    // Hidden is needed to descend into .config and .local, where the XDG folders point.
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            found.append(file);
    }
    return found;
}

QString TestHome::writeFile(const QString& relativePath, const QByteArray& content) const {
    const QString path = m_dir.path() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}
