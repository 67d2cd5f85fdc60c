#include "engine_instance.h"

#include "view_widget.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <exception>

Q_LOGGING_CATEGORY(lcEngine, "plivora.engine", QtCriticalMsg)

struct PlivoraMethodReplyImpl {
    QPointer<plivora::engine::EngineInstance> engine;
    PlivoraMethodResultCallback callback = nullptr;
    void* userData = nullptr;
    // Set on the UI thread once the caller has its answer (from the plug-in, or from the engine
    // going away); a later answer of the plug-in is then dropped.
    bool answered = false;
};

namespace plivora::engine {
namespace {

void appInvoke(PlivoraEngineRef engine, const char* channel, const char* method, const char* arguments,
               PlivoraMethodResultCallback callback, void* userData) {
    PlivoraEngineInvokeMethod(engine, channel, method, arguments, callback, userData);
}

void appAddNextFrameCallback(PlivoraEngineRef engine, void (*callback)(void*), void* userData) {
    if (engine)
        EngineInstance::from(engine)->addNextFrameCallback(callback, userData);
}

std::string errorJson(const QString& code, const QString& message) {
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return QJsonDocument(error).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

EngineInstance::EngineInstance(const PlivoraEngineProperties& properties)
    : m_assetsPath(resolvePath(properties.assets_path)),
      m_appLibraryPath(resolvePath(properties.app_library_path)),
      m_entryPoint(properties.entry_point && *properties.entry_point ? properties.entry_point
                                                                     : PLIVORA_APP_DEFAULT_ENTRY_POINT) {
    // The ICU data path is not read: Qt uses the system's ICU.
    for (int i = 0; i < properties.entry_point_argc; ++i)
        m_arguments.emplace_back(properties.entry_point_argv && properties.entry_point_argv[i]
                                     ? properties.entry_point_argv[i]
                                     : "");
    for (const auto& a : m_arguments)
        m_argv.push_back(a.c_str());
    m_argv.push_back(nullptr);
    m_assetsUtf8 = m_assetsPath.toUtf8();
}

EngineInstance::~EngineInstance() {
    // The application's widgets go first, so that nothing of the application runs against a plug-in
    // that is being released.
    delete m_view.data();
    for (auto& [name, registrar] : m_registrars) {
        if (registrar->destructionHandler)
            registrar->destructionHandler(registrar->destructionData);
    }
    // Every call still waiting for a plug-in is answered now, so that no caller waits forever. The
    // reply itself stays with the plug-in, which frees it when it answers.
    const std::string gone = errorJson(QStringLiteral("unavailable"), QStringLiteral("The engine stopped"));
    for (PlivoraMethodReplyImpl* reply : m_pending) {
        reply->answered = true;
        const PlivoraMethodResultCallback callback = reply->callback;
        void* userData = reply->userData;
        if (callback)
            QMetaObject::invokeMethod(
                qApp, [callback, userData, gone] { callback(userData, false, gone.c_str()); },
                Qt::QueuedConnection);
    }
    m_pending.clear();
    // The application library stays loaded: objects of the application (queued events, static state)
    // may still refer to its code until the process ends.
    if (m_library)
        (void)m_library.release();
}

QString EngineInstance::resolvePath(const wchar_t* path) {
    if (!path || !*path)
        return {};
    std::u16string units;
    for (const wchar_t* p = path; *p; ++p)
        units += static_cast<char16_t>(static_cast<unsigned>(*p) & 0xFFFF);
    QString text = QString::fromStdU16String(units);
    text.replace('\\', '/');
    if (QDir::isRelativePath(text))
        text = QDir(QCoreApplication::applicationDirPath()).filePath(text);
    return QDir::cleanPath(text);
}

ViewWidget* EngineInstance::view() const {
    return m_view.data();
}

bool EngineInstance::run(int width, int height) {
    if (m_running)
        return true;
    if (m_appLibraryPath.isEmpty()) {
        std::fprintf(stderr, "Plivora engine: no application library was given.\n");
        return false;
    }
    auto library = std::make_unique<QLibrary>(m_appLibraryPath);
    if (!library->load()) {
        std::fprintf(stderr, "Plivora engine: cannot load the application library \"%s\": %s\n",
                     qPrintable(QDir::toNativeSeparators(m_appLibraryPath)),
                     qPrintable(library->errorString()));
        return false;
    }
    auto entry = reinterpret_cast<PlivoraAppEntryPoint>(library->resolve(m_entryPoint.c_str()));
    if (!entry) {
        std::fprintf(stderr, "Plivora engine: the application library \"%s\" has no entry point \"%s\".\n",
                     qPrintable(QDir::toNativeSeparators(m_appLibraryPath)), m_entryPoint.c_str());
        library->unload();
        return false;
    }
    m_library = std::move(library);

    auto* view = new ViewWidget;
    const qreal ratio = view->screen() ? view->screen()->devicePixelRatio() : 1.0;
    view->resize(qMax(0, qRound(width / ratio)), qMax(0, qRound(height / ratio)));
    m_view = view;

    m_context.struct_size = sizeof(PlivoraAppContext);
    m_context.engine = ref();
    m_context.argc = static_cast<int>(m_arguments.size());
    m_context.argv = m_argv.data();
    m_context.root_parent = static_cast<QWidget*>(view);
    m_context.assets_path = m_assetsUtf8.constData();
    m_context.invoke_method = &appInvoke;
    m_context.add_next_frame_callback = &appAddNextFrameCallback;

    m_running = true; // the entry point may already send messages and ask for frames
    int result = -1;
    try {
        result = entry(&m_context);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Plivora engine: the application's entry point failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Plivora engine: the application's entry point failed.\n");
    }
    if (result != 0) {
        if (result != -1)
            std::fprintf(stderr, "Plivora engine: the application's entry point returned %d.\n", result);
        m_running = false;
        delete m_view.data();
        return false;
    }
    return true;
}

PluginRegistrar* EngineInstance::registrar(const std::string& name) {
    if (!m_running)
        return nullptr;
    auto& registrar = m_registrars[name];
    if (!registrar) {
        registrar = std::make_unique<PluginRegistrar>();
        registrar->engine = ref();
        registrar->name = name;
    }
    return registrar.get();
}

void EngineInstance::setMethodHandler(const std::string& channel, PlivoraMethodHandler handler,
                                      void* userData) {
    if (handler)
        m_handlers[channel] = Handler{handler, userData};
    else
        m_handlers.erase(channel);
}

void EngineInstance::invoke(const std::string& channel, const std::string& method,
                            const std::string& arguments, PlivoraMethodResultCallback callback,
                            void* userData) {
    // Always later: a caller never sees its answer inside its own call.
    QTimer::singleShot(0, this, [this, channel, method, arguments, callback, userData] {
        dispatch(channel, method, arguments, callback, userData);
    });
}

void EngineInstance::dispatch(const std::string& channel, const std::string& method,
                              const std::string& arguments, PlivoraMethodResultCallback callback,
                              void* userData) {
    auto* reply = new PlivoraMethodReplyImpl{this, callback, userData};
    m_pending.insert(reply);
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end()) {
        qCDebug(lcEngine) << "no handler for channel" << channel.c_str();
        PlivoraMethodReplyError(reinterpret_cast<PlivoraMethodReplyRef>(reply), "unavailable",
                                ("No plug-in handles the channel " + channel).c_str());
        return;
    }
    it->second.function(it->second.userData, method.c_str(), arguments.empty() ? "null" : arguments.c_str(),
                        reinterpret_cast<PlivoraMethodReplyRef>(reply));
}

void EngineInstance::addNextFrameCallback(void (*callback)(void*), void* userData) {
    if (!callback || !m_view)
        return;
    m_view->addFrameCallback([callback, userData] { callback(userData); });
}

void EngineInstance::forceRedraw() {
    if (m_view)
        m_view->requestFrame();
}

void EngineInstance::reloadSystemFonts() {
    if (!m_view)
        return;
    // Qt reads the font database once; what changes is how the widgets resolve and measure their
    // fonts, so each widget of the view re-resolves them and lays itself out again.
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(m_view.data(), &change);
    for (QWidget* child : m_view->findChildren<QWidget*>())
        QCoreApplication::sendEvent(child, &change);
    m_view->requestFrame();
}

void EngineInstance::forget(PlivoraMethodReplyImpl* reply) {
    m_pending.erase(reply);
}

} // namespace plivora::engine

using plivora::engine::EngineInstance;

namespace {

// Runs on the UI thread: hands the answer to the caller unless it already has one, then frees the reply.
void deliver(PlivoraMethodReplyImpl* reply, bool success, const std::string& json) {
    if (reply->engine)
        reply->engine->forget(reply);
    if (!reply->answered && reply->engine && reply->callback) {
        reply->answered = true;
        reply->callback(reply->userData, success, json.c_str());
    }
    delete reply;
}

} // namespace

void PlivoraMethodReplySuccess(PlivoraMethodReplyRef ref, const char* resultJson) {
    auto* reply = reinterpret_cast<PlivoraMethodReplyImpl*>(ref);
    if (!reply)
        return;
    std::string json = resultJson && *resultJson ? resultJson : "null";
    // Delivered on the UI thread, later, and only while the engine lives.
    QMetaObject::invokeMethod(
        qApp, [reply, json] { deliver(reply, true, json); }, Qt::QueuedConnection);
}

void PlivoraMethodReplyError(PlivoraMethodReplyRef ref, const char* code, const char* message) {
    auto* reply = reinterpret_cast<PlivoraMethodReplyImpl*>(ref);
    if (!reply)
        return;
    const std::string json = plivora::engine::errorJson(QString::fromUtf8(code ? code : "error"),
                                                        QString::fromUtf8(message ? message : ""));
    QMetaObject::invokeMethod(
        qApp, [reply, json] { deliver(reply, false, json); }, Qt::QueuedConnection);
}
