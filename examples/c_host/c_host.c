/* mediainspect_c_host [--library PATH] FILE
 *
 * Opens a media file with the MediaInspector component and prints its
 * container type and the width and height of its first video stream:
 *   container 1 video 352x288
 * (or "video none").  Everything the program knows of the component is
 * declared below: the class and interface IDs, the order of the methods in
 * each interface's table and the layout of the one record it reads.
 *
 * Without --library the class is looked up as any host looks it up: with
 * CoCreateInstance on Windows (after regsvr32 mediainspect.dll), elsewhere
 * in the file-backed registry that `mediainspect register` writes.
 * Exit status: 0 the file was opened, 1 it was not, 2 usage, 3 the
 * component could not be created. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define MI_CALL __stdcall
#else
#include <dlfcn.h>
#define MI_CALL
#endif

typedef int32_t MiResult;

typedef struct MiGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} MiGuid;

static const MiGuid kClsidMediaInspector = {
    0x274dfa9a, 0xd1dd, 0x4bd6, {0xb8, 0x79, 0x6f, 0xd6, 0x5a, 0x9b, 0xeb, 0xa9}};
static const MiGuid kIidClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const MiGuid kIidMediaInspector = {
    0xed0004bd, 0xfc6a, 0x48e0, {0x9f, 0xb5, 0x59, 0x3d, 0x83, 0x30, 0x3a, 0x6f}};

/* The first video stream's summary, 48 bytes. */
typedef struct MiVideoSummary {
    uint32_t videoFormat;
    uint32_t reserved4;
    double frameRate;
    int32_t bitRate;
    int32_t width;
    int32_t height;
    int32_t aspectX;
    int32_t aspectY;
    int32_t fieldOrder;
    int32_t profile;
    uint32_t reserved44;
} MiVideoSummary;
_Static_assert(sizeof(MiVideoSummary) == 48, "VideoSummary is 48 bytes");

typedef struct MiClassFactory MiClassFactory;
typedef struct MiInspector MiInspector;

/* IClassFactory: IUnknown's three methods, then CreateInstance and
 * LockServer. */
typedef struct MiClassFactoryVtbl {
    MiResult(MI_CALL* QueryInterface)(MiClassFactory* self, const MiGuid* iid, void** out);
    uint32_t(MI_CALL* AddRef)(MiClassFactory* self);
    uint32_t(MI_CALL* Release)(MiClassFactory* self);
    MiResult(MI_CALL* CreateInstance)(MiClassFactory* self, void* outer, const MiGuid* iid,
                                      void** out);
    MiResult(MI_CALL* LockServer)(MiClassFactory* self, int32_t lock);
} MiClassFactoryVtbl;
struct MiClassFactory {
    const MiClassFactoryVtbl* vtbl;
};

/* IMediaInspector, as far as this program calls it: the methods before
 * GetVideoSummary are declared only to keep their places in the table. */
typedef struct MiInspectorVtbl {
    MiResult(MI_CALL* QueryInterface)(MiInspector* self, const MiGuid* iid, void** out);
    uint32_t(MI_CALL* AddRef)(MiInspector* self);
    uint32_t(MI_CALL* Release)(MiInspector* self);
    MiResult(MI_CALL* Open)(MiInspector* self, const uint16_t* path, int32_t* containerType);
    MiResult(MI_CALL* OpenAnsi)(MiInspector* self, const char* path, int32_t* containerType);
    MiResult(MI_CALL* GetDuration)(MiInspector* self, int64_t* duration);
    MiResult(MI_CALL* GetTimingSummary)(MiInspector* self, void* out);
    MiResult(MI_CALL* GetVideoInfo)(MiInspector* self, void* out);
    MiResult(MI_CALL* GetVideoSummary)(MiInspector* self, MiVideoSummary* out);
} MiInspectorVtbl;
struct MiInspector {
    const MiInspectorVtbl* vtbl;
};

typedef MiResult(MI_CALL* MiGetClassObject)(const MiGuid* clsid, const MiGuid* iid, void** out);

static void* loadEntry(const char* library) {
    void* entry = NULL;
#ifdef _WIN32
    HMODULE module = LoadLibraryA(library);
    FARPROC function = module != NULL ? GetProcAddress(module, "DllGetClassObject") : NULL;
    if (function != NULL) {
        memcpy(&entry, &function, sizeof entry);
    }
#else
    /* A name without a slash would be searched on the loader's path. */
    char file[4096];
    snprintf(file, sizeof file, "%s%s", strchr(library, '/') != NULL ? "" : "./", library);
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "mediainspect_c_host: %s\n", dlerror());
        return NULL;
    }
    entry = dlsym(module, "DllGetClassObject");
#endif
    return entry;
}

/* The inspector from the library's class factory. */
static MiInspector* createFromLibrary(const char* library) {
    void* entry = loadEntry(library);
    if (entry == NULL) {
        fprintf(stderr, "mediainspect_c_host: %s: cannot be loaded\n", library);
        return NULL;
    }
    MiGetClassObject getClassObject;
    memcpy(&getClassObject, &entry, sizeof getClassObject);
    MiClassFactory* factory = NULL;
    MiResult hr = getClassObject(&kClsidMediaInspector, &kIidClassFactory, (void**)&factory);
    if (hr < 0 || factory == NULL) {
        fprintf(stderr, "mediainspect_c_host: no class factory (0x%08X)\n", (unsigned)hr);
        return NULL;
    }
    MiInspector* inspector = NULL;
    hr = factory->vtbl->CreateInstance(factory, NULL, &kIidMediaInspector, (void**)&inspector);
    factory->vtbl->Release(factory);
    if (hr < 0) {
        fprintf(stderr, "mediainspect_c_host: cannot create the inspector (0x%08X)\n",
                (unsigned)hr);
        return NULL;
    }
    return inspector;
}

