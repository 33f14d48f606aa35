// mediainspect_windows_checks DLL MEDIA_FILE SCRATCH_DIR [--registered]
//
// Checks of the Windows build that need Windows (run under Wine on the build
// machine): the DLL's exports, the class factory, aggregation and the unload
// query through the loaded DLL; CoCreateInstance when the DLL is registered;
// non-ASCII paths and files larger than 4 GiB through the object; and the
// Win32 side of src/platform compiled into this program.  MEDIA_FILE is a
// corpus file with video.  Prints one line per failed check and
// "N passed, N failed"; the exit status is 1 when a check failed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mediainspect/media_inspector.h"
#include "platform/file_handle.h"
#include "platform/file_writer.h"
#include "platform/module_path.h"
#include "platform/path_conversion.h"
#include "platform/registry.h"

namespace {

using namespace mediainspect;

int gPassed = 0;
int gFailed = 0;

void check(bool ok, const char* what, int line) {
    if (ok) {
        ++gPassed;
    } else {
        ++gFailed;
        std::printf("FAILED (line %d): %s\n", line, what);
    }
}
#define CHECK(condition) check((condition), #condition, __LINE__)
#define CHECK_HR(expression, expected) \
    check((expression) == static_cast<HRESULT>(expected), #expression " == " #expected, __LINE__)

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

struct Server {
    HMODULE module = nullptr;
    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;
};

template <typename Function>
Function entry(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

std::wstring widen(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

IClassFactory* factoryOf(const Server& server) {
    void* factory = nullptr;
    if (server.getClassObject(CLSID_MediaInspector, IID_IClassFactory, &factory) != S_OK) {
        return nullptr;
    }
    return static_cast<IClassFactory*>(factory);
}

// {0f0e0d0c-0b0a-0908-0706-050403020100}: a class and interface no one has.
constexpr GUID kOtherGuid = {
    0x0f0e0d0c, 0x0b0a, 0x0908, {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00}};

void checkGetClassObject(const Server& server) {
    void* out = reinterpret_cast<void*>(1);
    CHECK_HR(server.getClassObject(kOtherGuid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    CHECK(out == nullptr);
    CHECK_HR(server.getClassObject(CLSID_MediaInspector, kOtherGuid, &out), E_NOINTERFACE);
    CHECK_HR(server.getClassObject(CLSID_MediaInspector, IID_IMediaInspector, &out), E_NOINTERFACE);
    CHECK_HR(server.getClassObject(CLSID_MediaInspector, IID_IClassFactory, nullptr), E_POINTER);
    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        out = nullptr;
        CHECK_HR(server.getClassObject(CLSID_MediaInspector, *iid, &out), S_OK);
        CHECK(out != nullptr);
        if (out != nullptr) {
            static_cast<IUnknown*>(out)->Release();
        }
    }
}

void checkUnloadQuery(const Server& server) {
    CHECK_HR(server.canUnloadNow(), S_OK);
    IClassFactory* factory = factoryOf(server);
    CHECK(factory != nullptr);
    if (factory == nullptr) {
        return;
    }
    // A factory alone does not keep the server.
    CHECK_HR(server.canUnloadNow(), S_OK);
    CHECK_HR(factory->LockServer(TRUE), S_OK);
    CHECK_HR(server.canUnloadNow(), S_FALSE);
    CHECK_HR(factory->LockServer(TRUE), S_OK);
    CHECK_HR(factory->LockServer(FALSE), S_OK);
    CHECK_HR(server.canUnloadNow(), S_FALSE);
    CHECK_HR(factory->LockServer(FALSE), S_OK);
    CHECK_HR(server.canUnloadNow(), S_OK);

    IMediaInspector* inspector = nullptr;
    CHECK_HR(
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
        S_OK);
    factory->Release();
    CHECK_HR(server.canUnloadNow(), S_FALSE);
    if (inspector != nullptr) {
        inspector->Release();
    }
    CHECK_HR(server.canUnloadNow(), S_OK);
}

// An outer object that aggregates the inspector: it counts its own
// references, and the inner object's interfaces must count on it.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner_ != nullptr) {
            return inner_->QueryInterface(riid, out);
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override { return --count_; }

    ULONG count_ = 1;
    IUnknown* inner_ = nullptr;
};

void checkAggregation(const Server& server) {
    IClassFactory* factory = factoryOf(server);
    CHECK(factory != nullptr);
    if (factory == nullptr) {
        return;
    }
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    CHECK_HR(factory->CreateInstance(&outer, IID_IMediaInspector, &out), E_NOINTERFACE);
    CHECK(out == nullptr);
    CHECK_HR(server.canUnloadNow(), S_OK);

    CHECK_HR(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner_)),
             S_OK);
    factory->Release();
    CHECK(outer.inner_ != nullptr);
    if (outer.inner_ == nullptr) {
        return;
    }
    CHECK_HR(server.canUnloadNow(), S_FALSE);
    IMediaInspector* inspector = nullptr;
    CHECK_HR(
        outer.inner_->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
        S_OK);
    // The interface's references are the outer object's.
    CHECK(outer.count_ == 2);
    if (inspector != nullptr) {
        IUnknown* identity = nullptr;
        CHECK_HR(inspector->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)),
                 S_OK);
        CHECK(identity == static_cast<IUnknown*>(&outer));
        CHECK(outer.count_ == 3);
        if (identity != nullptr) {
            identity->Release();
        }
        // Interfaces of the inner object reached through the outer one.
        IMediaProperties* properties = nullptr;
        CHECK_HR(outer.QueryInterface(IID_IMediaProperties, reinterpret_cast<void**>(&properties)),
                 S_OK);
        if (properties != nullptr) {
            properties->Release();
        }
        inspector->Release();
    }
    CHECK(outer.count_ == 1);
    // The outer object releases the inner one's non-delegating IUnknown.
    outer.inner_->Release();
    outer.inner_ = nullptr;
    CHECK_HR(server.canUnloadNow(), S_OK);
}

