// Nothing lost, nothing silent: bad output paths are refused before anything is calculated, a
// second Ctrl+C ends the whole calculation, and warnings the data-set file cannot carry reach stderr.

#include "tests/support/cli_run.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// Exit status for a run stopped because a path it was given cannot be used; the refusals of
// conflicting or unparsable arguments below expect the other status.
constexpr int kExitFailure = 1;
constexpr int kExitRefused = 2;

// Gives each test its own fresh temporary directory, so checks on what was created see only that
// test's files.
class NothingLost : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable buffer; on failure
        // it returns null and the test stops before using the directory.
        std::string pattern = (fs::path(::testing::TempDir()) / "marvolen-lost-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so cleanup cannot turn into a failure after the
        // test has finished.
        fs::remove_all(dir_, ignored);
    }
    // A default-constructed directory_iterator is the end iterator, so equality means the
    // directory has no entries at all.
    bool empty() const { return fs::directory_iterator(dir_) == fs::directory_iterator(); }
    fs::path dir_;
};

// Covers a missing parent folder and an existing folder, for a plain listing and a neutral-loss
// run; the picture case expects its metafile message rather than the path.
TEST_F(NothingLost, ABadOutputPathIsRefusedBeforeAnythingIsCalculated) {
    fs::create_directory(dir_ / "a-folder");
    const std::string missing = (dir_ / "missing" / "out.txt").string();
    const std::string folder = (dir_ / "a-folder").string();
    const struct {
        std::vector<std::string> args;
        // Text that must appear somewhere on stderr for the case.
        std::string named;
    } cases[] = {
        {{"regular", "C6H12O6", "-o", missing}, missing},
        {{"regular", "C6H12O6", "--output=" + folder}, folder},
        {{"neutral-loss", "C6H12O6", "--product", "C6H10O5", "-o", missing}, missing},
        {{"regular", "C6H12O6", "--components", "0:3", "--spectrum", "unit", "--export",
          (dir_ / "missing" / "plot.emf").string()},
         "ERROR - Metafile was not copied to disk!"},
    };
    for (const auto& c : cases) {
        // In every case the last argument is the offending path.
        SCOPED_TRACE(c.args.back());
        ProcessOptions options;
        options.interruptAtPoll = 1000000;  // only counts the polls: a started calculation polls at once
        const ProcessResult r = runProcess(c.args, options);
        EXPECT_EQ(r.status, kExitFailure) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // A calculation that had started would have polled at once, so zero polls shows the path
        // was checked first.
        EXPECT_EQ(r.polls, 0) << "the calculation ran before the path was checked";
        EXPECT_EQ(r.out, "");
    }
    // A usable path must succeed and report polls above zero, which shows that the zero counts
    // above really mean the calculation never ran.
    ProcessOptions options;
    options.interruptAtPoll = 1000000;
    const ProcessResult good = runProcess({"regular", "C6H12O6", "-o", (dir_ / "out.txt").string()}, options);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_GT(good.polls, 0);
}

// Both spellings must be caught, including a path with a "." segment that names the same file. The
// refusal must also come before either file is created.
TEST_F(NothingLost, OutputAndPictureNamingOneFileAreRefused) {
    // Used only when pictures are built in; the attribute keeps the other build quiet.
    [[maybe_unused]] const std::string svg = (dir_ / "plot.svg").string();
    const std::string emf = (dir_ / "plot.emf").string();
    const std::vector<std::vector<std::string>> cases = {
        {"-o", emf, "--export", emf},
        {"--output=" + (dir_ / "." / "plot.emf").string(), "--export", emf},
#ifdef MARVOLEN_HAVE_PICTURES
        {"--export", svg, "-o", svg},
#endif
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"regular", "C6H12O6", "--components", "0:3", "--spectrum", "unit"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Traces the first option and its value.
        SCOPED_TRACE(extra.front() + " " + extra[1]);
        const CliResult r = runCli(args);
        EXPECT_EQ(r.status, kExitRefused) << r.err;
        EXPECT_NE(r.err.find("-o and --export name the same file"), std::string::npos) << r.err;
        EXPECT_TRUE(empty());
    }
}

