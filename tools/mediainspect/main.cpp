// mediainspect FILE...: what the MediaInspector component finds in media
// files, as a readable report or as JSON Lines.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "camera_options.h"
#include "component_loader.h"
#include "extended_detection.h"
#include "index_command.h"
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
  width, height, frameRate, aspect, bitRate, fieldOrder, profile, and for
  HEVC bitDepth}, audio
  {codec, channels, sampleRate, bitRate, bitsPerSample, layer, speakerMask},
  codecConfig {sequenceBytes, pictureBytes}, timing {start, duration,
  firstVideo, firstAudio, endVideo, endAudio, framePeriod, audioFramePeriod}
  and duration, all times in seconds (null when not found).  Codec names
  follow ffprobe's codec_name.  A file whose container is not recognised is
  reported with container type 0.

Transport streams:
  programs [{pmtPid, video [PIDs], audio [PIDs]}] lists every program; the
  first program's first video and audio stream are opened and reported
  (--program, --video-pid, --audio-pid and --offset choose others), and
  selection {program, videoPid, audioPid, offset, result} says which.  A
  130-byte transport (--detection-hint 13) lists channels {video, audio}
  instead of programs.  On a program stream, --offset reads from that byte.

Exit status:
  0  every file was read (including files whose container is not recognised)
  1  at least one file is missing, unreadable or was refused; the others are
     still reported and the reason is printed on standard error
  2  usage error (unknown option, no FILE)
  3  the component could not be created (its class is not registered: run
     mediainspect register; or its library cannot be loaded) or it refused
     an option's setting
  4  --thumbnail saved no thumbnail (see below)

Commands:
  mediainspect register [--library PATH]     calls DllRegisterServer
  mediainspect unregister [--library PATH]   calls DllUnregisterServer

Key-frame index (see `mediainspect index --help`):
  mediainspect index FILE... [--db PATH]      index program streams
  mediainspect index --list FILE... [--json]  print what the index holds)";

constexpr const char* kIndexFooter =
    R"(The index holds, for every pack of a program stream that begins a key
frame (a GOP), the video time of that key frame and the file position of
the pack.  It is kept in an SQLite database (table `entries`: media,
attribute, time in 100-ns units, value = the 8-byte position), by default
$XDG_DATA_HOME/mediainspect/mediainspect-index.sqlite or
~/.local/share/mediainspect/mediainspect-index.sqlite.  Indexing a file again
replaces its entries; an interrupted or failed job keeps none of them.

Progress goes to standard error: a bar on a terminal, a line per 10 %
otherwise.  Ctrl-C stops the job; the file keeps no entries.

Exit status:
  0    every file was indexed (or listed)
  1    some file is missing, not a program stream, or its index could not
       be written (the reason is printed); the others are still indexed
  2    usage error
  3    the component could not be created
  130  interrupted)";

int run(int argc, char** argv) {
    if (argc > 1 && mediainspect::tool::isRegisterCommand(argv[1])) {
        return mediainspect::tool::runRegisterCommand(argc - 1, argv + 1);
    }
    CLI::App app{"Reports the container and the first video and audio stream of media files."};
    app.name("mediainspect");
    app.footer(std::string(kFooter) + mediainspect::tool::kExtendedDetectionFooter +
               mediainspect::tool::cameraFooter());

    std::vector<std::string> files;
    bool json = false;
    int32_t detectionHint = 0;
    app.add_option("FILE", files, "media files to inspect (UTF-8 names)");
    app.add_flag("--json", json, "print one JSON object per file and line instead of a report");
    app.add_option("--detection-hint", detectionHint,
                   "hint given to container detection (property 0x1001); 13 also tests for the "
                   "130-byte transport stream")
        ->default_val(0);
    bool plain = false;
    app.add_flag("--plain", plain, mediainspect::tool::kPlainOptionHelp);
    mediainspect::tool::CameraOptions camera;
    mediainspect::tool::addCameraOptions(app, camera);

    mediainspect::tool::IndexOptions index;
    CLI::App* indexCommand = app.add_subcommand(
        "index", "Writes the key-frame index of program streams into the index database.");
    indexCommand->footer(kIndexFooter);
    indexCommand->add_option("FILE", index.files, "program-stream files (UTF-8 names)")->required();
    indexCommand->add_option("--db", index.databasePath, "the index database (SQLite file)");
    indexCommand->add_flag("--list", index.list,
                           "print the stored entries of each FILE (time in seconds, position)");
    indexCommand->add_flag("--json", index.json, "with --list: one JSON object per entry");

    mediainspect::tool::SelectionOptions selection;
    app.add_option("--program", selection.program,
                   "transport stream: the program to open, by its PMT PID (default: the first)");
    app.add_option("--video-pid", selection.videoPid,
                   "transport stream: the video PID (or channel) to open; 0 for none");
    app.add_option("--audio-pid", selection.audioPid,
                   "transport stream: the audio PID (or channel) to open; 0 for none");
    app.add_option("--offset", selection.offset,
                   "file position in bytes from which transport and program streams are read")
        ->default_val(0);

    std::string library;
    app.add_option("--library", library,
                   "load the component from this file instead of the registered one");

    try {
        app.parse(argc, argv);
        if (!indexCommand->parsed() && files.empty()) {
            throw CLI::RequiredError("FILE");
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitAllRead : kExitUsage;
    }
    mediainspect::tool::setComponentLibrary(library);
    if (indexCommand->parsed()) {
        return mediainspect::tool::runIndexCommand(index);
    }

    std::string error;
    if (!mediainspect::tool::checkCameraOptions(camera, files.size(), error)) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitUsage;
    }

    const auto inspector = mediainspect::tool::Inspector::create(error);
    if (inspector == nullptr) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitInternal;
    }
    inspector->setSelection(selection);
    if (!mediainspect::tool::setExtendedDetection(*inspector, !plain)) {
        std::fprintf(stderr, "mediainspect: the extended detection was refused\n");
        return kExitInternal;
    }
    inspector->setReportEstimate(!plain);
    if (detectionHint != 0 && !inspector->setDetectionHint(detectionHint)) {
        std::fprintf(stderr, "mediainspect: the detection hint was refused\n");
        return kExitInternal;
    }
    if (!mediainspect::tool::applyCameraOptions(*inspector, camera, error)) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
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
        if (!mediainspect::tool::saveThumbnailIfAsked(*inspector, camera, error)) {
            std::fflush(stdout);
            std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), error.c_str());
            status = mediainspect::tool::kExitNoThumbnail;
        }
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
