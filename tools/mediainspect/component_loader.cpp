#include "component_loader.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include "platform/registry.h"
#endif

namespace mediainspect::tool {

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using RegistrationFunction = HRESULT(STDAPICALLTYPE*)();

std::string& libraryOption() {
    static std::string path;
    return path;
}

std::string classIdText(REFCLSID id) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2),
                  static_cast<unsigned>(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// A loaded library.  It stays loaded until the process ends: the objects
// made from it may live until then, and unloading buys a short-lived tool
// nothing.
class Library {
public:
    bool load(const std::string& path, std::string& error);
    void* symbol(const char* name, std::string& error) const;

private:
#ifdef _WIN32
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
    std::string path_;
};

#ifdef _WIN32

std::wstring widen(const std::string& text) {
    std::wstring wide;
    const int needed =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (needed > 0) {
        wide.resize(static_cast<size_t>(needed));
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            needed);
    }
    return wide;
}

bool Library::load(const std::string& path, std::string& error) {
    path_ = path;
    module_ = LoadLibraryW(widen(path).c_str());
    if (module_ == nullptr) {
        error = path + ": cannot be loaded (system error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

void* Library::symbol(const char* name, std::string& error) const {
    FARPROC function = GetProcAddress(module_, name);
    if (function == nullptr) {
        error = path_ + ": has no " + name;
        return nullptr;
    }
    return reinterpret_cast<void*>(function);
}

#else

bool Library::load(const std::string& path, std::string& error) {
    path_ = path;
    // A bare name would be searched on the loader's path; the registry and
    // --library name a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Lazy binding: a run calls only a part of the C library functions the
    // component imports, and binding each on its first call saves binding
    // them all at load.  The loader still checks the symbol versions the
    // library needs when it loads it.
    module_ = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* reason = dlerror();
        error = path + ": cannot be loaded (" + (reason != nullptr ? reason : "unknown") + ")";
        return false;
    }
    return true;
}

void* Library::symbol(const char* name, std::string& error) const {
    void* function = dlsym(module_, name);
    if (function == nullptr) {
        error = path_ + ": has no " + name;
    }
    return function;
}

#endif

bool createFromLibrary(const std::string& path, REFIID iid, void** object, std::string& error) {
    static Library library;  // loaded once; see Library
    static bool loaded = false;
    if (!loaded) {
        if (!library.load(path, error)) {
            return false;
        }
        loaded = true;
    }
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(library.symbol("DllGetClassObject", error));
    if (getClassObject == nullptr) {
        return false;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject(CLSID_MediaInspector, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr) {
        error = path + ": no class factory for the MediaInspector (" + formatHresult(hr) + ")";
        return false;
    }
    hr = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    if (FAILED(hr)) {
        error = "cannot create the inspector (" + formatHresult(hr) + ")";
        return false;
    }
    return true;
}

}  // namespace

void setComponentLibrary(const std::string& path) {
    libraryOption() = path;
}

const std::string& componentLibrary() {
    return libraryOption();
}

std::string formatHresult(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string libraryBesideTool() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    const std::filesystem::path self(std::wstring(buffer, length));
    return (self.parent_path() / "mediainspect.dll").string();
#else
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return (self.parent_path() / "libmediainspect.so").string();
#endif
}

bool createInspectorObject(REFIID iid, void** object, std::string& error) {
    *object = nullptr;
    if (!componentLibrary().empty()) {
        return createFromLibrary(componentLibrary(), iid, object, error);
    }
#ifdef _WIN32
    // The object serves the thread that made it: an apartment of its own.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(init)) {
        error = "COM cannot be started (" + formatHresult(init) + ")";
        return false;
    }
    const HRESULT hr =
        CoCreateInstance(CLSID_MediaInspector, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    if (hr == REGDB_E_CLASSNOTREG) {
        error = "the MediaInspector class " + classIdText(CLSID_MediaInspector) +
                " is not registered (regsvr32 mediainspect.dll, or --library PATH)";
        return false;
    }
    if (FAILED(hr)) {
        error = "cannot create the inspector (" + formatHresult(hr) + ")";
        return false;
    }
    return true;
#else
    // The registry is read once: the library it names stays loaded (see
    // Library), and every further object (one per worker) comes from it.
    static std::string path;
    if (path.empty()) {
        const std::string key = "CLSID\\" + classIdText(CLSID_MediaInspector) + "\\InprocServer32";
        std::string registered;
        if (registryGetString(key, "", registered) != kRegistryOk || registered.empty()) {
            const std::string root = registryRoot();
            error = "the MediaInspector class " + classIdText(CLSID_MediaInspector) +
                    " is not registered in " + (root.empty() ? "the registry" : root) +
                    " (run 'mediainspect register', or pass --library PATH)";
            return false;
        }
        path = registered;
    }
    return createFromLibrary(path, iid, object, error);
#endif
}

bool callRegistrationExport(const std::string& path, bool registering, std::string& error) {
    Library library;
    if (!library.load(path, error)) {
        return false;
    }
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    auto function = reinterpret_cast<RegistrationFunction>(library.symbol(name, error));
    if (function == nullptr) {
        return false;
    }
    const HRESULT hr = function();
    if (FAILED(hr)) {
        error = path + ": " + name + " failed (" + formatHresult(hr) + ")";
        return false;
    }
    return true;
}

}  // namespace mediainspect::tool
