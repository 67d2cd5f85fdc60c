#pragma once
#include <string>
#include <vector>

namespace plivora {

// Where the application's files lie and how its entry point is called: what the host hands to the engine.
class EngineDescription {
public:
    // The name of the assets directory inside the data directory, which the engine prescribes.
    static constexpr const wchar_t* kAssetsDirectoryName = L"assets";

    EngineDescription() = default;

    const std::wstring& assetsPath() const { return m_assetsPath; }
    void setAssetsPath(std::wstring path) { m_assetsPath = std::move(path); }
    const std::wstring& icuDataPath() const { return m_icuDataPath; }
    void setIcuDataPath(std::wstring path) { m_icuDataPath = std::move(path); }
    const std::wstring& appLibraryPath() const { return m_appLibraryPath; }
    void setAppLibraryPath(std::wstring path) { m_appLibraryPath = std::move(path); }
    // Empty for the application's default entry point.
    const std::string& entryPoint() const { return m_entryPoint; }
    void setEntryPoint(std::string name) { m_entryPoint = std::move(name); }
    const std::vector<std::string>& entryPointArguments() const { return m_entryPointArguments; }
    void setEntryPointArguments(std::vector<std::string> arguments) {
        m_entryPointArguments = std::move(arguments);
    }

private:
    std::wstring m_assetsPath;
    std::wstring m_icuDataPath;
    std::wstring m_appLibraryPath;
    std::string m_entryPoint;
    std::vector<std::string> m_entryPointArguments;
};

} // namespace plivora
