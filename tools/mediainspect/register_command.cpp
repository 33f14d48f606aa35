#include "register_command.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "component_loader.h"

namespace mediainspect::tool {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

}  // namespace

bool isRegisterCommand(std::string_view verb) {
    return verb == "register" || verb == "unregister";
}

int runRegisterCommand(int argc, char** argv) {
    const std::string verb = argv[0];
    const bool registering = verb == "register";
    CLI::App app{registering
                     ? "Registers the MediaInspector class: calls the library's DllRegisterServer."
                     : "Removes the MediaInspector class's registration: calls the library's "
                       "DllUnregisterServer."};
    app.name("mediainspect " + verb);
    std::string library = libraryBesideTool();
    app.add_option("--library", library, "the component library (default: the one beside the tool)")
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitDone : kExitUsage;
    }
    if (library.empty()) {
        std::fprintf(stderr, "mediainspect: no component library found; pass --library PATH\n");
        return kExitFailed;
    }
    std::string error;
    if (!callRegistrationExport(library, registering, error)) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace mediainspect::tool
