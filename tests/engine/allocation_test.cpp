// A pass allocates nothing: the component tables are sized from the request before it starts. Every
// allocation of this test program is counted, so that one made inside a pass shows.

#include "engine/cluster_engine.h"
#include "engine/most_probable.h"
#include "tests/engine/engine_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// The replacements pair malloc with free themselves; GCC's check sees only the new expressions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace mv {
namespace {

// Each request larger than the ones before it, on one workspace, so that no capacity is left over.
TEST(PassAllocations, ListingPassesLargerThanAnyBeforeAllocateNothing) {
    struct Case {
        const char* formula;
        int32_t first, last, ions;
    };
    const Case cases[] = {
        {"C6H12O6", 0, 3, 12},
        {"C254H377N65O75S6", 0, 3, 500},
        {"CHNOSSiKCaClMgGaRbCuNiAgBrSbLu", 2, 3, 100},
        {"Sn4Xe3Cd3", 30, 33, 400},
        {"C2934H4615N781O897S39", 40, 42, 500},
    };
    auto ws = test::freshWorkspace(ScanType::Regular, 0.9999);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        ws->ion = test::makeIon(c.formula);
        ws->listComponents = true;
        ws->firstListedPeak = c.first;
        ws->lastListedPeak = c.last;
        ws->maxIonsPerPeak = c.ions;
        reserveSpeciesTables(engineRun(*ws));
        const long before = gAllocations.load();
        runClusterPass(engineRun(*ws), ws->ion, nullptr, 0);
        EXPECT_EQ(gAllocations.load() - before, 0);
        EXPECT_GT(ws->peakCompCount[0], 0);
    }
}

}  // namespace
}  // namespace mv
