// Ctrl+C in marvolen-cli batch: the row under way finishes and is written, no further row starts,
// and what was written stays; a second Ctrl+C also cancels the row under way. The worker is held at
// a cancel poll of the first row while the signal arrives (MARVOLEN_INTERRUPT_GATE).

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace mv::test {
namespace {

// One file per test and process: ctest runs the tests of this program as parallel processes, and
// other checkouts on the machine may run the same tests at the same time.
std::string batchFile() {
    std::string path = ::testing::TempDir() + "batch_interrupt_" + std::to_string(::getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tsv";
    std::ofstream(path) << "scan\tformula\tstop-fa\n"
                           "regular\tC6H12O6\t0.99999\n"
                           "regular\tC2H6O\t\n"
                           "regular\tCH4\t\n";
    return path;
}

// The first row's TSV rows as the regular command writes them, each between its row number and
// its formula.
std::string firstRowAlone() {
    const ProcessResult single =
        runProcess({"regular", "C6H12O6", "--stop-fa", "0.99999", "--format", "tsv", "--no-progress"});
    EXPECT_EQ(single.status, 0) << single.err;
    std::string rows;
    size_t start = single.out.find('\n') + 1;  // past the header
    for (size_t end; (end = single.out.find('\n', start)) != std::string::npos; start = end + 1)
        rows += "1\t" + single.out.substr(start, end - start) + "\tC6H12O6\n";
    return rows;
}

const char* const kHeader = "row\tkind\tscan\ttable\tpeak\tindex\tformula\tmass\tmz\tcentroid_mz\tfa\trel_int\tion\n";

TEST(BatchInterrupt, CtrlCFinishesTheRowUnderWayAndStartsNoOther) {
    ProcessOptions options;
    options.interruptAtPoll = 1;
    const ProcessResult r = runProcess({"batch", batchFile(), "-j", "1"}, options);
    EXPECT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.interruptedParts, std::vector<int>{1});
    EXPECT_EQ(r.out, kHeader + firstRowAlone());
    EXPECT_NE(r.err.find("marvolen-cli batch: stopped by Ctrl+C; 2 of 3 rows were not calculated"), std::string::npos)
        << r.err;
}

TEST(BatchInterrupt, SecondCtrlCCancelsTheRowUnderWay) {
    ProcessOptions options;
    options.interruptAtPoll = 1;
    options.pressesAtPoll = 2;
    const ProcessResult r = runProcess({"batch", batchFile()}, options);
    EXPECT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.out, kHeader);  // a cancelled row holds only part of its peaks: never written
    EXPECT_NE(r.err.find("3 of 3 rows were not calculated"), std::string::npos) << r.err;
}

TEST(BatchInterrupt, SecondCtrlCInAPrecursorRowsFirstPartCancelsItsSecondPartToo) {
    const std::string path = ::testing::TempDir() + "batch_interrupt_" + std::to_string(::getpid()) + "_parts.tsv";
    std::ofstream(path) << "scan\tformula\tproduct\n"
                           "precursor\tC254H377N65O75S6\tC200H300N50O60S4\n";
    ProcessOptions options;
    options.interruptAtPoll = 3;  // the gate would press again at the second part's third poll
    options.pressesAtPoll = 2;
    const ProcessResult r = runProcess({"batch", path}, options);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.interruptedParts, (std::vector<int>{1, 1}));
    EXPECT_EQ(r.polls, 4);  // the second part ended at its first poll
    EXPECT_EQ(r.out, kHeader);
    std::remove(path.c_str());
}

TEST(BatchInterrupt, WithoutCtrlCEveryRowIsWritten) {
    const ProcessResult r = runProcess({"batch", batchFile(), "-j", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(kHeader + firstRowAlone(), 0), 0u);
    EXPECT_NE(r.out.find("\n3\tpeak\tregular\tion\tA+0\t"), std::string::npos);
}

}  // namespace
}  // namespace mv::test
