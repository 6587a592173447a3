// boxvault-sim: the game headless, for tests, bots, scene dumps and journals played again.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SimOptions.h"
#include "SimRun.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "net/QuorrelNetInterfaceEngine.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    // Empty when the arguments are bad; error then holds the reason. Exit code 2 marks a bad
    // command line, 1 a failed set-up.
    const auto opts = parseSimOptions(args, error);
    if (!opts) {
        // One line: the reason, the usage, where the options are listed.
        const std::string help = simHelp();
        fprintf(stderr, "boxvault-sim: %s; %s; boxvault-sim --help lists the options\n", error.c_str(),
                help.substr(0, help.find('\n')).c_str());
        return 2;
    }
    if (opts->help) {
        fputs(simHelp().c_str(), stdout);
        return 0;
    }
    // Checked before the data directory is made, so a refused address leaves no temporary
    // directory behind.
    if (!opts->server.empty() && !QuorrelNetInterfaceEngine::SetServerBase(opts->server)) {
        fprintf(stderr, "boxvault-sim: --server needs an http or https address, not '%s'\n",
                opts->server.c_str());
        return 2;
    }

    // Without --data-dir the sim works in a temporary directory, never in the player's saves.
    std::string tempDir;
    std::string dataDir = opts->dataDir;
    if (dataDir.empty()) {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/boxvault-sim-XXXXXX";
        if (!mkdtemp(tmpl)) {
            fprintf(stderr, "boxvault-sim: cannot create a temporary data directory\n");
            return 1;
        }
        tempDir = dataDir = tmpl;
    }
    engine::FileUtils::instance().setWritablePath(dataDir);
    engine::FileUtils::instance().setLegacyWritablePath(opts->legacyDataDir);

    engine::HeadlessBackend backend;
    engine::Director& director = engine::Director::instance();
    director.setBackend(&backend);
    const int exitCode = runSim(*opts, backend);
    // The director holds a plain pointer to the local backend: it is reset while the backend still
    // exists, then let go of it before main returns.
    director.reset();
    director.setBackend(nullptr);
    // Set only when the directory was made here, so one given with --data-dir is kept. With ec, a
    // failed removal neither throws nor changes the exit code.
    if (!tempDir.empty()) {
        std::error_code ec;
        fs::remove_all(tempDir, ec);
    }
    return exitCode;
}
