// mediainspect FILE...: what the MediaInspector component finds in media
// files, as a readable report or as JSON Lines.
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <CLI/CLI.hpp>

#include "batch_run.h"
#include "camera_options.h"
#include "component_loader.h"
#include "directory_walk.h"
#include "extended_detection.h"
#include "index_command.h"
#include "inspection.h"
#include "progress_line.h"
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
  {codec, channels, sampleRate, bitRate, bitsPerSample, layer, speakerMask,
  channelLayoutName (E-AC-3: ffprobe's channel_layout)},
  codecConfig {sequenceBytes, pictureBytes}, timing {start, duration,
  firstVideo, firstAudio, endVideo, endAudio, framePeriod, audioFramePeriod}
  and duration, all times in seconds (null when not found).  Codec names
  follow ffprobe's codec_name.  A file whose container is not recognised is
  reported with container type 0.

Directories and many files:
  With --recursive (-r), a directory given as FILE stands for every regular
  file below it, in the byte order of their paths (as LC_ALL=C sort orders
  them), after the files and directories given before it.  Symbolic links to
  files and directories are followed; a link that leads back to a directory
  being walked (a loop), an unreadable directory and a broken link are
  reported on standard error and skipped, and the walk goes on.  Names that
  begin with a dot are left out inside the directories walked (a FILE given
  by name is always inspected); devices, pipes and sockets are left out.
  Files that are no media files are reported with container type 0.
  --jobs N (-j) inspects N files at a time, each worker with an inspector of
  its own; 0 means one per core, the default is 1, at most 256.  The reports
  come in the same order and are the same whatever N is.  When standard
  error is a terminal a progress line shows the files done out of those
  found so far, files per second and the time left.  --thumbnail takes one
  FILE and no --recursive.

Transport streams:
  programs [{pmtPid, video [PIDs], audio [PIDs]}] lists every program; the
  first program's first video and audio stream are opened and reported
  (--program, --video-pid, --audio-pid and --offset choose others), and
  selection {program, videoPid, audioPid, offset, result} says which.  A
  130-byte transport (--detection-hint 13) lists channels {video, audio}
  instead of programs.  On a program stream, --offset reads from that byte.

Exit status:
  0  every file was read (including files whose container is not recognised)
  1  at least one file is missing, unreadable or was refused, or a directory
     or link was skipped; the others are still reported and the reason is
     printed on standard error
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

// The per-object settings every inspector of a run is given.
struct InspectorSettings {
    mediainspect::tool::SelectionOptions selection;
    bool plain = false;
    int32_t detectionHint = 0;
};

std::unique_ptr<mediainspect::tool::Inspector> makeInspector(const InspectorSettings& settings,
                                                             std::string& error) {
    auto inspector = mediainspect::tool::Inspector::create(error);
    if (inspector == nullptr) {
        return nullptr;
    }
    inspector->setSelection(settings.selection);
    if (!mediainspect::tool::setExtendedDetection(*inspector, !settings.plain)) {
        error = "the extended detection was refused";
        return nullptr;
    }
    inspector->setReportEstimate(!settings.plain);
    if (settings.detectionHint != 0 && !inspector->setDetectionHint(settings.detectionHint)) {
        error = "the detection hint was refused";
        return nullptr;
    }
    return inspector;
}

// The report of one file as it is printed, or why it was not read.
mediainspect::tool::ItemOutput inspectOne(mediainspect::tool::Inspector& inspector,
                                          const std::string& file, bool json) {
    mediainspect::tool::ItemOutput output;
    mediainspect::tool::FileReport report;
    if (!inspector.inspect(file, report, output.error)) {
        output.failed = true;
        return output;
    }
    output.report = json ? mediainspect::tool::reportToJsonLine(report) + "\n"
                         : mediainspect::tool::reportToText(report);
    return output;
}

// --thumbnail: one file, whose thumbnail the inspector still holds after
// its report.
int inspectWithThumbnail(mediainspect::tool::Inspector& inspector, const std::string& file,
                         bool json, const mediainspect::tool::CameraOptions& camera) {
    const mediainspect::tool::ItemOutput output = inspectOne(inspector, file, json);
    if (output.failed) {
        std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), output.error.c_str());
        return kExitSomeUnread;
    }
    std::fwrite(output.report.data(), 1, output.report.size(), stdout);
    std::string error;
    if (!mediainspect::tool::saveThumbnailIfAsked(inspector, camera, error)) {
        std::fflush(stdout);
        std::fprintf(stderr, "mediainspect: %s: %s\n", file.c_str(), error.c_str());
        return mediainspect::tool::kExitNoThumbnail;
    }
    return kExitAllRead;
}