struct OpenResult {
    HRESULT hr = E_FAIL;
    int32_t containerType = -1;
    int32_t width = -1;
    int32_t height = -1;
};

OpenResult openWith(IMediaInspector* inspector, const std::wstring& path) {
    OpenResult result;
    result.hr = inspector->Open(path.c_str(), &result.containerType);
    VideoSummary video{};
    if (SUCCEEDED(result.hr) && inspector->GetVideoSummary(&video) == S_OK) {
        result.width = video.width;
        result.height = video.height;
    }
    return result;
}

bool copyBytes(const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// A file of `size` bytes that begins with the media file and has `marker`
// at `markerAt`; the rest is a hole (sparse where the file system allows).
bool makeLargeFile(const std::wstring& media, const std::wstring& path, uint64_t size,
                   uint64_t markerAt, const char* marker) {
    if (!copyBytes(media, path)) {
        return false;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD ignored = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(markerAt);
    bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
    DWORD written = 0;
    const auto length = static_cast<DWORD>(std::strlen(marker));
    ok = ok && WriteFile(file, marker, length, &written, nullptr) != FALSE && written == length;
    at.QuadPart = static_cast<LONGLONG>(size);
    ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE &&
         SetEndOfFile(file) != FALSE;
    CloseHandle(file);
    return ok;
}

void checkObjectPaths(const Server& server, const std::wstring& media,
                      const std::wstring& scratch) {
    IClassFactory* factory = factoryOf(server);
    CHECK(factory != nullptr);
    if (factory == nullptr) {
        return;
    }
    IMediaInspector* inspector = nullptr;
    CHECK_HR(
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
        S_OK);
    factory->Release();
    if (inspector == nullptr) {
        return;
    }
    const OpenResult plain = openWith(inspector, media);
    CHECK_HR(plain.hr, S_OK);
    CHECK(plain.containerType > 0);
    CHECK(plain.width > 0 && plain.height > 0);

    // Latin, Cyrillic and CJK characters: no single ANSI code page holds
    // them all, so only the wide interface opens this path.
    const std::wstring named = scratch + L"\\m\u00e9dia \u0444\u0430\u0439\u043b \u65e5\u672c.mpg";
    CHECK(copyBytes(media, named));
    const OpenResult wide = openWith(inspector, named);
    CHECK_HR(wide.hr, S_OK);
    CHECK(wide.containerType == plain.containerType);
    CHECK(wide.width == plain.width && wide.height == plain.height);
    DeleteFileW(named.c_str());

    // Larger than 4 GiB: sizes and positions are 64-bit.
    const std::wstring large = scratch + L"\\large.mpg";
    constexpr uint64_t kLargeSize = (5ULL << 30) + 123;
    constexpr uint64_t kMarkerAt = (4ULL << 30) + 16;
    CHECK(makeLargeFile(media, large, kLargeSize, kMarkerAt, "MARK"));
    const OpenResult big = openWith(inspector, large);
    CHECK_HR(big.hr, S_OK);
    CHECK(big.containerType == plain.containerType);
    CHECK(big.width == plain.width && big.height == plain.height);
    inspector->Release();

    PlatformFile file;
    CHECK(file.open(large.c_str()));
    CHECK(file.size() == kLargeSize);
    char marker[5] = {};
    CHECK(file.seek(kMarkerAt));
    CHECK(file.read(marker, 4) == 4);
    CHECK(std::strcmp(marker, "MARK") == 0);
    // Reading across the end stops at the end.
    char tail[64];
    CHECK(file.seek(kLargeSize - 10));
    CHECK(file.read(tail, sizeof tail) == 10);
    CHECK(file.seek(kLargeSize + 100));
    CHECK(file.read(tail, sizeof tail) == 0);
    CHECK(file.seek(0));
    CHECK(file.read(tail, 4) == 4);
    file.close();
    DeleteFileW(large.c_str());
}

void checkPlatformFile(const std::wstring& media, const std::wstring& scratch) {
    PlatformFile file;
    CHECK(!file.open((scratch + L"\\absent.bin").c_str()));
    CHECK(!file.open(scratch.c_str()));  // a directory
    CHECK(!file.open(L""));
    CHECK(file.open(media.c_str()));
    // Shared for reading: a second reader gets in, a writer does not.
    PlatformFile second;
    CHECK(second.open(media.c_str()));
    HANDLE writer = CreateFileW(media.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(writer == INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }
    // Moving a handle hands the file over.
    PlatformFile moved(std::move(second));
    CHECK(!second.isOpen());  // NOLINT(bugprone-use-after-move): the moved-from state
    CHECK(moved.isOpen());
    CHECK(moved.size() == file.size());

    // A zero-length file: size 0, the first read returns nothing.
    const std::wstring empty = scratch + L"\\empty.bin";
    HANDLE made = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(made != INVALID_HANDLE_VALUE);
    if (made != INVALID_HANDLE_VALUE) {
        CloseHandle(made);
    }
    PlatformFile zero;
    CHECK(zero.open(empty.c_str()));
    CHECK(zero.size() == 0);
    char byte = 0;
    CHECK(zero.read(&byte, 1) == 0);
    zero.close();
    DeleteFileW(empty.c_str());
}

void checkFileWriter(const std::wstring& scratch) {
    const std::wstring path = scratch + L"\\written \u00e9.bin";
    {
        FileWriter writer;
        CHECK(writer.create(path.c_str()));
        CHECK(!writer.create(path.c_str()));  // one file at a time
        CHECK(writer.write("hello ", 6));
        CHECK(writer.write("world", 5));
        CHECK(writer.close());
        CHECK(!writer.close());
        CHECK(!writer.write("x", 1));
    }
    {
        // Creating again replaces the file.
        FileWriter writer;
        CHECK(writer.create(path.c_str()));
        CHECK(writer.write("new", 3));
        CHECK(writer.close());
    }
    PlatformFile file;
    CHECK(file.open(path.c_str()));
    char text[16] = {};
    CHECK(file.size() == 3);
    CHECK(file.read(text, sizeof text) == 3);
    CHECK(std::strcmp(text, "new") == 0);
    file.close();
    FileWriter writer;
    CHECK(!writer.create((scratch + L"\\no such dir\\x.bin").c_str()));
    DeleteFileW(path.c_str());
}

void checkPathConversion() {
    PathString wide;
    CHECK(narrowToPath("C:\\media\\clip.mpg", wide));
    CHECK(wide == L"C:\\media\\clip.mpg");
    std::string narrow;
    CHECK(pathToNarrow(L"C:\\media\\clip.mpg", narrow));
    CHECK(narrow == "C:\\media\\clip.mpg");
    CHECK(!pathToNarrow(nullptr, narrow));
    CHECK(!narrowToPath(std::string_view("a\0b", 3), wide));
    // A character outside a single-byte ANSI code page has no narrow form.
    CPINFO info{};
    if (GetCPInfo(CP_ACP, &info) != FALSE && info.MaxCharSize == 1) {
        CHECK(!pathToNarrow(L"\u65e5\u672c.mpg", narrow));
        CHECK(narrow.empty());
    }
    // What converts one way converts back.
    const wchar_t* accented = L"caf\u00e9.mpg";
    if (pathToNarrow(accented, narrow)) {
        CHECK(narrowToPath(narrow, wide));
        CHECK(wide == accented);
    }
}

void checkRegistry() {
    const std::string root = "mediainspect.windows-checks";
    registryDeleteTree(root);
    CHECK(registryCreateKey(root + "\\a\\deep") == kRegistryOk);
    CHECK(registryCreateKey(root + "\\b") == kRegistryOk);
    CHECK(registrySetString(root, "", "default text") == kRegistryOk);
    CHECK(registrySetString(root + "\\a", "Named", "caf\xc3\xa9") == kRegistryOk);
    std::string value;
    CHECK(registryGetString(root, "", value) == kRegistryOk && value == "default text");
    CHECK(registryGetString(root + "\\a", "Named", value) == kRegistryOk && value == "caf\xc3\xa9");
    CHECK(registryGetString(root, "Absent", value) == kRegistryFileNotFound);
    CHECK(registryGetString(root + "\\absent", "", value) == kRegistryFileNotFound);
    std::string name;
    CHECK(registrySubkeyAt(root, 0, name) == kRegistryOk && name == "a");
    CHECK(registrySubkeyAt(root, 1, name) == kRegistryOk && name == "b");
    CHECK(registrySubkeyAt(root, 2, name) == kRegistryNoMoreItems);
    CHECK(registryDeleteKey(root) != kRegistryOk);  // still has subkeys
    CHECK(registryDeleteTree(root) == kRegistryOk);
    CHECK(registrySubkeyAt(root, 0, name) == kRegistryFileNotFound);
    CHECK(registryDeleteTree(root) == kRegistryOk);
    CHECK(registryDeleteTree("") == kRegistryInvalidParameter);
}

void checkModulePath() {
    // Without a module handle the path is this program's own.
    setModuleHandle(nullptr);
    std::string path;
    CHECK(modulePath(path) == 0);
    const std::string tail = "mediainspect_windows_checks.exe";
    CHECK(path.size() > tail.size() &&
          path.compare(path.size() - tail.size(), tail.size(), tail) == 0);
}

void checkCoCreateInstance(const std::wstring& media) {
    CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IMediaInspector* inspector = nullptr;
    CHECK_HR(CoCreateInstance(CLSID_MediaInspector, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
             S_OK);
    if (inspector != nullptr) {
        const OpenResult opened = openWith(inspector, media);
        CHECK_HR(opened.hr, S_OK);
        CHECK(opened.containerType > 0);
        inspector->Release();
    }
    IUnknown* other = nullptr;
    CHECK_HR(CoCreateInstance(kOtherGuid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&other)),
             REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: mediainspect_windows_checks DLL MEDIA_FILE SCRATCH_DIR "
                     "[--registered]\n");
        return 2;
    }
    const std::wstring dll = widen(argv[1]);
    const std::wstring media = widen(argv[2]);
    const std::wstring scratch = widen(argv[3]);
    const bool registered = argc > 4 && std::strcmp(argv[4], "--registered") == 0;
    CreateDirectoryW(scratch.c_str(), nullptr);

    checkPlatformFile(media, scratch);
    checkFileWriter(scratch);
    checkPathConversion();
    checkRegistry();
    checkModulePath();

    Server server;
    server.module = LoadLibraryW(dll.c_str());
    CHECK(server.module != nullptr);
    if (server.module != nullptr) {
        server.getClassObject = entry<GetClassObjectFunction>(server.module, "DllGetClassObject");
        server.canUnloadNow = entry<CanUnloadNowFunction>(server.module, "DllCanUnloadNow");
        CHECK(server.getClassObject != nullptr && server.canUnloadNow != nullptr);
        CHECK(GetProcAddress(server.module, "DllRegisterServer") != nullptr);
        CHECK(GetProcAddress(server.module, "DllUnregisterServer") != nullptr);
        if (server.getClassObject != nullptr && server.canUnloadNow != nullptr) {
            checkGetClassObject(server);
            checkUnloadQuery(server);
            checkAggregation(server);
            checkObjectPaths(server, media, scratch);
        }
    }
    if (registered) {
        checkCoCreateInstance(media);
    }
    std::printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
