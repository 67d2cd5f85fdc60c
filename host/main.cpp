#include "host_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>

int APIENTRY wWinMain(_In_ HINSTANCE, _In_opt_ HINSTANCE, _In_ wchar_t*, _In_ int) {
    // Output goes to the console of a parent process, or to a new one when a debugger is attached.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        createAndAttachConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const std::wstring data = L"data";
    plivora::EngineDescription description;
    description.setAssetsPath(data + L"\\" + plivora::EngineDescription::kAssetsDirectoryName);
    description.setIcuDataPath(data + L"\\icudtl.dat");
    description.setAppLibraryPath(data + L"\\app.so");
    description.setEntryPointArguments(getCommandLineArguments());

    HostWindow window(description);
    if (!window.create(L"Plivora", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720}))
        return EXIT_FAILURE;
    window.setQuitOnClose(true);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on failure; both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    return EXIT_SUCCESS;
}
