// Throughput of marvolen-cli batch: peptides of 6 to 30 residues and proteins of 10 to 70 kDa,
// generated from a fixed seed, at stop value 0.9999, written as TSV to a counting sink. Reports
// formulas per second and the CPU time per formula (all threads) with -j 1 and -j 2 in the same run
// (medians of the repeats).
// Usage: bench_batch [PEPTIDES [PROTEINS [REPEATS]]]   (default 100000 1000 3)
//        bench_batch --write-peptides N FILE            the batch input alone, for the command line

#include "cli/cli.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

// Residue compositions C, H, N, O, S (as in a chain, water lost).
struct Residue {
    int c, h, n, o, s;
};
const Residue kResidues[20] = {
    {3, 5, 1, 1, 0},  {6, 12, 4, 1, 0}, {4, 6, 2, 2, 0},   {4, 5, 1, 3, 0}, {3, 5, 1, 1, 1},
    {5, 8, 2, 2, 0},  {5, 7, 1, 3, 0},  {2, 3, 1, 1, 0},   {6, 7, 3, 1, 0}, {6, 11, 1, 1, 0},
    {6, 11, 1, 1, 0}, {6, 12, 2, 1, 0}, {5, 9, 1, 1, 1},   {9, 9, 1, 1, 0}, {5, 7, 1, 1, 0},
    {3, 5, 1, 2, 0},  {4, 7, 1, 2, 0},  {11, 10, 2, 1, 0}, {9, 9, 1, 2, 0}, {5, 9, 1, 1, 0},
};

// A fixed generator (64-bit LCG, top bits), so every platform and library makes the same formulas.
struct Generator {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    int between(int low, int high) { return low + static_cast<int>(next() % static_cast<uint32_t>(high - low + 1)); }
};

// A protonated chain of length residues: the residues, one water and one proton.
std::string chainFormula(Generator& g, int length) {
    int c = 0, h = 3, n = 0, o = 1, s = 0;
    for (int i = 0; i < length; ++i) {
        const Residue& r = kResidues[g.between(0, 19)];
        c += r.c, h += r.h, n += r.n, o += r.o, s += r.s;
    }
    // Appended piece by piece: prefixing a literal to a string trips GCC 12's -Wrestrict.
    std::string f;
    for (const auto& [symbol, count] : {std::pair{'C', c}, {'H', h}, {'N', n}, {'O', o}, {'S', s}}) {
        if (count == 0) continue;
        f += symbol;
        f += std::to_string(count);
    }
    return f;
}

std::string batchInput(uint64_t seed, int count, int minResidues, int maxResidues) {
    Generator g{seed};
    std::string text = "scan\tformula\tstop-fa\n";
    for (int i = 0; i < count; ++i) {
        text += "regular\t";
        text += chainFormula(g, g.between(minResidues, maxResidues));
        text += "\t0.9999\n";
    }
    return text;
}

class CountingBuffer : public std::streambuf {
public:
    size_t bytes = 0;

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) ++bytes;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += static_cast<size_t>(n);
        return n;
    }
};

struct Run {
    double seconds;
    double cpuSeconds;  // all the process's threads: the work, apart from the machine's load
    size_t bytes;
    int status;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Run runBatch(const std::string& path, int jobs) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    std::ostringstream err;
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = mv::cli::run({"batch", path, "-j", std::to_string(jobs)}, out, err);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) std::fprintf(stderr, "batch ended with status %d: %s\n", status, err.str().substr(0, 400).c_str());
    return {seconds, processCpuSeconds() - cpu, buffer.bytes, status};
}

void measure(const char* what, const std::string& path, int count, int repeats) {
    for (int jobs : {1, 2}) {
        std::vector<double> times, cpu;
        size_t bytes = 0;
        for (int r = 0; r < repeats; ++r) {
            const Run run = runBatch(path, jobs);
            times.push_back(run.seconds);
            cpu.push_back(run.cpuSeconds);
            bytes = run.bytes;
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        const double median = times[times.size() / 2];
        const double medianCpu = cpu[cpu.size() / 2];
        std::printf("%-34s -j %d: median %8.3f s of %d, %10.0f formulas/s, cpu %7.2f us/formula, %zu bytes of TSV\n",
                    what, jobs, median, repeats, count / median, medianCpu / count * 1e6, bytes);
        std::fflush(stdout);
    }
}

std::string writeTemp(const std::string& name, const std::string& text) {
    std::string path = std::string("/tmp/marvolen_bench_").append(name).append(".tsv");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write-peptides") {
        std::ofstream(argv[3], std::ios::binary) << batchInput(1, std::atoi(argv[2]), 6, 30);
        return 0;
    }
    const int peptides = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int proteins = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int repeats = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    // 10 to 70 kDa at about 111 Da per residue: 90 to 630 residues.
    if (peptides > 0)
        measure(std::to_string(peptides).append(" peptides, 6-30 residues").c_str(),
                writeTemp("peptides", batchInput(1, peptides, 6, 30)), peptides, repeats);
    if (proteins > 0)
        measure(std::to_string(proteins).append(" proteins, 10-70 kDa").c_str(),
                writeTemp("proteins", batchInput(2, proteins, 90, 630)), proteins, repeats);
    return 0;
}
