// The tool under test finds the component through the registry.  Every test
// process gets a registry of its own in a scratch directory
// ($MEDIAINSPECT_REGISTRY_ROOT, inherited by the tools the tests run) with
// the freshly built library registered in it, so that no test reads or
// writes the user's registry.
#ifndef _WIN32

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/tool_runner.h"

#ifndef MEDIAINSPECT_TOOL_PATH
#error "tests/CMakeLists.txt passes the tool's path as MEDIAINSPECT_TOOL_PATH"
#endif

namespace mediainspect::test {

namespace {

namespace fs = std::filesystem;

class ComponentRegistration : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("mediainspect-registry-" + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(root_, ec);
        ::setenv("MEDIAINSPECT_REGISTRY_ROOT", root_.c_str(), 1);
        // The tool registers the library built beside it.
        const std::string command =
            shellQuote(MEDIAINSPECT_TOOL_PATH) + " register >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "warning: the component could not be registered in %s\n",
                         root_.c_str());
        }
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    fs::path root_;
};

[[maybe_unused]] ::testing::Environment* const kRegistration =
    ::testing::AddGlobalTestEnvironment(new ComponentRegistration);

}  // namespace

}  // namespace mediainspect::test

#endif  // _WIN32
