// mediainspect_windows_checks DLL MEDIA_FILE SCRATCH_DIR [--registered]
//     [--index-store DVD_FILE]
//
// Checks of the Windows build that need Windows (run under Wine on the build
// machine): the DLL's exports, the class factory, aggregation and the unload
// query through the loaded DLL; CoCreateInstance when the DLL is registered;
// non-ASCII paths and files larger than 4 GiB through the object; and the
// Win32 side of src/platform compiled into this program.  MEDIA_FILE is a
// corpus file with video.  Prints one line per failed check and
// "N passed, N failed"; the exit status is 1 when a check failed.
//
// With --index-store (both DLLs registered, the store's "DatabasePath" set):
// index jobs of the registered MediaInspector on DVD_FILE through the store
// it creates by class ID, read back from the database with SQLite.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mediainspect/index_store.h"
#include "mediainspect/media_inspector.h"
#include "platform/file_handle.h"
#include "platform/file_writer.h"
#include "platform/module_path.h"
#include "platform/path_conversion.h"
#include "platform/registry.h"
#ifdef MEDIAINSPECT_CHECK_INDEX_STORE
#include "indexstore/sqlite_index_store.h"
#endif

namespace {

using namespace mediainspect;

// Runs a fixed sequence of checks that add to two global counters and carry on after a failure, so
// one run reports every failed check it reaches. The platform checks come first and need no DLL;
// the DLL is then loaded, and its two resolved entry points travel in a Server to the checks of
// the factory, the unload query, aggregation and file access. The unload query answers for the
// whole DLL, so each of those checks has to release what it created before the next one starts.
// The checks through registered classes come last, and each starts and ends COM for itself.
int gPassed = 0;
int gFailed = 0;

// A failure is only counted and printed, never thrown, so code after a check still runs. That is
// why callers test a pointer again before they use it.
void check(bool ok, const char* what, int line) {
    if (ok) {
        ++gPassed;
    } else {
        ++gFailed;
        std::printf("FAILED (line %d): %s\n", line, what);
    }
}
#define CHECK(condition) check((condition), #condition, __LINE__)
// The expression is evaluated once, so calls with side effects can stand inside it. The expected
// code is printed by its name because # takes the argument before expansion, and the cast gives
// both sides the same type.
#define CHECK_HR(expression, expected) \
    check((expression) == static_cast<HRESULT>(expected), #expression " == " #expected, __LINE__)

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// The module is not unloaded before the program ends, so both function pointers stay usable for as
// long as a Server is passed around.
struct Server {
    HMODULE module = nullptr;
    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;
};

// Copies the address bytewise instead of casting between unrelated function pointer types. A
// missing export gives a null address and so a null function, which main tests before any call.
template <typename Function>
Function entry(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// Takes the program arguments, which arrive in the ANSI code page. One wide character per input
// byte is always room enough, and the string is then cut to the length really converted. Empty or
// failed input gives an empty string.
std::wstring widen(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

// The caller owns the returned reference and must release it; null means the DLL refused the
// request.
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
    // Starts as a non-null value so that the next checks can see the failing call overwrite it
    // with null.
    void* out = reinterpret_cast<void*>(1);
    CHECK_HR(server.getClassObject(kOtherGuid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    CHECK(out == nullptr);
    CHECK_HR(server.getClassObject(CLSID_MediaInspector, kOtherGuid, &out), E_NOINTERFACE);
    // The class object is a factory, so asking it directly for the interface of the objects it
    // makes has to fail, although the class itself is known.
    CHECK_HR(server.getClassObject(CLSID_MediaInspector, IID_IMediaInspector, &out), E_NOINTERFACE);
    CHECK_HR(server.getClassObject(CLSID_MediaInspector, IID_IClassFactory, nullptr), E_POINTER);
    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        out = nullptr;
        CHECK_HR(server.getClassObject(CLSID_MediaInspector, *iid, &out), S_OK);
        CHECK(out != nullptr);
        if (out != nullptr) {
            // Each successful request hands out a reference that belongs to the caller.
            static_cast<IUnknown*>(out)->Release();
        }
    }
}

void checkUnloadQuery(const Server& server) {
    // Holds only when no object or lock is left from earlier calls; the later answers are read
    // against this starting point.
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
    // Locks are counted, not a flag: two locks less one unlock leave one, so the server must still
    // refuse to unload. Only the second unlock brings the count to zero.
    CHECK_HR(factory->LockServer(TRUE), S_OK);
    CHECK_HR(factory->LockServer(FALSE), S_OK);
    CHECK_HR(server.canUnloadNow(), S_FALSE);
    CHECK_HR(factory->LockServer(FALSE), S_OK);
    CHECK_HR(server.canUnloadNow(), S_OK);

    IMediaInspector* inspector = nullptr;
    CHECK_HR(
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
        S_OK);
    // The factory goes first, so the refusal on the next line can come only from the living
    // inspector.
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
    // Answers IUnknown itself, which makes the outer object the identity of the pair, and passes
    // other interfaces to the inner object. No AddRef is needed after forwarding, because the
    // inner object's interfaces count on this one.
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
    // A plain counter is enough, as the object lives on the stack of one function and is used from
    // that thread. For the same reason Release never deletes it, even at zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override { return --count_; }

    // Begins at one for the local variable itself, so a count of one means that no interface
    // reference is outstanding.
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
    // Under COM rules an aggregated object may be asked only for IUnknown at creation, since the
    // outer object needs the non-delegating one to control the inner object's life. Any other
    // interface has to be refused and the output cleared.
    CHECK_HR(factory->CreateInstance(&outer, IID_IMediaInspector, &out), E_NOINTERFACE);
    CHECK(out == nullptr);
    // The refused creation must not leave an object behind that is still counted.
    CHECK_HR(server.canUnloadNow(), S_OK);

    // The inner object's own IUnknown is stored directly in the outer object, so from here on
    // Outer::QueryInterface can forward to it. This reference does not show in outer.count_.
    CHECK_HR(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner_)),
             S_OK);
    // From here the inner object alone has to keep the server loaded.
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
        // COM identity: asking any interface of the aggregate for IUnknown must give the outer
        // object's pointer, not the inner one's.
        CHECK(identity == static_cast<IUnknown*>(&outer));
        // The outer object, the inspector interface and the identity pointer make three.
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
    // Back to the starting value, so every interface taken above was counted on and released
    // through the outer object.
    CHECK(outer.count_ == 1);
    // The outer object releases the inner one's non-delegating IUnknown.
    outer.inner_->Release();
    // Cleared so that a later QueryInterface on the outer object would not forward to a released
    // one.
    outer.inner_ = nullptr;
    CHECK_HR(server.canUnloadNow(), S_OK);
}

// The values start at -1 so that an open or a summary that fails cannot satisfy the "greater than
// zero" checks by accident.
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
    // Only S_OK counts as a summary; any other success code leaves width and height at -1.
    if (SUCCEEDED(result.hr) && inspector->GetVideoSummary(&video) == S_OK) {
        result.width = video.width;
        result.height = video.height;
    }
    return result;
}

bool copyBytes(const std::wstring& from, const std::wstring& to) {
    // FALSE lets the copy replace a file left by an earlier run.
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// A file of `size` bytes that begins with the media file and has `marker`
// at `markerAt`; the rest is a hole (sparse where the file system allows).
bool makeLargeFile(const std::wstring& media, const std::wstring& path, uint64_t size,
                   uint64_t markerAt, const char* marker) {
    if (!copyBytes(media, path)) {
        return false;
    }
    // Opened without sharing, so nothing else can open the file until the handle is closed below.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD ignored = 0;
    // Has to come before the file is extended, so that the gap can stay a hole instead of taking
    // gigabytes of disk. The result is ignored because the file is just as valid without sparse
    // support.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(markerAt);
    // Each further step runs only while ok is still true, and the handle is closed on the one way
    // out whatever happened.
    bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
    DWORD written = 0;
    const auto length = static_cast<DWORD>(std::strlen(marker));
    ok = ok && WriteFile(file, marker, length, &written, nullptr) != FALSE && written == length;
    at.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile puts the end at the current file pointer, so the pointer is moved to the wanted
    // size first.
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
    // The results for the original file are the yardstick for the two copies opened below.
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
    // 5 GiB + 123 is 5368709243 bytes. Cut to 32 bits it would read as 1073741947, so the later
    // comparison of sizes catches a truncated size.
    constexpr uint64_t kLargeSize = (5ULL << 30) + 123;
    // 4 GiB + 16 would become 16 in 32 bits. A truncated seek would then land in the copied media
    // data near the start and not find the marker.
    constexpr uint64_t kMarkerAt = (4ULL << 30) + 16;
    CHECK(makeLargeFile(media, large, kLargeSize, kMarkerAt, "MARK"));
    const OpenResult big = openWith(inspector, large);
    CHECK_HR(big.hr, S_OK);
    CHECK(big.containerType == plain.containerType);
    CHECK(big.width == plain.width && big.height == plain.height);
    inspector->Release();

    // The same large file is now read through the platform class compiled into this program,
    // without the DLL.
    PlatformFile file;
    CHECK(file.open(large.c_str()));
    CHECK(file.size() == kLargeSize);
    // Four bytes are read into a zeroed array of five, so the last one ends the string for strcmp.
    char marker[5] = {};
    CHECK(file.seek(kMarkerAt));
    CHECK(file.read(marker, 4) == 4);
    CHECK(std::strcmp(marker, "MARK") == 0);
    // Reading across the end stops at the end.
    char tail[64];
    // Ten bytes are left before the end, so a request for 64 must return 10 and not fail.
    CHECK(file.seek(kLargeSize - 10));
    CHECK(file.read(tail, sizeof tail) == 10);
    // Seeking beyond the end is allowed; it is the read there that returns nothing.
    CHECK(file.seek(kLargeSize + 100));
    CHECK(file.read(tail, sizeof tail) == 0);
    // After the empty read the file must still be usable from a valid position.
    CHECK(file.seek(0));
    CHECK(file.read(tail, 4) == 4);
    // Closed before the deletion, since Windows may refuse to delete a file that is still open.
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
    // This request itself allows other readers and writers, so that its own sharing mode does not
    // cause the refusal; the mode of the two open readers should.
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
    // The size is compared with that of the first reader, to show that the moved handle still
    // refers to the same file.
    CHECK(moved.size() == file.size());

    // A zero-length file: size 0, the first read returns nothing.
    const std::wstring empty = scratch + L"\\empty.bin";
    // CREATE_ALWAYS also empties a file left by an earlier run, which keeps the expected size at
    // zero.
    HANDLE made = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(made != INVALID_HANDLE_VALUE);
    if (made != INVALID_HANDLE_VALUE) {
        // The handle was opened without sharing, so it has to be closed before PlatformFile can
        // open the file.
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
        // Once closed, the writer reports failure for another close and for a write instead of
        // accepting them silently.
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
    // The first writer left the 11 bytes of "hello world". A size of 3 shows that the second
    // create truncated the file; overwriting from the start would have left "newlo world".
    CHECK(file.size() == 3);
    // The request is for 16 bytes and gets 3; the rest of the zeroed array ends the string.
    CHECK(file.read(text, sizeof text) == 3);
    CHECK(std::strcmp(text, "new") == 0);
    file.close();
    FileWriter writer;
    // The writer creates files but not missing directories.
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
    // The explicit length keeps the zero byte inside the view. Such a path must be refused,
    // because a Windows path ends at the first zero and "a" would name another file.
    CHECK(!narrowToPath(std::string_view("a\0b", 3), wide));
    // A character outside a single-byte ANSI code page has no narrow form.
    CPINFO info{};
    // Skipped for multi-byte code pages, some of which can hold these characters, so that the
    // check does not depend on the machine's locale.
    if (GetCPInfo(CP_ACP, &info) != FALSE && info.MaxCharSize == 1) {
        CHECK(!pathToNarrow(L"\u65e5\u672c.mpg", narrow));
        // A failed conversion must leave the output empty.
        CHECK(narrow.empty());
    }
    // What converts one way converts back.
    const wchar_t* accented = L"caf\u00e9.mpg";
    // Not every ANSI code page has this letter, so the way back is tested only where the first
    // conversion succeeds.
    if (pathToNarrow(accented, narrow)) {
        CHECK(narrowToPath(narrow, wide));
        CHECK(wide == accented);
    }
}

void checkRegistry() {
    const std::string root = "mediainspect.windows-checks";
    // Clears what an interrupted run may have left, which would upset the subkey enumeration
    // below. The result is not needed here.
    registryDeleteTree(root);
    // Creating a nested key must also create its missing parent, which the later writes to "a"
    // rely on.
    CHECK(registryCreateKey(root + "\\a\\deep") == kRegistryOk);
    CHECK(registryCreateKey(root + "\\b") == kRegistryOk);
    // An empty value name stands for the key's default value.
    CHECK(registrySetString(root, "", "default text") == kRegistryOk);
    // The last letter takes two bytes above 0x7F; they must come back unchanged when the value is
    // read below.
    CHECK(registrySetString(root + "\\a", "Named", "caf\xc3\xa9") == kRegistryOk);
    std::string value;
    CHECK(registryGetString(root, "", value) == kRegistryOk && value == "default text");
    CHECK(registryGetString(root + "\\a", "Named", value) == kRegistryOk && value == "caf\xc3\xa9");
    // An absent value and an absent key give the same code, so a caller cannot tell them apart by
    // it.
    CHECK(registryGetString(root, "Absent", value) == kRegistryFileNotFound);
    CHECK(registryGetString(root + "\\absent", "", value) == kRegistryFileNotFound);
    std::string name;
    CHECK(registrySubkeyAt(root, 0, name) == kRegistryOk && name == "a");
    CHECK(registrySubkeyAt(root, 1, name) == kRegistryOk && name == "b");
    // Subkeys are listed by index from zero; with two of them, index 2 is the first past the end.
    CHECK(registrySubkeyAt(root, 2, name) == kRegistryNoMoreItems);
    // Deleting a single key is refused while it has subkeys; removing everything below it takes
    // registryDeleteTree.
    CHECK(registryDeleteKey(root) != kRegistryOk);  // still has subkeys
    CHECK(registryDeleteTree(root) == kRegistryOk);
    // A missing key is reported differently from the end of the list.
    CHECK(registrySubkeyAt(root, 0, name) == kRegistryFileNotFound);
    // Deleting a tree that is already gone counts as success, so the call can be repeated.
    CHECK(registryDeleteTree(root) == kRegistryOk);
    // An empty name is refused rather than taken to mean the base key with everything in it.
    CHECK(registryDeleteTree("") == kRegistryInvalidParameter);
}

void checkModulePath() {
    // Without a module handle the path is this program's own.
    setModuleHandle(nullptr);
    std::string path;
    CHECK(modulePath(path) == 0);
    const std::string tail = "mediainspect_windows_checks.exe";
    // The size test comes first because the subtraction would wrap round for a shorter path. Being
    // strictly longer also means that something stands before the file name.
    CHECK(path.size() > tail.size() &&
          path.compare(path.size() - tail.size(), tail.size(), tail) == 0);
}

void checkCoCreateInstance(const std::wstring& media) {
    // SUCCEEDED also accepts S_FALSE, which COM returns when the thread was already initialized;
    // either way one CoUninitialize is due.
    CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IMediaInspector* inspector = nullptr;
    CHECK_HR(CoCreateInstance(CLSID_MediaInspector, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
             S_OK);
    if (inspector != nullptr) {
        const OpenResult opened = openWith(inspector, media);
        CHECK_HR(opened.hr, S_OK);
        CHECK(opened.containerType > 0);
        // Released before CoUninitialize, after which COM may unload the DLL that holds the
        // object.
        inspector->Release();
    }
    IUnknown* other = nullptr;
    // An unregistered class must give the registry error, which shows that creation really goes
    // through the registration.
    CHECK_HR(CoCreateInstance(kOtherGuid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&other)),
             REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

#ifdef MEDIAINSPECT_CHECK_INDEX_STORE
// What an index job's completion callback saw.
struct IndexCompletion {
    // A manual-reset event stays set, so wait() returns at once even when the job finished before
    // it was called.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int32_t result = -1;
    int calls = 0;

    IndexCompletion() = default;
    // Not copyable: the destructor closes the event, and the job holds this object's address as
    // its user value.
    IndexCompletion(const IndexCompletion&) = delete;
    IndexCompletion& operator=(const IndexCompletion&) = delete;
    ~IndexCompletion() { CloseHandle(done); }

    // Stores the result before setting the event, so a thread that wakes in wait() reads the final
    // value. The object must live until the job has called back.
    static HRESULT STDMETHODCALLTYPE callback(void* userValue, int32_t resultCode) {
        auto* self = static_cast<IndexCompletion*>(userValue);
        self->result = resultCode;
        ++self->calls;
        SetEvent(self->done);
        return S_OK;
    }
    // Gives up after 60 seconds and returns -1, which matches none of the results expected below
    // (0, 2 and 3), so a hung job shows up as a failed check.
    int32_t wait() const { return WaitForSingleObject(done, 60000) == WAIT_OBJECT_0 ? result : -1; }
};

// A store created by class ID whose first AddEntry waits until released,
// so that a job can be stopped in the middle of its walk.
class HeldStore final : public IMediaIndexStore {
public:
    // Takes over the caller's reference to the inner store and gives it up in the last Release.
    // The two events are only borrowed.
    HeldStore(IMediaIndexStore* inner, HANDLE firstAdd, HANDLE release)
        : inner_(inner), firstAdd_(firstAdd), release_(release) {}
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;

    // Offers just the interfaces it wraps. Forwarding others would hand out the inner store and
    // bypass the hold in AddEntry.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaIndexStore)) {
            *out = static_cast<IMediaIndexStore*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = InterlockedDecrement(&count_);
        if (count == 0) {
            inner_->Release();
            delete this;
        }
        return count;
    }
    HRESULT STDMETHODCALLTYPE Open(const PathChar* path, int32_t flags, uint64_t* handle) override {
        return inner_->Open(path, flags, handle);
    }
    HRESULT STDMETHODCALLTYPE AddEntry(uint64_t handle, int32_t attribute, uint64_t time,
                                       int32_t size, const uint8_t* value) override {
        // Only the first call stops here: it reports that the walk has begun, then waits. The wait
        // is limited to 60 seconds so that a missing release cannot hang the job for good. The
        // entry is still stored afterwards, so there is something to remove.
        if (adds_++ == 0) {
            SetEvent(firstAdd_);
            WaitForSingleObject(release_, 60000);
        }
        return inner_->AddEntry(handle, attribute, time, size, value);
    }
    HRESULT STDMETHODCALLTYPE RemoveEntries(uint64_t handle, int32_t attribute, uint64_t from,
                                            uint64_t to) override {
        ++removes;
        return inner_->RemoveEntries(handle, attribute, from, to);
    }
    HRESULT STDMETHODCALLTYPE Close(uint64_t handle, int32_t flags, int32_t* status) override {
        return inner_->Close(handle, flags, status);
    }

    // Static because the wrapper deletes itself on its last Release, which may come before the
    // check reads the count.
    static inline int removes = 0;

private:
    // Private, so the object cannot be placed on the stack or deleted from outside; Release is the
    // only way to end it.
    ~HeldStore() = default;

    IMediaIndexStore* inner_;
    HANDLE firstAdd_;
    HANDLE release_;
    // The first reference belongs to whoever receives the store from createHeldStore.
    LONG count_ = 1;
    int adds_ = 0;
};

// The stop check owns both handles and this struct, and keeps them until its job has ended.
struct HeldStoreEvents {
    HANDLE firstAdd;
    HANDLE release;
};

// The context is the pointer set in the MediaIndexStoreFactory. A failure to create the real store
// is passed on and *store is left as it was; on success the caller receives the wrapper's only
// reference.
HRESULT STDMETHODCALLTYPE createHeldStore(void* context, IMediaIndexStore** store) {
    auto* events = static_cast<HeldStoreEvents*>(context);
    IMediaIndexStore* inner = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_MediaIndexStore, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IMediaIndexStore, reinterpret_cast<void**>(&inner));
    if (FAILED(hr)) {
        return hr;
    }
    *store = new HeldStore(inner, events->firstAdd, events->release);
    return S_OK;
}

// A failed conversion is counted as a failed check but does not stop the caller, which goes on
// with whatever the conversion left.
std::string narrowOf(const std::wstring& wide) {
    std::string narrow;
    CHECK(pathToNarrow(wide.c_str(), narrow));
    return narrow;
}

// Returns an empty vector for a file that cannot be opened or is read short, so callers need only
// test for empty. The file is read in one call with a 32-bit length, which limits this to files
// under 4 GiB.
std::vector<uint8_t> fileBytes(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    PlatformFile file;
    if (!file.open(path.c_str())) {
        return bytes;
    }
    bytes.resize(static_cast<size_t>(file.size()));
    if (file.read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
        bytes.clear();
    }
    return bytes;
}

// The key-frame index through the registered store: one row per GOP, each
// at a pack header, as the job writes them; a stopped job keeps none.
void checkIndexStore(const std::wstring& dvd) {
    CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::string classKey = "CLSID\\{9536D3D0-B31C-455A-AF1E-CE8CB002A52D}";
    std::string database;
    CHECK(registryGetString(classKey, "DatabasePath", database) == kRegistryOk);
    std::string threading;
    // With "Both" the store can be created directly in this single-threaded apartment as well as
    // on a job's thread, whichever apartment that is in.
    CHECK(registryGetString(classKey + "\\InprocServer32", "ThreadingModel", threading) ==
              kRegistryOk &&
          threading == "Both");
    PathString databaseWide;
    CHECK(narrowToPath(database, databaseWide));
    DeleteFileW(databaseWide.c_str());

    // The class itself: created directly, no aggregation.
    IMediaIndexStore* store = nullptr;
    CHECK_HR(CoCreateInstance(CLSID_MediaIndexStore, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMediaIndexStore, reinterpret_cast<void**>(&store)),
             S_OK);
    if (store != nullptr) {
        store->Release();
    }

    IMediaInspector* inspector = nullptr;
    CHECK_HR(CoCreateInstance(CLSID_MediaInspector, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
             S_OK);
    IMediaIndexing* indexing = nullptr;
    IMediaProperties* properties = nullptr;
    if (inspector != nullptr) {
        // Each interface holds its own reference, so the inspector pointer can be released right
        // away. A failed query shows as a null pointer in the check that follows.
        inspector->QueryInterface(IID_IMediaIndexing, reinterpret_cast<void**>(&indexing));
        inspector->QueryInterface(IID_IMediaProperties, reinterpret_cast<void**>(&properties));
        inspector->Release();
    }
    CHECK(indexing != nullptr && properties != nullptr);
    if (indexing == nullptr || properties == nullptr) {
        CoUninitialize();
        return;
    }
    const std::vector<uint8_t> bytes = fileBytes(dvd);
    CHECK(!bytes.empty());
    size_t gops = 0;
    // Writing the bound as i + 4 <= size avoids a subtraction that would wrap round for fewer than
    // four bytes. A file of exactly four bytes is tested once, at i = 0.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        // Adds one for each MPEG group-of-pictures start code, 00 00 01 B8. This count, taken
        // without the inspector, is what the number of index rows is compared with.
        gops += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8;
    }

    // No factory: the store of the default class, created by class ID on
    // the job's thread.
    {
        IndexCompletion completion;
        CHECK_HR(indexing->StartIndexing(dvd.c_str(), IndexCompletion::callback, &completion),
                 S_OK);
        CHECK(completion.wait() == 0);
        // Stopping a job that has already finished is expected to succeed too.
        CHECK_HR(indexing->StopIndexing(), S_OK);
        std::vector<IndexEntry> entries;
        std::string error;
        CHECK(readIndexEntries(database, narrowOf(dvd), kKeyFrameIndexAttribute, entries, error));
        // Without gops > 0, a file with no GOP and an empty index would pass as 0 == 0.
        CHECK(gops > 0 && entries.size() == gops);
        int64_t previousTime = -1;
        uint64_t previousPosition = 0;
        for (const IndexEntry& entry : entries) {
            uint64_t position = 0;
            // Each value is a file position stored as eight raw bytes; with another size it could
            // not be decoded, so the loop ends there.
            CHECK(entry.value.size() == sizeof position);
            if (entry.value.size() != sizeof position) {
                break;
            }
            std::memcpy(&position, entry.value.data(), sizeof position);
            // The bound is tested first so that the four reads stay inside the file. The bytes
            // must be an MPEG pack start code, 00 00 01 BA.
            CHECK(position + 4 < bytes.size() && bytes[position] == 0 && bytes[position + 1] == 0 &&
                  bytes[position + 2] == 1 && bytes[position + 3] == 0xBA);
            // Times must rise strictly from row to row, and so must positions from the second row
            // on. The first row is exempt because it may lie at position 0, which is not greater
            // than the initial 0; previousTime is still -1 then, so a time of 0 passes as well.
            CHECK(entry.time > previousTime && (previousTime < 0 || position > previousPosition));
            previousTime = entry.time;
            previousPosition = position;
        }
    }

    // Without "DatabasePath" the store writes to
    // %LOCALAPPDATA%\mediainspect\mediainspect-index.sqlite, making the
    // directory.
    {
        // The key stays open through the whole block, so the value removed below can be put back
        // at the end.
        HKEY key = nullptr;
        const std::wstring keyName = widen(classKey);
        CHECK(RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_SET_VALUE, &key) ==
              ERROR_SUCCESS);
        CHECK(RegDeleteValueW(key, L"DatabasePath") == ERROR_SUCCESS);
        wchar_t local[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
        // On success the length leaves out the terminator; if the buffer is too small the call
        // returns the size it needs, which is not below MAX_PATH.
        CHECK(length > 0 && length < MAX_PATH);
        const std::wstring directory = std::wstring(local, length) + L"\\mediainspect";
        const std::wstring file = directory + L"\\mediainspect-index.sqlite";
        DeleteFileW(file.c_str());
        // Removes the directory only if it is empty, so other contents survive. Once it is gone,
        // the store has to create it before it can write.
        RemoveDirectoryW(directory.c_str());
        IndexCompletion completion;
        CHECK_HR(indexing->StartIndexing(dvd.c_str(), IndexCompletion::callback, &completion),
                 S_OK);
        CHECK(completion.wait() == 0);
        CHECK_HR(indexing->StopIndexing(), S_OK);
        std::vector<IndexEntry> entries;
        std::string error;
        CHECK(readIndexEntries(narrowOf(file), narrowOf(dvd), kKeyFrameIndexAttribute, entries,
                               error));
        CHECK(entries.size() == gops);
        DeleteFileW(file.c_str());
        RemoveDirectoryW(directory.c_str());
        const std::wstring value = widen(database);
        // Puts the setting back, as the last block reads from that database again. The size of a
        // REG_SZ is given in bytes with the terminator: 10 characters make (10 + 1) * 2 = 22
        // bytes.
        CHECK(RegSetValueExW(
                  key, L"DatabasePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Another class ID with no factory: no store, result 2.
    {
        CHECK_HR(properties->SetProperty(kPropertyIndexStoreClassId, &kOtherGuid), S_OK);
        IndexCompletion completion;
        // Starting still succeeds, because the store is created later on the job's thread; the
        // failure appears only in the completion result.
        CHECK_HR(indexing->StartIndexing(dvd.c_str(), IndexCompletion::callback, &completion),
                 S_OK);
        CHECK(completion.wait() == 2);
        CHECK_HR(indexing->StopIndexing(), S_OK);
        // Restores the default class so that the odd ID does not outlast this block.
        CHECK_HR(properties->SetProperty(kPropertyIndexStoreClassId, &CLSID_MediaIndexStore), S_OK);
    }

    // A job stopped in its walk: the store removes what it had added.
    {
        std::string error;
        std::vector<IndexEntry> entries;
        // Start from an empty database.
        DeleteFileW(databaseWide.c_str());
        HeldStoreEvents events{CreateEventW(nullptr, TRUE, FALSE, nullptr),
                               CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        const MediaIndexStoreFactory held{createHeldStore, &events};
        CHECK_HR(properties->SetProperty(kPropertyIndexStoreFactory, &held), S_OK);
        IndexCompletion completion;
        CHECK_HR(indexing->StartIndexing(dvd.c_str(), IndexCompletion::callback, &completion),
                 S_OK);
        // Waits until the job is inside its first AddEntry, so the stop is certain to arrive
        // during the walk.
        CHECK(WaitForSingleObject(events.firstAdd, 60000) == WAIT_OBJECT_0);
        // The job is held in AddEntry while this thread calls StopIndexing, so another thread has
        // to let it go. The 50 ms give the stop request time to be noted first; released earlier,
        // the job might run to its end and report 0.
        std::thread releaser([&events] {
            Sleep(50);
            SetEvent(events.release);
        });
        CHECK_HR(indexing->StopIndexing(), S_OK);
        // The thread uses events by reference, so it must have ended before the handles are closed
        // and the struct goes out of scope.
        releaser.join();
        CHECK(completion.wait() == 3);
        CHECK(HeldStore::removes >= 1);
        CHECK(readIndexEntries(database, narrowOf(dvd), kKeyFrameIndexAttribute, entries, error));
        // The held entry was passed on to the real store, so an empty result means it was taken
        // out again and not that nothing was ever written.
        CHECK(entries.empty());
        CloseHandle(events.firstAdd);
        CloseHandle(events.release);
        // The factory holds a pointer to the local events, so it is replaced by an empty one
        // before they go out of scope.
        const MediaIndexStoreFactory none{nullptr, nullptr};
        CHECK_HR(properties->SetProperty(kPropertyIndexStoreFactory, &none), S_OK);
    }
    properties->Release();
    indexing->Release();
    CoUninitialize();
}
#endif  // MEDIAINSPECT_CHECK_INDEX_STORE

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
    // Recognized only as the fourth argument, unlike --index-store, which is looked for from there
    // on.
    const bool registered = argc > 4 && std::strcmp(argv[4], "--registered") == 0;
    std::wstring indexStoreMedia;
    // The bound leaves out the last argument, so argv[i + 1] exists for every i tested. If the
    // option is given twice, the last one counts.
    for (int i = 4; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--index-store") == 0) {
            indexStoreMedia = widen(argv[i + 1]);
        }
    }
    // The result is ignored because the directory may already be there; if it cannot be made, the
    // checks that write to it fail.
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
        // The checks below call both functions without testing them again, so they run only when
        // both were found.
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
    if (!indexStoreMedia.empty()) {
#ifdef MEDIAINSPECT_CHECK_INDEX_STORE
        checkIndexStore(indexStoreMedia);
#else
        std::printf("FAILED: built without the index store\n");
        // Counted by hand so that asking for the store checks in a build without them ends with a
        // failing exit status instead of a quiet pass.
        ++gFailed;
#endif
    }
    std::printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