// What the command line asks for.
struct CommandLine {
    std::vector<std::string> files;
    bool json = false;
    bool recursive = false;
    unsigned jobs = 1;
    InspectorSettings settings;
    mediainspect::tool::CameraOptions camera;
    std::string library;
};

// A FILE or option value the plain forms take as it stands: not empty, not
// an option, not the name of a command.
bool isPlainArgument(std::string_view arg) {
    return !arg.empty() && arg.front() != '-' && arg != "index";
}

// The plain forms `[--json] [--plain] [--library PATH] FILE...`, each option
// at most once, are read here without building the full parser: they are
// what a script that runs the tool once per file gives, and building the
// parser with all its options and help texts costs as much as inspecting a
// small file.  False for anything else (and for no FILE): the full parser
// then reads the command line and gives the same result for these forms.
bool parsePlainCommandLine(int argc, char** argv, CommandLine& line) {
    bool libraryGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json" && !line.json) {
            line.json = true;
        } else if (arg == "--plain" && !line.settings.plain) {
            line.settings.plain = true;
        } else if (arg == "--library" && !libraryGiven && i + 1 < argc &&
                   isPlainArgument(argv[i + 1])) {
            line.library = argv[++i];
            libraryGiven = true;
        } else if (isPlainArgument(arg)) {
            line.files.emplace_back(arg);
        } else {
            return false;
        }
    }
    return !line.files.empty();
}

