// The calculation core for the browser: marvolen-cli's own commands, run in the page's worker. The
// page hands in a command line and gets back exactly what the program would print, so that every
// refusal, number and file byte is the command line's.

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "engine/workspace.h"

#include <emscripten.h>

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Asks the page at each cancel poll: it shows the running total and answers 1 to cancel.
EM_JS(int, mv_web_poll, (double total), { return Module["onPoll"] ? Module["onPoll"](total) : 0; });

namespace {

std::string gOut;
std::string gErr;

void pollHost(mv::CalcWorkspace& ws) {
    if (mv_web_poll(ws.publishedTotalFA.load(std::memory_order_relaxed)))
        ws.cancelRequest.store(true, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

// Runs one marvolen-cli invocation; args holds count arguments, each ended by a NUL. Answers the
// exit status; mv_out and mv_err then hold what it printed.
EMSCRIPTEN_KEEPALIVE int mv_run(const char* args, int count) {
    std::vector<std::string> argv;
    argv.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        argv.emplace_back(args);
        args += argv.back().size() + 1;
    }
    mv::cli::setCallingThreadHost(pollHost);
    std::ostringstream out;
    std::ostringstream err;
    const int status = mv::cli::run(argv, out, err);
    gOut = out.str();
    gErr = err.str();
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* mv_out() { return gOut.c_str(); }
EMSCRIPTEN_KEEPALIVE int mv_out_length() { return static_cast<int>(gOut.size()); }
EMSCRIPTEN_KEEPALIVE const char* mv_err() { return gErr.c_str(); }
}
