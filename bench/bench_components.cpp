// Component lists: median wall and thread CPU time of one engine pass with its lists, the CPU ratio
// to the same request at max-ions 25 (the load of a shared machine distorts wall time), the species
// walk where it finishes, and the peak memory of marvolen-cli on the same request. The tie cases cut
// rows inside runs of exactly equal FA, which the engine replays in the walk's order. Targets: every request under 100
// ms on one core, none more than 10x its max-ions 25 request, marvolen-cli under 64 MB. Usage: bench_components
// [--slow] [--runs N]   (--slow also times the walks that take seconds)

#include "bench/bench_prepare.h"
#include "engine/cluster_engine.h"
#include "engine/msn_engine.h"
#include "engine/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Walk { Time, Slow, Never };

struct Case {
    const char* label;
    std::vector<std::string> args;  // marvolen-cli arguments without --max-ions
    const char* maxIons;
    Walk walk;
};

std::vector<std::string> withIons(const Case& c, const char* ions) {
    std::vector<std::string> a = c.args;
    a.insert(a.end(), {"--max-ions", ions});
    return a;
}

void runPass(mv::CalcWorkspace& ws) {
    for (auto& v : ws.peakFA) v = 0;
    if (ws.scanType == mv::ScanType::MSn)
        mv::runMsnEngine(engineRun(ws), ws.ion.polyElemCount, ws.ion.comp, ws.loss.comp);
    else
        mv::runClusterPass(engineRun(ws), ws.ion, nullptr, 0);
}

// The thread's CPU time in seconds, which the other developers' load on the machine distorts less.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Medians {
    double wall = -1;  // seconds per pass; -1 when not prepared
    double cpu = -1;
};

// Medians of up to `runs` passes (fewer once about 3 s are spent).
Medians median(const char* label, const std::vector<std::string>& args, bool walk, int runs) {
    if (!mv::bench::prepareCalculation(label, args)) return {};
    mv::CalcWorkspace& ws = mv::workspace();
    ws.speciesWalk = walk;
    std::vector<double> seconds, cpu;
    double spent = 0;
    while (static_cast<int>(seconds.size()) < runs && (seconds.empty() || spent < 3.0)) {
        const double cpuStart = cpuSeconds();
        const auto start = Clock::now();
        runPass(ws);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cpu.push_back(cpuSeconds() - cpuStart);
        spent += seconds.back();
    }
    ws.speciesWalk = false;
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpu.begin(), cpu.end());
    return {seconds[seconds.size() / 2], cpu[cpu.size() / 2]};
}

