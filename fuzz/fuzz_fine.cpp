// The fine command end to end: its options, the ion options it shares with the calculation
// commands, the fine structure itself, its centroids, profile and both output formats.
// Input: the arguments after "fine", separated by NUL bytes.

#include "cli/cli.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals of large requests come from the same check at any limit; a low one keeps each run short.
    mv::cli::setFineSpeciesLimit(20'000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto args = mv::fuzz::commandArguments({"fine"}, data, 0, size);
    if (!args) return 0;

    std::ostringstream out, err;
    const int status = mv::cli::run(*args, out, err);
    FUZZ_CHECK(status == mv::cli::kExitOk || status == mv::cli::kExitRefused);
    if (status == mv::cli::kExitRefused) {
        FUZZ_CHECK(out.str().empty());
        FUZZ_CHECK(!err.str().empty());
    } else {
        const std::string text = out.str();
        FUZZ_CHECK(!text.empty() && text.back() == '\n');
        if (text.front() == '{') FUZZ_CHECK(text.size() >= 3 && text[text.size() - 2] == '}');
    }
    return 0;
}
