#pragma once

// Sets a command's calculation up through the command line's own reading of its arguments, without
// running it, so that a benchmark times the engine pass alone on the prepared workspace.

#include "cli/calc_command.h"
#include "cli/cli.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace mv::bench {

// argv: the command and its arguments; label names the case in a failure message.
inline bool prepareCalculation(const char* label, std::vector<std::string> argv) {
    argv.push_back("--no-progress");
    std::ostringstream out, err;
    mv::cli::setStopBeforeCalculation(true);
    const int status = mv::cli::run(argv, out, err);
    mv::cli::setStopBeforeCalculation(false);
    if (status != mv::cli::kExitOk) std::fprintf(stderr, "%s: %s", label, err.str().c_str());
    return status == mv::cli::kExitOk;
}

}  // namespace mv::bench
