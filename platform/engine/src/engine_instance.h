#pragma once
#include <plivora_app.h>
#include <plivora_engine.h>
#include <plivora_plugin_registrar.h>

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plivora::engine {

class ViewWidget;

struct PluginRegistrar {
    PlivoraEngineRef engine = nullptr;
    std::string name;
    void (*destructionHandler)(void*) = nullptr;
    void* destructionData = nullptr;
};

// One engine: the start-up description, the view, the loaded application and the channels.
class EngineInstance : public QObject {
    Q_OBJECT
public:
    explicit EngineInstance(const PlivoraEngineProperties& properties);
    ~EngineInstance() override;

    static EngineInstance* from(PlivoraEngineRef ref) { return reinterpret_cast<EngineInstance*>(ref); }
    PlivoraEngineRef ref() { return reinterpret_cast<PlivoraEngineRef>(this); }

    // Creates the view and runs the application's entry point. False (with the reason on stderr) when the
    // application library or its entry point is missing or the entry point fails.
    bool run(int width, int height);
    bool isRunning() const { return m_running; }
    ViewWidget* view() const;

    PluginRegistrar* registrar(const std::string& name);
    void setMethodHandler(const std::string& channel, PlivoraMethodHandler handler, void* userData);
    void invoke(const std::string& channel, const std::string& method, const std::string& arguments,
                PlivoraMethodResultCallback callback, void* userData);
    void addNextFrameCallback(void (*callback)(void*), void* userData);
    void forceRedraw();
    // A reply that has been delivered is no longer pending.
    void forget(PlivoraMethodReplyImpl* reply);
    void reloadSystemFonts();

    // Anchors a path of the description at the executable's directory.
    static QString resolvePath(const wchar_t* path);

private:
    struct Handler {
        PlivoraMethodHandler function = nullptr;
        void* userData = nullptr;
    };

    void dispatch(const std::string& channel, const std::string& method, const std::string& arguments,
                  PlivoraMethodResultCallback callback, void* userData);

    QString m_assetsPath;
    QString m_appLibraryPath;
    std::string m_entryPoint;
    std::vector<std::string> m_arguments;
    std::vector<const char*> m_argv;
    QByteArray m_assetsUtf8;
    PlivoraAppContext m_context{};

    bool m_running = false;
    QPointer<ViewWidget> m_view;
    std::unique_ptr<QLibrary> m_library;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::map<std::string, Handler> m_handlers;
    // Replies of calls that a plug-in has not answered yet (UI thread only).
    std::set<PlivoraMethodReplyImpl*> m_pending;
};

} // namespace plivora::engine