// User elements of one shape (0.5, 0.25, 0.25): rows cut inside runs of exactly equal FA.
std::vector<std::string> tied(std::vector<std::string> args, int users = 3) {
    const char* elements[] = {"Jx=10,11.003117:0.25,12.004713:0.25", "Jy=20,21.003117:0.25,22.004713:0.25",
                              "Jz=30,31.003117:0.25,32.004713:0.25", "Qx=40,41.003117:0.25,42.004713:0.25",
                              "Qy=50,51.003117:0.25,52.004713:0.25", "Qz=60,61.003117:0.25,62.004713:0.25"};
    for (int u = 0; u < users; ++u) args.insert(args.end(), {"--user-element", elements[u]});
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const mv::bench::Options options = mv::bench::readOptions(argc, argv, 11);
    const bool slow = options.slow;
    const int runs = options.runs;
    const char* insulin = mv::bench::kInsulin;
    const char* albumin = mv::bench::kAlbumin;
    const char* antibody = mv::bench::kAntibody;
    const std::vector<std::string> msn4{"msn",
                                        insulin,
                                        "--steps",
                                        "4",
                                        "--precursor-peak",
                                        "14",
                                        "--product",
                                        "C200H300N50O60S5",
                                        "--product1-peak",
                                        "10",
                                        "--product2",
                                        "C150H220N40O45S4",
                                        "--product2-peak",
                                        "6",
                                        "--product3",
                                        "C100H150N25O30S2",
                                        "--components",
                                        "0:6"};
    const std::vector<std::string> msn2{
        "msn",          insulin, "--steps", "2", "--precursor-peak", "4", "--product", "C127H188N32O37S3",
        "--components", "0:4"};
    const std::vector<Case> cases = {
        {"66 kDa 40:42 x25", {"regular", albumin, "--components", "40:42"}, "25", Walk::Never},
        {"66 kDa 40:42 x100", {"regular", albumin, "--components", "40:42"}, "100", Walk::Never},
        {"66 kDa 40:42 x500", {"regular", albumin, "--components", "40:42"}, "500", Walk::Never},
        {"150 kDa 60:80 x95 (2000 entries)", {"regular", antibody, "--components", "60:80"}, "95", Walk::Never},
        {"Sn18Xe18Cd18 350:350 x19", {"regular", "Sn18Xe18Cd18", "--components", "350:350"}, "19", Walk::Never},
        {"Sn18Xe18Cd18 350:350 x20", {"regular", "Sn18Xe18Cd18", "--components", "350:350"}, "20", Walk::Never},
        {"Sn18Xe18Cd18 350:350 x100", {"regular", "Sn18Xe18Cd18", "--components", "350:350"}, "100", Walk::Never},
        {"insulin 0:3 x500", {"regular", insulin, "--components", "0:3"}, "500", Walk::Time},
        {"msn insulin n=2 [P+4] 0:4 x400", msn2, "400", Walk::Slow},
        {"msn insulin n=4 [P+14] 0:6 x280", msn4, "280", Walk::Slow},
        {"ties Jx8Jy8Jz8 6:10 x25", tied({"regular", "Jx8Jy8Jz8", "--components", "6:10"}), "25", Walk::Time},
        {"ties Jx20Jy20Jz20 15:25 x100", tied({"regular", "Jx20Jy20Jz20", "--components", "15:25"}), "100", Walk::Slow},
        {"msn ties n=2 [P+3] 0:3 x12",
         tied({"msn", "JxJyJzQxQyQz", "--steps", "2", "--precursor-peak", "3", "--product", "JxJyJzQx", "--components",
               "0:3"},
              6),
         "12", Walk::Time},
        {"msn ties n=3 [P+4] 0:3 x12",
         tied({"msn", "Jx2Jy2Jz2", "--steps", "3", "--precursor-peak", "4", "--product", "Jx2Jy2Jz", "--product1-peak",
               "3", "--product2", "JxJyJz", "--components", "0:3"}),
         "12", Walk::Time},
        {"msn ties n=3 Jx6Jy6Jz6 [P+8] 0:6 x25",
         tied({"msn", "Jx6Jy6Jz6", "--steps", "3", "--precursor-peak", "8", "--product", "Jx5Jy5Jz5", "--product1-peak",
               "7", "--product2", "Jx4Jy4Jz4", "--components", "0:6"}),
         "25", Walk::Time},
    };
    std::printf("%-34s %11s %11s %11s %7s %12s %9s %9s\n", "case", "engine", "engine CPU", "CPU at x25", "ratio",
                "walk", "ratio", "cli MB");
    for (const Case& c : cases) {
        const Medians t = median(c.label, withIons(c, c.maxIons), false, runs);
        const Medians t25 = median(c.label, withIons(c, "25"), false, runs);
        if (t.wall < 0 || t25.wall < 0) continue;
        std::printf("%-34s %8.2f ms %8.2f ms %8.2f ms %6.2fx", c.label, t.wall * 1e3, t.cpu * 1e3, t25.cpu * 1e3,
                    t.cpu / t25.cpu);
        std::fflush(stdout);
        if (c.walk == Walk::Time || (c.walk == Walk::Slow && slow)) {
            const Medians w = median(c.label, withIons(c, c.maxIons), true, runs);
            std::printf(" %9.2f ms %8.1fx", w.wall * 1e3, w.wall / t.wall);
        } else {
            std::printf(" %12s %9s", c.walk == Walk::Slow ? "(--slow)" : "(too slow)", "");
        }
        std::vector<std::string> cli = withIons(c, c.maxIons);
        cli.push_back("--no-progress");
        std::printf(" %9.1f\n", mv::bench::peakMemoryMB(MARVOLEN_CLI, cli));
        std::fflush(stdout);
    }
    std::printf("targets: under 100 ms each, at most 10x the x25 request, marvolen-cli under 64 MB\n");
    return 0;
}
