// Every command reads its arguments alike: "--" ends the options, --opt=value is --opt value, and
// an option given twice is refused by name.

#include "tests/support/cli_run.h"

#include <gtest/gtest.h>

namespace mv::test {
namespace {

TEST(Options, EveryCommandReadsArgumentsAlike) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of it
    } cases[] = {
        {{"regular", "--charge", "2", "--", "C6H12O6"}, 0, ""},
        {{"formula", "--charge", "2", "--", "C6H12O6"}, 0, ""},
        {{"regular", "--charge=2", "C6H12O6"}, 0, ""},
        {{"formula", "--charge=2", "C6H12O6"}, 0, ""},
        {{"regular", "C6H12O6", "--charge", "1", "--charge", "2"},
         2,
         "marvolen-cli regular: --charge is given more than once"},
        {{"formula", "C6H12O6", "--charge", "1", "--charge=2"}, 2, "--charge is given more than once"},
        {{"precursor", "C6H12O6", "--product", "C6H10O5", "--product=C6H10O4"}, 2, "--product is given more than once"},
        {{"regular", "C6H12O6", "-o", "a.txt", "--output", "b.txt"}, 2, "--output is given more than once"},
        {{"regular", "C6H12O6", "--format", "data", "--format=listing"}, 2, "--format is given more than once"},
        {{"regular", "C6H12O6", "--no-progress", "--no-progress"}, 2, "--no-progress is given more than once"},
        {{"regular", "C6H12O6", "--no-progress=1"}, 2, "--no-progress takes no value"},
        // After "--" an option's name is a formula.
        {{"regular", "--", "--charge"}, 2, "Formula Entry Error\n(the value of FORMULA: '--charge')"},
        {{"formula", "--", "-h"}, 2, "Formula Entry Error"},
        // User elements may each be given once, several of them.
        {{"regular", "JxJy", "--user-element", "Jx=12.0,1:0.1", "--user-element", "Jy=14.0,1:0.2"}, 0, ""},
        {{"regular", "Jx", "--user-element", "Jx=12.0", "--user-element", "Jx=13.0"}, 2, "Jx is given twice"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + ' ';
        SCOPED_TRACE(shown);
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace mv::test
