// Times MSn runs of the engine, each set up through the msn command's own forms and checks, first
// without and then with component lists of the last generation's peaks. Usage: bench_msn
#include "bench/bench_prepare.h"
#include "cli/calc_command.h"
#include "cli/cli.h"
#include "engine/engine_state.h"
#include "engine/msn_engine.h"
#include "engine/workspace.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* label;
    std::vector<std::string> args;  // msn arguments without --components
    const char* components;         // FIRST:LAST of the listed run
};

struct Timing {
    double seconds = 0;  // per run
    int runs = 0;
    double total = 0;
    int components = 0;
};

// Builds the msn command line, with --components FIRST:LAST and --max-ions 25 appended when
// listed, and has the CLI read and check it without calculating, so that the shared workspace
// holds this case's setup. It returns false on a refusal, whose reason has gone to stderr.
bool prepare(const Case& c, bool listed) {
    std::vector<std::string> argv{"msn"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (listed) argv.insert(argv.end(), {"--components", c.components, "--max-ions", "25"});
    return mv::bench::prepareCalculation(c.label, std::move(argv));
}

// Repeats the run until about a second has gone by (at least once).
Timing timeRun(mv::CalcWorkspace& ws) {
    // runs counts the repetitions. total is the engine's totalFA after the last one. components is
    // summed over the listed rows, and stays 0 when nothing is listed.
    Timing t;
    double spent = 0;
    do {
        // peakFA is cleared before every repetition, so that no run starts from the sums left by
        // the one before.
        for (auto& v : ws.peakFA) v = 0;
        const auto start = Clock::now();
        mv::runMsnEngine(engineRun(ws), ws.ion.polyElemCount, ws.ion.comp, ws.loss.comp);
        spent += std::chrono::duration<double>(Clock::now() - start).count();
        ++t.runs;
    } while (spent < 1.0);
    // This is the mean over the repetitions: for example, 4 runs that spend 1.2 s together give
    // 0.3 s per run. A single run longer than a second gives runs = 1.
    t.seconds = spent / t.runs;
    t.total = static_cast<double>(ws.engine->totalFA);
    // Only a listed run has component counts: peakCompCount is added up over its listedRowCount
    // rows.
    if (ws.listComponents)
        for (int r = 0; r < mv::listedRowCount(ws); ++r) t.components += ws.peakCompCount[r];
    return t;
}

}  // namespace

int main() {
    const std::vector<Case> cases = {
        {"C6H12O6 n=2 i=2", {"C6H12O6", "--steps", "2", "--precursor-peak", "2", "--product", "C6H10O5"}, "0:2"},
        {"C60 n=2 i=4", {"C60", "--steps", "2", "--precursor-peak", "4", "--product", "C58"}, "0:4"},
        {"peptide n=3 i=3 j=2",
         {"C43H66N12O12S2", "--steps", "3", "--precursor-peak", "3", "--product", "C40H61N11O11S2", "--product1-peak",
          "2", "--product2", "C30H50N9O8S"},
         "0:2"},
        {"peptide n=4 i=3 j=2 k=1",
         {"C43H66N12O12S2", "--steps", "4", "--precursor-peak", "3", "--product", "C40H61N11O11S2", "--product1-peak",
          "2", "--product2", "C30H50N9O8S", "--product2-peak", "1", "--product3", "C20H30N5O5"},
         "0:1"},
        {"insulin chain n=2 i=4",
         {"C254H377N65O75S6", "--steps", "2", "--precursor-peak", "4", "--product", "C254H375N65O74S6"},
         "0:4"},
        {"insulin chain n=3 i=10 j=8",
         {"C254H377N65O75S6", "--steps", "3", "--precursor-peak", "10", "--product", "C254H375N65O74S6",
          "--product1-peak", "8", "--product2", "C200H300N50O60S4"},
         "0:8"},
    };
    // prepare fills this same workspace through the CLI. Each case must therefore be timed right
    // after its own prepare, before the next prepare overwrites it.
    mv::CalcWorkspace& ws = mv::workspace();
    std::printf("%-26s %14s %6s %14s %6s %10s\n", "run", "plain s/run", "runs", "listed s/run", "runs", "components");
    for (const Case& c : cases) {
        // If either preparation is refused, the whole case is skipped, including a plain run that
        // was already timed.
        if (!prepare(c, false)) continue;
        const Timing plain = timeRun(ws);
        if (!prepare(c, true)) continue;
        const Timing listed = timeRun(ws);
        // The FA figure printed comes from the plain run.
        std::printf("%-26s %14.6g %6d %14.6g %6d %10d   FA of [P+i] %.6e\n", c.label, plain.seconds, plain.runs,
                    listed.seconds, listed.runs, listed.components, plain.total);
        std::fflush(stdout);
    }
    return 0;
}
