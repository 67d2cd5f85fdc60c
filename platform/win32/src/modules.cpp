// Modules: LoadLibraryA loads real shared libraries with QLibrary, as the Windows loader loads DLLs.
//
// - A relative path with a directory part is anchored at the executable's directory (Windows looks in
//   the application's directory first); a bare name is taken from there when it exists, otherwise from
//   the system's library search. Backslashes are accepted as separators.
// - Loading a library that is already loaded gives the same handle and counts one more reference;
//   FreeLibrary unloads it when the last reference goes.
// - Failures set the Windows error codes: ERROR_MOD_NOT_FOUND for a missing file (or a library whose own
//   dependencies cannot be loaded), ERROR_BAD_EXE_FORMAT for a file that is not a shared library.
#include <windows.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcModules, "plivora.win32.modules", QtCriticalMsg)

namespace {

struct LoadedModule {
    QLibrary library;
    int references = 0;
};

// The pseudo module that LoadLibraryA returns for the system's user-interface library.
struct SystemModule {
    const char* name;
} const g_user32{"user32.dll"};

std::mutex g_modulesMutex;
// Loaded libraries by the path they were loaded from; the handle is the address of the entry.
std::map<QString, std::unique_ptr<LoadedModule>> g_modules;

HMODULE user32Module() {
    return reinterpret_cast<HMODULE>(const_cast<SystemModule*>(&g_user32));
}

HMODULE handleOf(LoadedModule* module) {
    return reinterpret_cast<HMODULE>(module);
}

// The entry of a handle that LoadLibraryA returned and that is still loaded (the mutex is held).
LoadedModule* loadedModule(HMODULE handle) {
    for (auto& [path, module] : g_modules) {
        if (handleOf(module.get()) == handle)
            return module.get();
    }
    return nullptr;
}

QString executableDirectory() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

// The path to load `fileName` from, or the bare name for the system's search.
QString modulePath(const char* fileName) {
    QString path = QString::fromLocal8Bit(fileName);
    path.replace('\\', '/');
    if (!QDir::isRelativePath(path))
        return QDir::cleanPath(path);
    const QString beside = QDir::cleanPath(QDir(executableDirectory()).filePath(path));
    if (path.contains('/') || QFileInfo::exists(beside))
        return beside;
    return path;
}

bool isSharedObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(4) == QByteArrayLiteral("\x7f"
                                             "ELF");
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName) {
        std::u16string units;
        for (LPCWSTR p = moduleName; *p; ++p)
            units += static_cast<char16_t>(*p);
        const QByteArray name = QString::fromStdU16String(units).replace('\\', '/').toLocal8Bit();
        void* handle = dlopen(name.constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle); // NOLOAD added a reference
        else
            SetLastError(ERROR_MOD_NOT_FOUND);
        return static_cast<HMODULE>(handle);
    }
    return static_cast<HMODULE>(dlopen(nullptr, RTLD_LAZY));
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (qstricmp(fileName, "user32.dll") == 0 || qstricmp(fileName, "user32") == 0)
        return user32Module();
    const QString path = modulePath(fileName);
    std::lock_guard lock(g_modulesMutex);
    auto found = g_modules.find(path);
    if (found != g_modules.end()) {
        ++found->second->references;
        return handleOf(found->second.get());
    }
    auto module = std::make_unique<LoadedModule>();
    module->library.setFileName(path);
    // Like the Windows loader, bind every symbol now, so that a library with unresolved imports fails here.
    module->library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!module->library.load()) {
        qCWarning(lcModules) << "cannot load" << path << ":" << module->library.errorString();
        const bool exists = QFileInfo(path).isFile();
        SetLastError(exists && !isSharedObject(path) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    module->references = 1;
    LoadedModule* loaded = module.get();
    g_modules.emplace(path, std::move(module));
    return handleOf(loaded);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Look-ups by ordinal have no equivalent here.
    if (IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == user32Module()) {
        if (std::strcmp(procName, "EnableNonClientDpiScaling") == 0)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&EnableNonClientDpiScaling));
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void (*symbol)() = nullptr;
    {
        std::lock_guard lock(g_modulesMutex);
        if (LoadedModule* loaded = loadedModule(module))
            symbol = loaded->library.resolve(procName);
        else // a handle of GetModuleHandleW
            symbol = reinterpret_cast<void (*)()>(dlsym(module, procName));
    }
    if (!symbol)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == user32Module())
        return TRUE;
    std::unique_ptr<LoadedModule> released;
    {
        std::lock_guard lock(g_modulesMutex);
        LoadedModule* loaded = module ? loadedModule(module) : nullptr;
        if (!loaded) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--loaded->references > 0)
            return TRUE;
        for (auto it = g_modules.begin(); it != g_modules.end(); ++it) {
            if (it->second.get() == loaded) {
                released = std::move(it->second);
                g_modules.erase(it);
                break;
            }
        }
    }
    // Outside the lock: unloading runs the library's static destructors.
    if (!released->library.unload())
        qCWarning(lcModules) << "cannot unload" << released->library.fileName() << ":"
                             << released->library.errorString();
    return TRUE;
}
