// mediainspect FILE...: what the MediaInspector component finds in media
// files, as a readable report or as JSON Lines.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "component_loader.h"
#include "inspection.h"
#include "register_command.h"
#include "report_json.h"
#include "report_text.h"

namespace {

constexpr int kExitAllRead = 0;
constexpr int kExitSomeUnread = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInternal = 3;

constexpr const char* kFooter = R"(Output:
  Without --json, a few lines per file: container, first video stream,
  first audio stream and the size of the video decoder configuration.
  With --json, one JSON object per file and line (JSON Lines) with the keys
  file, container {type, name, description}, and when present video {codec,
  width, height, frameRate, aspect, bitRate, fieldOrder, profile}, audio
  {codec, channels, sampleRate, bitRate, bitsPerSample, layer, speakerMask},
  codecConfig {sequenceBytes, pictureBytes}.  Codec names follow ffprobe's
  codec_name.  A file whose container is not recognised is reported with
  container type 0.

Exit status:
  0  every file was read (including files whose container is not recognised)
  1  at least one file is missing, unreadable or was refused; the others are
     still reported and the reason is printed on standard error
  2  usage error (unknown option, no FILE)
  3  the component could not be created: its class is not registered
     (mediainspect register) or its library cannot be loaded

Commands:
  mediainspect register [--library PATH]     calls DllRegisterServer
  mediainspect unregister [--library PATH]   calls DllUnregisterServer)";

int run(int argc, char** argv) {
    if (argc > 1 && mediainspect::tool::isRegisterCommand(argv[1])) {
        return mediainspect::tool::runRegisterCommand(argc - 1, argv + 1);
    }
    CLI::App app{"Reports the container and the first video and audio stream of media files."};
    app.name("mediainspect");
    app.footer(kFooter);

    std::vector<std::string> files;
    bool json = false;
    int32_t detectionHint = 0;
    app.add_option("FILE", files, "media files to inspect (UTF-8 names)")->required();
    app.add_flag("--json", json, "print one JSON object per file and line instead of a report");
    app.add_option("--detection-hint", detectionHint,
                   "hint given to container detection (property 0x1001); 13 also tests for the "
                   "130-byte transport stream")
        ->default_val(0);
    std::string library;
    app.add_option("--library", library,
                   "load the component from this file instead of the registered one");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitAllRead : kExitUsage;
    }

    mediainspect::tool::setComponentLibrary(library);
    std::string error;
    const auto inspector = mediainspect::tool::Inspector::create(error);
    if (inspector == nullptr) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitInternal;
    }
    if (detectionHint != 0 && !inspector->setDetectionHint(detectionHint)) {
        std::fprintf(stderr, "mediainspect: the detection hint was refused\n");
        return kExitInternal;
    }

    int status = kExitAllRead;
    bool first = true;
    for (const std::string& file : files) {
        mediainspect::tool::FileReport report;
        if (!inspector->inspect(file, report, error)) {
            std::fflush(stdout);
            std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), error.c_str());
            status = kExitSomeUnread;
            continue;
        }
        if (json) {
            std::printf("%s\n", mediainspect::tool::reportToJsonLine(report).c_str());
        } else {
            std::printf("%s%s", first ? "" : "\n",
                        mediainspect::tool::reportToText(report).c_str());
        }
        first = false;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mediainspect: %s\n", e.what());
        return kExitInternal;
    } catch (...) {
        std::fprintf(stderr, "mediainspect: unexpected failure\n");
        return kExitInternal;
    }
}
