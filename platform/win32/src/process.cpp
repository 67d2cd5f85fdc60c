// Console, COM and the registry value that the host reads.
#include <io.h>
#include <objbase.h>
#include <windows.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Nesting depth of CoInitializeEx calls that CoUninitialize has not yet taken back.
int g_comInitialisations = 0;

// Copies up to the terminating zero, one char16_t for each wide character, so that the result
// compares with u"" literals whatever the size of wchar_t. A null pointer gives an empty string.
std::u16string units(LPCWSTR text) {
    std::u16string out;
    for (; text && *text; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}

// The desktop's colour scheme: an explicit GTK theme variant wins; otherwise the desktop portal's
// "color-scheme" setting (1 dark, 2 light, 0 no preference). -1 when the desktop says nothing.
int desktopPrefersDark() {
    const QByteArray gtkTheme = qgetenv("GTK_THEME");
    // "Adwaita:dark" gives 1; another non-empty value such as "Adwaita" gives 0, and the portal is
    // not asked.
    if (!gtkTheme.isEmpty())
        return gtkTheme.endsWith(":dark") ? 1 : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // The call blocks the caller for at most 500 ms; a portal that has not answered by then counts
    // as saying nothing.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    QVariant value = reply.arguments().first();
    // The portal wraps the value in one or two variants.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is not a number clears ok and is treated like 0, no preference.
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok || scheme == 0)
        return -1;
    return scheme == 1 ? 1 : 0;
}

} // namespace

BOOL IsDebuggerPresent() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return FALSE;
    // The kernel writes the id of the tracing process here, 0 for none. The prefix is 10
    // characters long, so "TracerPid:", a tab and "4211" leave 4211 after trimming, which gives
    // TRUE.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toInt() != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

// A process started from a terminal shares that terminal through its inherited standard streams;
// that is this system's parent console.
BOOL AttachConsole(DWORD processId) {
    if (processId != ATTACH_PARENT_PROCESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One terminal stream is enough: with stdout redirected to a file, stderr still finds the
    // console.
    if (isatty(STDOUT_FILENO) || isatty(STDERR_FILENO))
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// No console window can be created here; the standard streams stay as inherited.
BOOL AllocConsole() {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

errno_t freopen_s(FILE** stream, const char* fileName, const char* mode, FILE* oldStream) {
    if (!stream || !fileName || !mode || !oldStream)
        return EINVAL;
    // The Windows names of the console devices both mean the controlling terminal here; other
    // names pass unchanged.
    const char* path =
        std::strcmp(fileName, "CONOUT$") == 0 || std::strcmp(fileName, "CONIN$") == 0 ? "/dev/tty" : fileName;
    *stream = std::freopen(path, mode, oldStream);
    return *stream ? 0 : errno;
}

// dup2 returns the new descriptor, for example 1, while callers of _dup2 expect 0 for success.
int _dup2(int fd1, int fd2) {
    return dup2(fd1, fd2) < 0 ? -1 : 0;
}
int _fileno(FILE* stream) {
    return fileno(stream);
}

HRESULT CoInitializeEx(LPVOID, DWORD) {
    // S_FALSE is still a success code, so a nested call also needs its CoUninitialize.
    return g_comInitialisations++ == 0 ? S_OK : S_FALSE;
}
void CoUninitialize() {
    // A surplus call leaves the count at 0, so the next CoInitializeEx reports S_OK again.
    if (g_comInitialisations > 0)
        --g_comInitialisations;
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, LPVOID data,
                     LPDWORD dataSize) {
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (key != HKEY_CURRENT_USER ||
        units(subKey) != u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize" ||
        units(value) != u"AppsUseLightTheme")
        return ERROR_FILE_NOT_FOUND;
    // A desktop without a preference looks like a missing value, which lets the caller use its own
    // default.
    const int dark = desktopPrefersDark();
    if (dark < 0)
        return ERROR_FILE_NOT_FOUND;
    if (!(flags & RRF_RT_REG_DWORD))
        return ERROR_UNSUPPORTED_TYPE;
    if (type)
        *type = REG_DWORD;
    // The registry value has the opposite sense: dark 1 is stored as 0.
    const DWORD light = dark ? 0 : 1;
    // With null data only the type and size are reported. A buffer that is too small gets the
    // needed size and ERROR_MORE_DATA, and its contents stay untouched.
    if (data) {
        if (*dataSize < sizeof(DWORD)) {
            *dataSize = sizeof(DWORD);
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, &light, sizeof(DWORD));
    }
    if (dataSize)
        *dataSize = sizeof(DWORD);
    return ERROR_SUCCESS;
}