#ifndef _WIN32
/* The library registered for the class in the file-backed registry. */
static int registeredLibrary(char* out, size_t size) {
    char root[4096];
    const char* own = getenv("MEDIAINSPECT_REGISTRY_ROOT");
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    if (own != NULL && own[0] != '\0') {
        snprintf(root, sizeof root, "%s", own);
    } else if (config != NULL && config[0] == '/') {
        snprintf(root, sizeof root, "%s/mediainspect/registry", config);
    } else if (home != NULL && home[0] == '/') {
        snprintf(root, sizeof root, "%s/.config/mediainspect/registry", home);
    } else {
        return 0;
    }
    char file[4200];
    snprintf(file, sizeof file, "%s/CLSID/{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}/InprocServer32/@",
             root);
    FILE* in = fopen(file, "rb");
    if (in == NULL) {
        return 0;
    }
    const size_t got = fread(out, 1, size - 1, in);
    fclose(in);
    out[got] = '\0';
    return got > 0;
}
#endif

static MiInspector* createInspector(const char* library) {
    if (library != NULL) {
        return createFromLibrary(library);
    }
#ifdef _WIN32
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))) {
        fprintf(stderr, "mediainspect_c_host: COM cannot be started\n");
        return NULL;
    }
    void* object = NULL;
    const HRESULT hr =
        CoCreateInstance((REFCLSID)(const void*)&kClsidMediaInspector, NULL, CLSCTX_INPROC_SERVER,
                         (REFIID)(const void*)&kIidMediaInspector, &object);
    if (FAILED(hr)) {
        fprintf(stderr, "mediainspect_c_host: CoCreateInstance failed (0x%08X)\n", (unsigned)hr);
        return NULL;
    }
    return (MiInspector*)object;
#else
    char path[4096];
    if (!registeredLibrary(path, sizeof path)) {
        fprintf(stderr, "mediainspect_c_host: the MediaInspector class is not registered\n");
        return NULL;
    }
    return createFromLibrary(path);
#endif
}

/* The file name as the UTF-16 path Open takes; NULL when it has no such
 * form. */
static uint16_t* widePath(const char* name) {
    const size_t length = strlen(name);
    uint16_t* path = calloc(length + 1, sizeof *path);
    if (path == NULL) {
        return NULL;
    }
#ifdef _WIN32
    /* Command-line arguments come in the ANSI code page. */
    if (length > 0 &&
        MultiByteToWideChar(CP_ACP, 0, name, (int)length, (wchar_t*)path, (int)length) <= 0) {
        free(path);
        return NULL;
    }
#else
    /* UTF-8 to UTF-16. */
    const unsigned char* in = (const unsigned char*)name;
    size_t n = 0;
    size_t i = 0;
    while (i < length) {
        uint32_t code = in[i];
        size_t extra = code < 0x80    ? 0
                       : code >= 0xF8 ? 9
                       : code >= 0xF0 ? 3
                       : code >= 0xE0 ? 2
                       : code >= 0xC0 ? 1
                                      : 9;
        if (extra == 9 || i + extra >= length) {
            free(path);
            return NULL;
        }
        if (extra > 0) {
            code &= 0x3FU >> extra;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((in[i + k] & 0xC0) != 0x80) {
                free(path);
                return NULL;
            }
            code = (code << 6) | (in[i + k] & 0x3FU);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            path[n++] = (uint16_t)(0xD800 + (code >> 10));
            path[n++] = (uint16_t)(0xDC00 + (code & 0x3FF));
        } else {
            path[n++] = (uint16_t)code;
        }
    }
#endif
    return path;
}

int main(int argc, char** argv) {
    const char* library = NULL;
    const char* file = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            library = argv[++i];
        } else if (file == NULL) {
            file = argv[i];
        } else {
            file = NULL;
            break;
        }
    }
    if (file == NULL) {
        fprintf(stderr, "usage: mediainspect_c_host [--library PATH] FILE\n");
        return 2;
    }
    MiInspector* inspector = createInspector(library);
    if (inspector == NULL) {
        return 3;
    }
    uint16_t* path = widePath(file);
    int status = 1;
    int32_t containerType = 0;
    if (path == NULL) {
        fprintf(stderr, "mediainspect_c_host: %s: the name cannot be converted\n", file);
    } else if (inspector->vtbl->Open(inspector, path, &containerType) < 0) {
        fprintf(stderr, "mediainspect_c_host: %s: cannot be opened\n", file);
    } else {
        MiVideoSummary video;
        memset(&video, 0, sizeof video);
        if (inspector->vtbl->GetVideoSummary(inspector, &video) == 0) {
            printf("container %d video %dx%d\n", (int)containerType, (int)video.width,
                   (int)video.height);
        } else {
            printf("container %d video none\n", (int)containerType);
        }
        status = 0;
    }
    free(path);
    inspector->vtbl->Release(inspector);
    return status;
}
