// Calculations that the limits admit but that would run for a very long time stay under the
// person's control: Ctrl+C ends them at the next level with the data set reached so far, and the
// exit status (130, as a shell reports Ctrl+C) and standard error say that it is partial.

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <regex>

namespace mv::test {
namespace {

constexpr const char* kProtein = "C2934H4615N781O897S39";  // [A+0] alone is about 1e-14 of it
constexpr const char* kHalfProtein = "C1467H2307N390O448S19";

// Every total a data-set file states, in order.
std::vector<double> totals(const std::string& file) {
    static const std::regex line(
        "(Total fractional abundance: |The total fractional abundance for this calculation is )"
        "([0-9.]+)\r\n");
    std::vector<double> found;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back(std::stod((*it)[2].str()));
    return found;
}

struct Case {
    std::vector<std::string> args;
    const char* firstLine;
    std::vector<int> parts;  // two-part scans take one Ctrl+C per part
};

// Ctrl+C reaches each part at its third cancel poll, once the calculation is under way.
TEST(Interrupt, CtrlCEndsAVeryLongCalculationWithItsDataSet) {
    const Case cases[] = {
        {{"regular", kProtein, "--stop-fa", "0.99999", "--no-progress"}, "Data for a simple mass spectrum", {1}},
        {{"product", kProtein, "--product", kHalfProtein, "--max-precursor-peak", "34", "--stop-fa", "0.99999"},
         "Data for product ion mass spectra",
         {1}},
        {{"precursor", kProtein, "--product", kHalfProtein, "--stop-fa", "0.99999"},
         "Data for precursor ion MS/MS spectra",
         {1, 2}},
        {{"neutral-loss", kProtein, "--product", kHalfProtein, "--stop-fa", "0.99999"},
         "Data for neutral loss MS/MS spectra",
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ProcessOptions options;
        options.interruptAtPoll = 3;
        const ProcessResult r = runProcess(c.args, options);
        EXPECT_FALSE(r.signalled) << r.err;
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(r.err,
                  "marvolen-cli " + c.args.front() + ": stopped by Ctrl+C; the results written are those reached\n");
        EXPECT_EQ(r.interruptedParts, c.parts);
        EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << r.out.substr(0, 200);
        const auto found = totals(r.out);
        ASSERT_EQ(found.size(), c.parts.size()) << r.out.substr(0, 2000);
        for (double total : found) {
            EXPECT_GE(total, 0.0);
            EXPECT_LT(total, 0.99999);
        }
    }
}

// A partial TSV has no mark of its own: standard error and the status carry it; JSON says so itself.
TEST(Interrupt, TheTidyFormatsOfAStoppedCalculationAreMarkedPartial) {
    for (const char* format : {"tsv", "json"}) {
        SCOPED_TRACE(format);
        ProcessOptions options;
        options.interruptAtPoll = 3;
        const ProcessResult r = runProcess({"regular", kProtein, "--stop-fa", "0.99999", "--format", format}, options);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(r.err, "marvolen-cli regular: stopped by Ctrl+C; the results written are those reached\n");
        if (std::string(format) == "json") {
            EXPECT_NE(r.out.find("\"cancelled\":true"), std::string::npos) << r.out.substr(0, 300);
            continue;
        }
        // The peaks reached are all written: their FAs add up to less than the stop level.
        double sum = 0;
        size_t rows = 0;
        for (size_t start = r.out.find('\n') + 1, end; (end = r.out.find('\n', start)) != std::string::npos;
             start = end + 1, ++rows) {
            const std::string line = r.out.substr(start, end - start);
            size_t fa = 0;
            for (int tab = 0; tab < 9; ++tab) fa = line.find('\t', fa) + 1;  // kind ... centroid_mz, then fa
            sum += std::stod(line.substr(fa));
        }
        EXPECT_GT(rows, 0u);
        EXPECT_GT(sum, 0.0);
        EXPECT_LT(sum, 0.99999);
    }
}

}  // namespace
}  // namespace mv::test
