// Isotopic fine structure, its profile and its centroids at a resolving power: median times over
// repeated runs for glucose, insulin, a 10 kDa protein and the 66 kDa protein, to coverage 0.99 and
// to threshold 1e-6, without writing anything out. The profile is timed twice, from the binned
// distribution and from every isotopologue directly, with their ratio, in the same run. Last, the
// product ion spectrum of a precursor peak far above an insulin half's own cluster, searched plainly
// and tilted towards the peak (the MSn search), with their ratio.
// Usage: bench_fine [--runs N] [--ion TEXT] [--request TEXT] [--structure-only]
// (only the ions, and the requests, whose labels contain TEXT; without profiles and centroids)

#include "display/fine_profile.h"
#include "engine/fine_structure.h"
#include "isodata/element_table.h"
#include "isodata/formula.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

mv::Composition composition(const std::string& text) {
    mv::Composition comp;
    for (size_t i = 0; i < text.size();) {
        size_t j = i + 1;
        while (j < text.size() && std::islower(static_cast<unsigned char>(text[j]))) ++j;
        const auto element = mv::elementIndex(text.substr(i, j - i));
        size_t k = j;
        while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
        if (element) comp.count[*element] += k > j ? static_cast<uint32_t>(std::stoul(text.substr(j, k - j))) : 1u;
        i = k;
    }
    return comp;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The median over runs of the wall-clock time, and of this thread's CPU time, which a machine
// shared with other work inflates less (the first figure printed, the second in brackets).
double gLastCpuMs = 0;
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        work();
        cpu.push_back(threadCpuMs() - c0);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    gLastCpuMs = cpu[cpu.size() / 2];
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 11;
    std::string only;
    std::string onlyRequest;
    bool structureOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--ion") == 0 && i + 1 < argc) only = argv[++i];
        if (std::strcmp(argv[i], "--request") == 0 && i + 1 < argc) onlyRequest = argv[++i];
        if (std::strcmp(argv[i], "--structure-only") == 0) structureOnly = true;
    }
    struct Case {
        const char* label;
        const char* formula;
    };
    const Case cases[] = {{"glucose", "C6H12O6"},
                          {"insulin", "C254H377N65O75S6"},
                          {"10 kDa protein", "C443H690N120O134S4"},
                          {"66 kDa protein", "C2934H4615N781O897S39"}};
    std::printf("%-16s %-16s %12s %12s %14s\n", "ion", "request", "species", "median ms", "probability");
    for (const Case& c : cases) {
        if (std::string(c.label).find(only) == std::string::npos) continue;
        mv::FineIon ion;
        mv::fineIonOf(composition(c.formula), 1, ion);
        for (const auto& [mode, value, name] : {std::tuple{mv::FineRequest::Mode::Coverage, 0.99, "coverage 0.99"},
                                                std::tuple{mv::FineRequest::Mode::Threshold, 1e-6, "threshold 1e-6"}}) {
            if (std::string(name).find(onlyRequest) == std::string::npos) continue;
            mv::FineRequest request;
            request.mode = mode;
            request.value = value;
            mv::FineStructure fs;
            std::string error;
            const double ms = medianMs(runs, [&] {
                if (!mv::computeFineStructure(ion, request, fs, error)) std::fprintf(stderr, "%s\n", error.c_str());
            });
            std::printf("%-16s %-16s %12zu %12.3f (cpu %.3f) %14.10f\n", c.label, name, fs.species.size(), ms,
                        gLastCpuMs, fs.total);
            for (const double r : {1e5, 1e6}) {
                if (structureOnly) break;
                mv::FineProfile profile;
                const double binned = medianMs(runs, [&] { profile = mv::fineProfile(fs, r); });
                const double binnedCpu = gLastCpuMs;
                // The direct sum costs points × overlapping isotopologues: timed where that is bearable.
                const double direct = fs.species.size() > 50000
                                          ? 0.0
                                          : medianMs(std::min(runs, 3), [&] { mv::fineProfileDirect(fs, r); });
                std::vector<mv::FineCentroid> centroids;
                const double cms = medianMs(runs, [&] { centroids = mv::fineCentroids(fs, r); });
                std::printf(
                    "%-16s   R=%-8.0f profile %zu points %8.3f ms (cpu %.3f; direct %8.3f ms, x%.1f),"
                    " bound %.2e; centroids %zu %8.3f ms (cpu %.3f)\n",
                    "", r, profile.mz.size(), binned, binnedCpu, direct, direct / binned, profile.errorBound,
                    centroids.size(), cms, gLastCpuMs);
            }
        }
    }
    // A selected peak high above the product's own cluster: the product ion spectrum's plain search
    // against the MSn search tilted towards the peak, the same spectrum (threshold 1e-6).
    struct Tail {
        const char* precursor;
        const char* product;
        int32_t peak;
    };
    const Tail tails[] = {{"C254H377N65O75S6", "C127H188N32O37S3", 40},
                          {"C254H377N65O75S6", "C127H188N32O37S3", 60},
                          {"C254H377N65O75S6", "C127H188N32O37S3", 80}};
    if (std::string("insulin MS2").find(only) != std::string::npos) {
        std::printf("\n%-28s %10s %14s %14s %8s\n", "insulin half, MS2 of P+K", "species", "plain ms", "tilted ms",
                    "ratio");
        for (const Tail& t : tails) {
            mv::Composition lost = composition(t.precursor);
            const mv::Composition kept = composition(t.product);
            for (int e = 0; e < mv::kElementCount; ++e) lost.count[e] -= kept.count[e];
            mv::FineIon product;
            mv::FineIon loss;
            mv::fineIonOf(kept, 1, product);
            mv::fineIonOf(lost, 0, loss);
            mv::FineStructure plainFs;
            mv::FineStructure tiltedFs;
            std::string error;
            const double plain = medianMs(std::min(runs, 3), [&] {
                mv::computeProductFineStructure(product, loss, t.peak, mv::FineRequest{}, plainFs, error);
            });
            const double plainCpu = gLastCpuMs;
            const double tilted = medianMs(runs, [&] {
                mv::computeMsnFineStructure(product, {{loss, t.peak}}, mv::FineRequest{}, tiltedFs, error);
            });
            std::printf("K = %-24d %10zu %8.3f (cpu %.3f) %8.3f (cpu %.3f) x%.1f%s\n", t.peak, tiltedFs.species.size(),
                        plain, plainCpu, tilted, gLastCpuMs, plain / tilted,
                        plainFs.species.size() == tiltedFs.species.size() ? "" : " (species differ)");
        }
    }
    return 0;
}
