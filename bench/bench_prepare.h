#pragma once

// Sets a command's calculation up through the command line's own reading of its arguments, without
// running it, so that a benchmark times the engine pass alone on the prepared workspace.

#include "cli/calc_command.h"
#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The proteins the engine benchmarks time: insulin chain B, albumin (66 kDa), an antibody (150 kDa).
constexpr const char* kInsulin = "C254H377N65O75S6";
constexpr const char* kAlbumin = "C2934H4615N781O897S39";
constexpr const char* kAntibody = "C6464H9950N1706O2014S44";

// The engine benchmarks' options: --slow (also time the walks that take seconds) and --runs N.
struct Options {
    bool slow = false;
    int runs = 0;
};

inline Options readOptions(int argc, char** argv, int defaultRuns) {
    Options o;
    o.runs = defaultRuns;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--slow") == 0) o.slow = true;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) o.runs = std::max(1, std::atoi(argv[++i]));
    }
    return o;
}

// Peak resident memory of program run with args (its standard output discarded), in MB, or -1.
inline double peakMemoryMB(const char* program, const std::vector<std::string>& args) {
    std::fflush(stdout);  // else the child's freopen writes the parent's pending lines a second time
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace mv::bench
