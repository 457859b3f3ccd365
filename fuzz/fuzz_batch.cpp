// Batch input as a file or a pipe delivers it: the header, the rows, their fields, up to the start
// of each row's calculation. Input: the bytes of the batch file; the first byte's low bit chooses
// the JSON format, so both writers' paths are read.

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::cli::setStopBeforeCalculation(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool json = (data[0] & 1) != 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::ostringstream out, err;
    const int status = mv::cli::batchCommand({"-", "--format", json ? "json" : "tsv", "-j", "2"}, in, out, err);
    // No row is calculated and nothing written to a file, so nothing is interrupted or fails.
    FUZZ_CHECK(status == mv::cli::kExitOk || status == mv::cli::kExitRefused);
    FUZZ_CHECK((status == mv::cli::kExitOk) == err.str().empty());
    // Every message is one whole line of the batch's own, whatever the row held: a reader of
    // standard error takes each line as one refusal.
    const std::string messages = err.str();
    FUZZ_CHECK(messages.empty() || messages.back() == '\n');
    for (size_t start = 0, end; (end = messages.find('\n', start)) != std::string::npos; start = end + 1)
        FUZZ_CHECK(messages.compare(start, 20, "marvolen-cli batch: ") == 0);
    // Only a refused header writes nothing; then no row was read.
    const std::string text = out.str();
    if (!json && !text.empty()) FUZZ_CHECK(text.rfind("row\t", 0) == 0);
    return 0;
}
