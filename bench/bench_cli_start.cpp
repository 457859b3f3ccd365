// The whole process of a small calculation, as people script it (one formula per call): the wall
// time of `marvolen-cli regular H2O` and the shared libraries it loads. Usage:
//   bench_cli_start [RUNS] [OTHER-MARVOLEN-CLI]...
// compares this build's program with others (an older build) in the same run, alternating them so
// that the shared machine's load falls on all alike; medians and their ratio are reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// The spawned child gets a copy of this process's environment, read through this global.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs program with args, its output discarded; the exit status, or -1.
int runOnce(const std::string& program, const std::vector<std::string>& args, bool traceLibraries,
            std::string* captured, double* cpuMs = nullptr) {
    // posix_spawn takes non-const char pointers, hence the casts; the strings and this vector must
    // outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment is copied so that LD_TRACE_LOADED_OBJECTS can be added; with it set, the
    // dynamic loader prints the shared libraries to standard output instead of running the
    // program.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    if (traceLibraries) envStore.emplace_back("LD_TRACE_LOADED_OBJECTS=1");
    std::vector<char*> env;
    env.reserve(envStore.size() + 1);
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe's write end, and the child closes its own copy
    // of the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent closed its write end first, so read meets end of file once the child exits;
    // reading to the end also keeps the child from blocking on a full pipe.
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        if (captured) captured->append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // The pipe is already closed here, so a failed spawn leaks no descriptor and leaves no child
    // to reap.
    if (rc != 0) return -1;
    int status = 0;
    rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    // User plus system time in milliseconds, e.g. 0 s and 2500 us in all gives 2.5 ms.
    if (cpuMs)
        *cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // A child ended by a signal counts as -1, like a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For an even count this takes the upper middle value (index 2 of 4); an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    if (runs < 1) runs = 1;
    std::vector<std::string> programs = {MARVOLEN_CLI};
    for (int i = 2; i < argc; ++i) programs.push_back(argv[i]);
    const std::vector<std::string> args = {"regular", "H2O", "--no-progress"};

    std::vector<std::vector<double>> ms(programs.size()), cpu(programs.size());
    // Programs alternate within each run, so a change in the machine's load falls on all of them
    // alike.
    for (int r = 0; r < runs; ++r)
        for (size_t p = 0; p < programs.size(); ++p) {
            const auto start = Clock::now();
            double cpuMs = 0;
            if (runOnce(programs[p], args, false, nullptr, &cpuMs) != 0) {
                std::fprintf(stderr, "%s failed\n", programs[p].c_str());
                return 1;
            }
            ms[p].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            cpu[p].push_back(cpuMs);
        }
    std::printf(
        "marvolen-cli regular H2O, %d runs each: median wall time, median CPU time (user + system) "
        "and shared libraries loaded\n",
        runs);
    for (size_t p = 0; p < programs.size(); ++p) {
        std::string libraries;
        // The traced run prints one line per library, so the newline count is the library count.
        runOnce(programs[p], args, true, &libraries);
        const long count = std::count(libraries.begin(), libraries.end(), '\n');
        std::printf("  %-40s %7.2f ms wall %6.2f ms CPU %3ld libraries%s\n", programs[p].c_str(), median(ms[p]),
                    median(cpu[p]), count, p == 0 ? "  (this build)" : "");
    }
    // Program 0 is the reference; its CPU median is floored at 0.001 ms so that the CPU ratio
    // never divides by zero.
    for (size_t p = 1; p < programs.size(); ++p)
        std::printf("  ratio %s / this build: wall %.2f, CPU %.2f\n", programs[p].c_str(),
                    median(ms[p]) / median(ms[0]), median(cpu[p]) / std::max(median(cpu[0]), 1e-3));
    return 0;
}