// Every total a data-set file states, in order.
std::vector<double> totals(const std::string& file) {
    // Only lines ending in CRLF count, and only digits and dots are captured. Being static, the
    // pattern is compiled once.
    static const std::regex line("Total fractional abundance: ([0-9.]+)\r\n");
    std::vector<double> found;
    // Each non-overlapping match is visited in file order, and group 1 holds the number.
    for (auto it = std::sregex_iterator(file.begin(), file.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back(std::stod((*it)[1].str()));
    return found;
}

TEST_F(NothingLost, ASecondCtrlCEndsBothPartsAtOnce) {
    // Without the mend the second part ran on and took a Ctrl+C of its own at its third poll.
    for (const char* scan : {"precursor", "neutral-loss"}) {
        SCOPED_TRACE(scan);
        ProcessOptions options;
        options.interruptAtPoll = 3;
        // Both parts must be marked interrupted exactly once, and the process must exit with
        // status 130 on its own rather than die by the signal.
        options.pressesAtPoll = 2;
        const ProcessResult r =
            runProcess({scan, "C2934H4615N781O897S39", "--product", "C1467H2307N390O448S19", "--stop-fa", "0.99999"},
                       options);
        EXPECT_FALSE(r.signalled) << r.err;
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(r.interruptedParts, (std::vector<int>{1, 1}));
        const auto found = totals(r.out);
        // There is one total per part. On failure only the first 2000 characters are shown, to
        // keep the message readable.
        ASSERT_EQ(found.size(), 2u) << r.out.substr(0, 2000);
        for (double total : found) EXPECT_LT(total, 0.99999);
    }
}

// The warnings must reach stderr exactly as shown, while stdout still begins with the data-set
// header and carries no warning text.
TEST(Warnings, TheListingsWarningsReachStandardError) {
    // 65500 carbons put the cluster's maximum beyond A+639 (0.0107 x 65500 is about 700).
    const CliResult c = runCli({"regular", "C65500", "--no-progress"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err,
              "WARNING - ions of mass > A+639 were encountered in this calculation.\n"
              "WARNING - the relative intensities may be in error.\n");
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(c.out.rfind("Data for a simple mass spectrum\r\n", 0), 0u);
    EXPECT_EQ(c.out.find("WARNING"), std::string::npos) << "the file's bytes stay as they were";

    // A small formula gives an empty stderr, so the warnings depend on the oversized cluster and
    // are not printed on every run.
    const CliResult glucose = runCli({"regular", "C6H12O6", "--no-progress"});
    EXPECT_EQ(glucose.err, "");
}

// Each message ends with a line naming the argument, with FORMULA for the positional one, and
// quoting its value as given.
TEST(RefusedArguments, SayWhichFormulaOrIsotopeWasRefused) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"regular", "C6H12Ox"}, "Formula Entry Error\n(the value of FORMULA: 'C6H12Ox')\n"},
        {{"regular", "C65501"},
         "Maximum number of atoms of an element (65500) exceeded.\n(the value of FORMULA: 'C65501')\n"},
        {{"product", "C6H12O6", "--product", "C6H10O5-"},
         "Formula Entry Error\n(the value of --product: 'C6H10O5-')\n"},
        // The dialog takes a row whose value is 0 for an unused row; given on purpose, it is a mistake.
        {{"regular", "C6Jx", "--user-element", "Jx=12.0,0:0.2"},
         "Delta mass cannot be less than or equal to zero.\n(the value of --user-element: 'Jx=12.0,0:0.2')\n"},
        {{"regular", "C6Jx", "--components", "0:2", "--user-element", "Jx=12.0,13.0:0.1,0:0.2"},
         "Delta mass cannot be less than or equal to zero.\n(the value of --user-element: 'Jx=12.0,13.0:0.1,0:0.2')\n"},
    };
    for (const auto& c : cases) {
        // The formula is the second argument in every case.
        SCOPED_TRACE(c.args[1]);
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.status, kExitRefused);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace mv::test
