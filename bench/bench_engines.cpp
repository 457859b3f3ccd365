// The aggregated engine against the species walk, in the same run: median time per pass of each
// and their ratio, for the figures the engine is held to. The walk is timed only where it finishes
// in reasonable time (minutes to hours for the large proteins); `--slow` also times the walks that
// take seconds. The passes that also carry weighted masses for the centroids (tidy output) are timed
// beside the plain ones, with their ratio. Also reports allocations made inside the passes (none
// expected; the centroid tables are made by a workspace's first such pass, before the timing) and
// the peak memory of marvolen-cli on the 150 kDa protein, plain and with centroids.
// Usage: bench_engines [--slow] [--runs N]

#include "bench/bench_prepare.h"
#include "cli/calc_command.h"
#include "cli/cli.h"
#include "engine/cluster_engine.h"
#include "engine/msn_engine.h"
#include "engine/workspace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Counts every allocation of the process, so that those inside a pass show.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

enum class Walk { Time, Slow, Never };

struct Case {
    const char* label;
    std::vector<std::string> args;  // marvolen-cli arguments
    Walk walk;
    const char* target;  // the figure held to, as text
};

bool prepare(const Case& c) { return mv::bench::prepareCalculation(c.label, c.args); }

// One engine pass of the prepared scan (the first pass of a two-pass scan).
void runPass(mv::CalcWorkspace& ws) {
    for (auto& v : ws.peakFA) v = 0;
    switch (ws.scanType) {
    case mv::ScanType::MSn: mv::runMsnEngine(engineRun(ws), ws.ion.polyElemCount, ws.ion.comp, ws.loss.comp); break;
    case mv::ScanType::Product: mv::runClusterPass(engineRun(ws), ws.ion, &ws.loss.comp, 0); break;
    default: mv::runClusterPass(engineRun(ws), ws.ion, nullptr, 0); break;
    }
}

struct Timing {
    double median = 0;  // seconds per pass
    int runs = 0;
    long allocations = 0;  // during the timed passes
};

// Median of `runs` passes, fewer when a pass takes long (at most about 3 s in all).
Timing timePasses(mv::CalcWorkspace& ws, bool walk, int runs, bool centroids = false) {
    ws.speciesWalk = walk;
    ws.centroids = centroids;
    if (centroids) runPass(ws);  // makes the workspace's centroid tables, once
    std::vector<double> seconds;
    seconds.reserve(static_cast<size_t>(runs));
    double spent = 0;
    Timing t;
    while (static_cast<int>(seconds.size()) < runs && (seconds.empty() || spent < 3.0)) {
        const long before = gAllocations.load();
        const auto start = Clock::now();
        runPass(ws);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        t.allocations += gAllocations.load() - before;
        seconds.push_back(s);
        spent += s;
    }
    ws.speciesWalk = false;
    ws.centroids = false;
    std::sort(seconds.begin(), seconds.end());
    t.median = seconds[seconds.size() / 2];
    t.runs = static_cast<int>(seconds.size());
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const mv::bench::Options options = mv::bench::readOptions(argc, argv, 21);
    const bool slow = options.slow;
    const int runs = options.runs;
    const char* insulin = mv::bench::kInsulin;
    const char* albumin = mv::bench::kAlbumin;
    const char* antibody = mv::bench::kAntibody;
    const std::vector<Case> cases = {
        {"C6H12O6", {"regular", "C6H12O6"}, Walk::Time, "no slower than the walk"},
        {"C8H10N4O2", {"regular", "C8H10N4O2"}, Walk::Time, "no slower than the walk"},
        {"C60", {"regular", "C60"}, Walk::Time, "no slower than the walk"},
        {"Cl4SnXe2", {"regular", "Cl4SnXe2"}, Walk::Time, "no slower than the walk"},
        {"insulin chain B", {"regular", insulin}, Walk::Time, "no slower than the walk"},
        {"20 kDa protein", {"regular", "C880H1380N240O270S10"}, Walk::Time, ""},
        {"66 kDa albumin", {"regular", albumin, "--stop-fa", "0.9999"}, Walk::Never, "under 5 ms"},
        {"150 kDa antibody", {"regular", antibody, "--stop-fa", "0.9999"}, Walk::Never, "under 15 ms"},
        {"AgBBrCClCuEuGaHInIrLaLiLuNRbReSb", {"regular", "AgBBrCClCuEuGaHInIrLaLiLuNRbReSb"}, Walk::Slow, ""},
        {"He700", {"regular", "He700"}, Walk::Time, "one species per level"},
        {"Br700", {"regular", "Br700"}, Walk::Time, "one species per level"},
        {"Sn100Xe100Cd100", {"regular", "Sn100Xe100Cd100"}, Walk::Never, "under 1 s (slowest known)"},
        {"product 10 kDa, peak 20",
         {"product", "C443H690N120O134S4", "--product", "C300H470N80O90S2", "--max-precursor-peak", "20"},
         Walk::Slow,
         "under 5 ms"},
        {"product 66 kDa, peak 34",
         {"product", albumin, "--product", "C1500H2300N400O450S20", "--max-precursor-peak", "34"},
         Walk::Never,
         ""},
        {"msn insulin n=4 [P+14]",
         {"msn", insulin, "--steps", "4", "--precursor-peak", "14", "--product", "C200H300N50O60S5", "--product1-peak",
          "10", "--product2", "C150H220N40O45S4", "--product2-peak", "6", "--product3", "C100H150N25O30S2"},
         Walk::Slow,
         "under 5 ms"},
        {"msn insulin n=2 [P+200]",
         {"msn", insulin, "--steps", "2", "--precursor-peak", "200", "--product", "C127H188N32O37S3"},
         Walk::Never,
         ""},
        {"components 66 kDa 0:40 x25",
         {"regular", albumin, "--components", "0:40", "--max-ions", "25"},
         Walk::Never,
         "under 50 ms"},
    };
    mv::CalcWorkspace& ws = mv::workspace();
    std::printf("%-34s %12s %12s %7s %12s %9s %6s  %s\n", "case", "aggregated", "centroids", "ratio", "walk", "ratio",
                "allocs", "target");
    for (const Case& c : cases) {
        if (!prepare(c)) continue;
        const Timing fast = timePasses(ws, false, runs);
        if (!prepare(c)) continue;
        const Timing weighted = timePasses(ws, false, runs, true);
        std::printf("%-34s %10.4f ms %10.4f ms %6.2fx", c.label, fast.median * 1e3, weighted.median * 1e3,
                    weighted.median / fast.median);
        std::fflush(stdout);
        if (c.walk == Walk::Time || (c.walk == Walk::Slow && slow)) {
            if (!prepare(c)) continue;
            const Timing walk = timePasses(ws, true, runs);
            std::printf(" %10.4f ms %8.1fx", walk.median * 1e3, walk.median / fast.median);
        } else {
            std::printf(" %12s %9s", c.walk == Walk::Slow ? "(--slow)" : "(too slow)", "");
        }
        std::printf(" %6ld  %s\n", fast.allocations + weighted.allocations, c.target);
        std::fflush(stdout);
    }
    const double mb = mv::bench::peakMemoryMB(MARVOLEN_CLI, {"regular", antibody, "--no-progress"});
    std::printf("peak memory of marvolen-cli regular %s: %.1f MB (target under 64 MB)\n", antibody, mb);
    const double tidyMB =
        mv::bench::peakMemoryMB(MARVOLEN_CLI, {"regular", antibody, "--no-progress", "--format", "tsv"});
    std::printf("the same with centroids (--format tsv): %.1f MB\n", tidyMB);
    return 0;
}