// Reads the command line with the full parser.  False when the run ends
// here, with its exit status in `status`: the help was printed, a usage
// error, or the index command was run.
bool parseFullCommandLine(int argc, char** argv, CommandLine& line, int& status) {
    CLI::App app{"Reports the container and the first video and audio stream of media files."};
    app.name("mediainspect");
    app.footer(std::string(kFooter) + mediainspect::tool::kExtendedDetectionFooter +
               mediainspect::tool::cameraFooter());

    app.add_option("FILE", line.files,
                   "media files to inspect (UTF-8 names); with --recursive also directories");
    app.add_flag("--json", line.json,
                 "print one JSON object per file and line instead of a report");
    app.add_flag("-r,--recursive", line.recursive,
                 "inspect every file below the directories given as FILE (see below)");
    app.add_option("-j,--jobs", line.jobs,
                   "inspect N files at a time (one worker thread and inspector each); 0: one "
                   "per core")
        ->type_name("N")
        ->check(CLI::Range(0U, mediainspect::tool::kMaxJobs))
        ->default_val(1);
    app.add_option("--detection-hint", line.settings.detectionHint,
                   "hint given to container detection (property 0x1001); 13 also tests for the "
                   "130-byte transport stream")
        ->default_val(0);
    app.add_flag("--plain", line.settings.plain, mediainspect::tool::kPlainOptionHelp);
    mediainspect::tool::addCameraOptions(app, line.camera);

    mediainspect::tool::IndexOptions index;
    CLI::App* indexCommand = app.add_subcommand(
        "index", "Writes the key-frame index of program streams into the index database.");
    indexCommand->footer(kIndexFooter);
    indexCommand->add_option("FILE", index.files, "program-stream files (UTF-8 names)")->required();
    indexCommand->add_option("--db", index.databasePath, "the index database (SQLite file)");
    indexCommand->add_flag("--list", index.list,
                           "print the stored entries of each FILE (time in seconds, position)");
    indexCommand->add_flag("--json", index.json, "with --list: one JSON object per entry");

    mediainspect::tool::SelectionOptions& selection = line.settings.selection;
    app.add_option("--program", selection.program,
                   "transport stream: the program to open, by its PMT PID (default: the first)");
    app.add_option("--video-pid", selection.videoPid,
                   "transport stream: the video PID (or channel) to open; 0 for none");
    app.add_option("--audio-pid", selection.audioPid,
                   "transport stream: the audio PID (or channel) to open; 0 for none");
    app.add_option("--offset", selection.offset,
                   "file position in bytes from which transport and program streams are read")
        ->default_val(0);

    app.add_option("--library", line.library,
                   "load the component from this file instead of the registered one");

    try {
        app.parse(argc, argv);
        if (!indexCommand->parsed() && line.files.empty()) {
            throw CLI::RequiredError("FILE");
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        status = code == 0 ? kExitAllRead : kExitUsage;
        return false;
    }
    if (indexCommand->parsed()) {
        mediainspect::tool::setComponentLibrary(line.library);
        status = mediainspect::tool::runIndexCommand(index);
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
    if (argc > 1 && mediainspect::tool::isRegisterCommand(argv[1])) {
        return mediainspect::tool::runRegisterCommand(argc - 1, argv + 1);
    }
    CommandLine line;
    if (!parsePlainCommandLine(argc, argv, line)) {
        line = CommandLine{};
        int status = kExitAllRead;
        if (!parseFullCommandLine(argc, argv, line, status)) {
            return status;
        }
    }
    mediainspect::tool::setComponentLibrary(line.library);
    const std::vector<std::string>& files = line.files;
    const bool json = line.json;
    const mediainspect::tool::CameraOptions& camera = line.camera;
    const bool recursive = line.recursive;
    const unsigned jobs = line.jobs;

    std::string error;
    if (!mediainspect::tool::checkCameraOptions(camera, files.size(), error)) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitUsage;
    }
    const bool oneFileOnly = !camera.thumbnailPath.empty();
    if (oneFileOnly && recursive) {
        std::fprintf(stderr, "mediainspect: --thumbnail takes one FILE and no --recursive\n");
        return kExitUsage;
    }

    // This inspector also carries the process-wide settings (the camera
    // texts) to the component before any worker starts.
    const InspectorSettings& settings = line.settings;
    auto inspector = makeInspector(settings, error);
    if (inspector == nullptr) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitInternal;
    }
    if (!mediainspect::tool::applyCameraOptions(*inspector, camera, error)) {
        std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
        return kExitInternal;
    }
    if (oneFileOnly) {
        return inspectWithThumbnail(*inspector, files.front(), json, camera);
    }

    mediainspect::tool::DirectoryWalk walk(files, recursive);
    mediainspect::tool::BatchOptions options;
    options.jobs = mediainspect::tool::jobsFor(jobs);
    options.blankLineBetweenReports = !json;
    options.progress = mediainspect::tool::standardErrorIsTerminal();
    // The component is looked up and loaded by one thread at a time.  A
    // worker on this thread (one job) takes the inspector made above, which
    // has the same settings, instead of making another.
    std::mutex creation;
    const std::thread::id thisThread = std::this_thread::get_id();
    std::shared_ptr<mediainspect::tool::Inspector> spare = std::move(inspector);
    const auto makeWorker = [&](std::string& workerError) -> mediainspect::tool::InspectFunction {
        std::shared_ptr<mediainspect::tool::Inspector> own;
        {
            const std::lock_guard<std::mutex> lock(creation);
            if (spare != nullptr && std::this_thread::get_id() == thisThread) {
                own = std::move(spare);
            } else {
                own = makeInspector(settings, workerError);
            }
        }
        if (own == nullptr) {
            return {};
        }
        return [own, json](const std::string& file) { return inspectOne(*own, file, json); };
    };
    switch (mediainspect::tool::runBatch(walk, options, makeWorker, error)) {
        case mediainspect::tool::BatchResult::kAllRead:
            return kExitAllRead;
        case mediainspect::tool::BatchResult::kSomeUnread:
            return kExitSomeUnread;
        case mediainspect::tool::BatchResult::kNoInspector:
            break;
    }
    std::fprintf(stderr, "mediainspect: %s\n", error.c_str());
    return kExitInternal;
}

// The work buffers of an inspection (the 512 KiB detection buffer, the
// program-stream parsers' chunks, the duration scans' blocks, the 51 KiB
// stream records) are allocated and freed again by every operation.  Above
// glibc's default mmap threshold (128 KiB at first) each of them would be a
// fresh mapping, faulted in page by page and unmapped again on free, once
// per operation and file.  Served from the heap and kept there, the next
// operation and the next file reuse the pages already faulted in.  32 MiB is
// the largest threshold glibc accepts (a worker thread's arena is a 64 MiB
// heap); the heap's top is given back only when 64 MiB of it are free.
void keepWorkBuffersInHeap() {
#if defined(__GLIBC__)
    constexpr int kMmapThreshold = 32 * 1024 * 1024;
    constexpr int kTrimThreshold = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

// Reports to a file or a pipe go out in writes of 64 KiB instead of the
// C library's 4 KiB (a terminal keeps its line buffering; an error still
// flushes the reports before it, so the two streams keep their order).
void bufferReports() {
    static char buffer[1 << 16];
    if (!mediainspect::tool::standardOutputIsTerminal()) {
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    }
}

}  // namespace

int main(int argc, char** argv) {
    keepWorkBuffersInHeap();
    bufferReports();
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
