// Arguments that are not what their option needs, through the library entry point and through the
// real program: each is refused with a message and status 2, never a crash, a hang or a wrong
// calculation; values the options do admit reach the calculation exactly.

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "engine/workspace.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mv::cli {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Calls the library entry point with in-memory streams, so a run's status and output can be
// compared as strings. No argv is built, which is why arguments with an embedded NUL can be passed
// here.
Result runLibrary(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

// Runs the commands only up to the start of the calculation.
class HostileArguments : public ::testing::Test {
protected:
    // The stop-before-calculation setting lives outside the fixture, so it is switched on for each
    // test and switched back off in TearDown. That way it does not carry over to tests that run
    // later in the same process.
    void SetUp() override { setStopBeforeCalculation(true); }
    void TearDown() override { setStopBeforeCalculation(false); }
};

// These million-character values are far over the argv limit, so only the library tests use them.
// The process test below uses the 100000-character kLongArgument and kLongFormula, which stay
// under it.
const std::string kMillion(1000000, '9');
const std::string kMillionFormula(1000000, 'C');
// The longest single argument the system passes to a program is 128 KiB.
const std::string kLongArgument(100000, '9');
const std::string kLongFormula(100000, 'C');

// Values no numeric option takes.
const std::vector<std::string> kNotANumber = {
    "",
    " ",
    "nan",
    "NaN",
    "-nan",
    "inf",
    "-inf",
    "infinity",
    "Infinity",
    "1e400",
    "-1e400",
    "0x10",
    "0x1p-1",
    "1.5garbage",
    "1,5",
    "1 2",
    "+-1",
    "1e",
    "e5",
    ".",
    "-",
    "+",
    "--",
    "\xd9\xa1" /* Arabic-Indic 1 */,
    "\xef\xbc\x91" /* fullwidth 1 */,
    "0.9\xc3\xa9",
    "1\t2",
    kMillion,
    "-" + kMillion,
    "0." + kMillion + "x",
};

// One option under test and the values it alone refuses.
struct OptionCase {
    const char* option;
    std::vector<std::string> refused;  // besides kNotANumber where numeric
    // When true, every kNotANumber value is also tried on this option.
    bool numeric;
};

// Values just outside each option's range or form. For example, --charge refuses 2147483648 and
// -2147483649, one past each int bound, while AdmittedSpellingsReachTheCalculationExactly accepts
// 2147483647 and -2147483648. --stop-fa refuses 0.4999999 and 1 but admits 0.5 and 0.99999.
const std::vector<OptionCase> kOptions = {
    {"--charge", {"0", "-0", "+0", "2147483648", "-2147483649", "1.0", "1e3", "1.5", "99999999999"}, true},
    {"--product-charge", {"0", "2147483648", "1.0", "1e0"}, true},
    {"--stop-fa", {"-1", "0", "0.4999999", "1", "1.0000001", "1e-400", "9.99991e-1", "5e-2", "99999"}, true},
    {"--max-ions", {"11", "501", "-12", "1e2", "12.0", "2147483648"}, true},
    {"--max-precursor-peak", {"-1", "35", "1.5", "3e0", "2147483648"}, true},
    {"--components",
     {"", "0", "0:", ":3", "0:3:5", "a:b", "-1:3", "3:1", "0:166", "0:640", "0:-1", "1e0:2", "0:" + kMillion, " : ",
      "\xef\xbc\x90:3"},
     false},
    {"--spectrum", {"0", "99.99", "1000000.5", "1e7", "-1000", "units", "UNIT", "unit mass"}, true},
    {"--export",
     {"", "plot", "plot.", "plot.jpg", "plot.emf/", "/tmp/plot.svg/", "plot.svg\xc3\xa9", "plot.p\xc3\xa9\x66",
      kMillion + ".txt"},
     false},
    {"--product",
     {"", "c6", "C6H12O6Jx", "C7H12O6Jx", "C6H12O6SJx", "Xx", "C6H12O6\xc3\xa9", "(CH3)2", kMillionFormula, "C0"},
     false},
    {"--user-element",
     {"",
      "Jx",
      "Jx=",
      "Jx=abc",
      "Jx=12,1",
      "Jx=12,1:",
      "Jx=12,:0.1",
      "Jx=0",
      "Jx=301",
      "Jx=nan",
      "Jx=12,1:nan",
      "Jx=12,1:inf",
      "Jx=12,1:0.3,1:0.2",
      "Jx=12,26:0.1",
      "Jx=12,1:0.6,2:0.5",
      "Jx=12,1:0",
      "Jx=12,1:-0.1",
      "Jx=12,1:0.1,2:0.1,3:0.1,4:0.1,5:0.1,6:0.1,7:0.01,8:0.01,9:0.01,10:0.01",
      "C=12",
      "jx=12",
      "Jy=12",
      "Jx=12,1:0.1x",
      "Jx=" + kMillion},
     false},
};

// A valid base call for one command, plus the options that command takes; an option not listed is
// never tried with that command.
struct Command {
    std::vector<std::string> base;  // a valid call; its formula uses Jx so that --user-element is needed
    std::vector<std::string> options;
};

const std::vector<Command> kCommands = {
    {{"regular", "C6H12O6Jx", "--user-element", "Jx=12,1:0.3"},
     {"--charge", "--stop-fa", "--components", "--max-ions", "--user-element", "--spectrum", "--export"}},
    {{"precursor", "C6H12O6Jx", "--product", "C6H10O5Jx", "--user-element", "Jx=12,1:0.3"},
     {"--charge", "--product-charge", "--stop-fa", "--product", "--user-element"}},
    {{"neutral-loss", "C6H12O6Jx", "--product", "C6H10O5Jx", "--user-element", "Jx=12,1:0.3"},
     {"--charge", "--product-charge", "--stop-fa", "--components", "--max-ions", "--product", "--user-element",
      "--spectrum", "--export"}},
    {{"product", "C6H12O6Jx", "--product", "C6H10O5Jx", "--user-element", "Jx=12,1:0.3"},
     {"--charge", "--product-charge", "--stop-fa", "--max-precursor-peak", "--product", "--user-element"}},
};

// The call with option set to value: replaces the option where the base call has it.
std::vector<std::string> withOption(const Command& c, const std::string& option, const std::string& value) {
    // The loop stops at size-1 so that args[i + 1] always exists. For regular with --user-element,
    // i = 2 matches and args[3] changes from "Jx=12,1:0.3" to the value, so the option never
    // appears twice.
    std::vector<std::string> args = c.base;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) {
            args[i + 1] = value;
            return args;
        }
    // An option the base call lacks is appended together with its value. The prerequisites below
    // are added after it.
    args.insert(args.end(), {option, value});
    // --max-ions is read only while components are listed, the spectrum is built from them, and
    // the picture is drawn from the spectrum.
    if (option == "--max-ions" || option == "--spectrum") args.insert(args.end(), {"--components", "0:3"});
    // For example, regular ... --export plot.jpg becomes ... --export plot.jpg --components 0:3
    // --spectrum unit. The line is then complete, and the export value is the only unfit argument
    // on it.
    if (option == "--export") args.insert(args.end(), {"--components", "0:3", "--spectrum", "unit"});
    return args;
}

// A value over 40 characters keeps its first 40 and gains "...", so the million-character cases do
// not flood failure messages.
std::string shown(const std::string& value) { return value.size() > 40 ? value.substr(0, 40) + "..." : value; }

// The refusal contract every library case must meet: the refused status, nothing on standard
// output, and a non-empty message on standard error that ends in a newline.
void expectRefused(const Result& r, const std::string& what) {
    EXPECT_EQ(r.status, kExitRefused) << what << "\n" << r.err.substr(0, 500);
    EXPECT_EQ(r.out, "") << what;
    EXPECT_FALSE(r.err.empty()) << what;
    EXPECT_EQ(r.err.back(), '\n') << what;
    // The message explains; it does not drown the reader in the argument it quotes.
    EXPECT_LT(r.err.size(), 4000u) << what;
}

// The base calls are checked on their own first, so a refusal in the later tests points at the
// single value changed, not at a base call that was already refused.
TEST_F(HostileArguments, TheValidCallsAreAccepted) {
    for (const auto& c : kCommands) {
        const Result r = runLibrary(c.base);
        EXPECT_EQ(r.status, kExitOk) << c.base[0] << ": " << r.err;
    }
}

TEST_F(HostileArguments, EveryUnfitValueIsRefused) {
    for (const auto& c : kCommands) {
        for (const auto& o : kOptions) {
            // Options the command does not take are skipped.
            if (std::find(c.options.begin(), c.options.end(), o.option) == c.options.end()) continue;
            std::vector<std::string> values = o.refused;
            if (o.numeric) values.insert(values.end(), kNotANumber.begin(), kNotANumber.end());
            for (const auto& v : values) {
                const std::string what = c.base[0] + " " + o.option + " '" + shown(v) + "'";
                expectRefused(runLibrary(withOption(c, o.option, v)), what);
                // The same through --option=value.
                auto inlineArgs = c.base;
                if (std::string(o.option) != "--user-element" && std::string(o.option) != "--product") {
                    inlineArgs.push_back(std::string(o.option) + "=" + v);
                    // The same prerequisites withOption adds, so the inline line differs only in
                    // how the option is spelled.
                    if (std::string(o.option) == "--max-ions" || std::string(o.option) == "--spectrum")
                        inlineArgs.insert(inlineArgs.end(), {"--components", "0:3"});
                    if (std::string(o.option) == "--export")
                        inlineArgs.insert(inlineArgs.end(), {"--components", "0:3", "--spectrum", "unit"});
                    expectRefused(runLibrary(inlineArgs), what + " (inline)");
                }
            }
        }
    }
}

TEST_F(HostileArguments, UnfitFormulasAndCommandLinesAreRefused) {
    // Formulas that every command refuses. C65501 sits one past C65500, which
    // AdmittedSpellingsReachTheCalculationExactly accepts as 65500 atoms. C0 and C0H0 give
    // zero-count elements. Jx appears with no --user-element defining it.
    const std::vector<std::string> formulas = {
        "",     " ",        "c6",   "C6 H12", "C6H12O6\xc3\xa9", "\xc3\x89", "(CH3)2",
        "C-1",  "C6H12O6+", "CH3-", "C6.5",   kMillionFormula,   "C65501",   "C0",
        "C0H0", "NaF",      "Jx",   "Xx",     "C6H12O6\x7f",     "C\x01",
    };
    for (const auto& command : {"regular", "precursor", "neutral-loss", "product"})
        for (const auto& f : formulas) {
            std::vector<std::string> args{command, f};
            // The other three commands need --product, so CH2 is given to make the formula the
            // only unfit argument.
            if (std::string(command) != "regular") args.insert(args.end(), {"--product", "CH2"});
            expectRefused(runLibrary(args), std::string(command) + " formula '" + shown(f) + "'");
        }
    for (const auto& f : formulas) expectRefused(runLibrary({"formula", f}), "formula '" + shown(f) + "'");

    // Whole command lines that are malformed. They include no arguments, unknown or wrongly cased
    // commands, missing or extra positionals, options lacking a value or given an empty one, a
    // flag given a value, unknown options, a repeated option and million-character arguments.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {""},
        {"regul"},
        {"REGULAR", "C6"},
        {"regular"},
        {"regular", "C6", "C7"},
        {"regular", "C6", "--charge"},
        {"regular", "C6", "--no-progress=1"},
        {"regular", "C6", "--bogus"},
        {"regular", "C6", "-x"},
        {"regular", "C6", "-o"},
        {"regular", "C6", "-o", ""},
        {"regular", "C6", "--output="},
        {"regular", "C6", "--output"},
        {"regular", "C6", "--output=", "--no-progress"},
        {"regular", "--output=", "C6"},
        {"precursor", "C6H12O6"},
        {"product", "C6H12O6", "--product"},
        {"formula"},
        {"formula", "C6", "C7"},
        {"formula", "C6", "--charge", "nan"},
        {"formula", "C6", "--masses=1"},
        {"formula", "C6", "--scan", "msm"},
        {"formula", "C6", "--scan", ""},
        {"formula", "C6", "-o"},
        {"formula", "C6", "-o", ""},
        {"formula", "C6", "--output="},
        {"formula", "C6", "--charge", "1", "--charge", "2"},
        {"formula", "C6", "--charge", kMillion},
        {"formula", "C6", "--scan", kMillionFormula},
        {"formula", "C6", "--" + kMillionFormula},
        {"formula", "C6", kMillionFormula},
        {"regular", "C6", "--" + kMillionFormula},
        {"regular", "C6", kMillionFormula},
        {"regular", "C6", "--format", kMillionFormula},
        {"regular", "C6Jx", "--user-element", kMillionFormula + "=12"},
        {kMillionFormula},
    };
    for (const auto& line : lines) {
        std::string what;
        for (const auto& a : line) what += "'" + shown(a) + "' ";
        expectRefused(runLibrary(line), what);
    }
}

TEST_F(HostileArguments, EmbeddedNulIsRefused) {
    // argv cannot carry a NUL, but the library entry point can.
    const std::string nul(1, '\0');
    // A NUL placed inside, before and after values, option names and the command name. If text
    // were cut at the NUL, "1" + NUL would read as the admitted charge 1, so the NUL itself must
    // cause the refusal.
    const std::vector<std::vector<std::string>> lines = {
        {"regular", "C6" + nul + "H12O6"},
        {"regular", "C6H12O6" + nul},
        {"regular", "C6H12O6", "--charge", "1" + nul},
        {"regular", "C6H12O6", "--charge", nul + "1"},
        {"regular", "C6H12O6", "--stop-fa", "0.99" + nul + "9"},
        {"regular", "C6H12O6", "--components", "0:3" + nul},
        {"regular", "C6H12O6Jx", "--user-element", "Jx=12" + nul + ",1:0.3"},
        {"regular", "C6H12O6Jx", "--user-element", "Jx" + nul + "=12,1:0.3"},
        {"precursor", "C6H12O6", "--product", "C6H10O5" + nul},
        {"regular" + nul, "C6H12O6"},
        {"regular", "C6H12O6", "--charge" + nul, "1"},
        {"regular", "C6H12O6", "-o", "out" + nul + ".txt"},
        {"formula", "C6" + nul},
        {"formula", "C6", "--scan", "regular" + nul},
        {"formula", "C6", "-o", "out" + nul + ".txt"},
    };
    for (const auto& line : lines) {
        std::string what;
        for (std::string a : line) {
            // Only the first NUL is shown as <NUL>; each argument here holds at most one.
            if (const size_t at = a.find('\0'); at != std::string::npos) a.replace(at, 1, "<NUL>");
            what += "'" + a + "' ";
        }
        expectRefused(runLibrary(line), what);
    }
}

// Each admitted spelling is checked against what the workspace holds once the run stops before
// calculating.
TEST_F(HostileArguments, AdmittedSpellingsReachTheCalculationExactly) {
    // Blanks around a number, a plus sign and exponent forms are numbers the dialogs take too.
    struct Case {
        std::vector<std::string> args;
        double stopFA;
        int charge;
        int polyAtoms;
    };
    // Cases without --stop-fa expect 0.9999, and cases without --charge expect 1. C000006H0012O6
    // counts 6+12+6 = 24 atoms like C6H12O6, and CH3CH2OH counts 2 C, 6 H and 1 O = 9. The charge
    // -2147483647 - 1 is written this way because 2147483648 does not fit an int before negation.
    const Case cases[] = {
        {{"regular", "C6H12O6", "--stop-fa", "9.999e-1"}, 0.9999, 1, 24},
        {{"regular", "C6H12O6", "--stop-fa", " 0.5 "}, 0.5, 1, 24},
        {{"regular", "C6H12O6", "--stop-fa", "+99999E-5"}, 0.99999, 1, 24},
        {{"regular", "C6H12O6", "--stop-fa=0.99999", "--charge=+3"}, 0.99999, 3, 24},
        {{"regular", "C6H12O6", "--charge", "-2147483648"}, 0.9999, -2147483647 - 1, 24},
        {{"regular", "C6H12O6", "--charge", "2147483647"}, 0.9999, 2147483647, 24},
        {{"regular", "C000006H0012O6"}, 0.9999, 1, 24},
        {{"regular", "CH3CH2OH"}, 0.9999, 1, 9},
        {{"regular", "C65500"}, 0.9999, 1, 65500},
    };
    for (const auto& c : cases) {
        const Result r = runLibrary(c.args);
        // ASSERT ends this test at the first refused case, since the workspace read next would not
        // belong to that case.
        ASSERT_EQ(r.status, kExitOk) << c.args.back() << ": " << r.err;
        const CalcWorkspace& ws = workspace();
        // This is an exact comparison, so "+99999E-5" and "--stop-fa=0.99999" must parse to the
        // same double as the literal 0.99999.
        EXPECT_EQ(ws.stopFA, c.stopFA) << c.args.back();
        EXPECT_EQ(ws.ion.polyAtomTotal, c.polyAtoms) << c.args.back();
        // Nothing monoisotopic: the mono part is the charge's electrons alone.
        EXPECT_DOUBLE_EQ(ws.ion.monoMass, static_cast<double>(-static_cast<long double>(c.charge) * kElectronMass))
            << c.args.back();
    }
}

// Runs the built program as a child process with a real argv, so a crash shows up as a signal
// rather than a status. The long arguments are 100000 characters, under the argv limit.
TEST(HostileArgumentsProcess, TheProgramRefusesWithoutCrashing) {
    // Through the real argv: a sample of the above that reaches every command's parser.
    std::vector<std::vector<std::string>> lines = {
        {"regular", "C6H12O6", "--charge", "nan"},
        {"regular", "C6H12O6", "--stop-fa", "inf"},
        {"regular", "C6H12O6", "--stop-fa", "1e400"},
        {"regular", "C6H12O6", "--stop-fa", "0.99x"},
        {"regular", "C6H12O6", "--components", "0:" + kLongArgument},
        {"regular", kLongFormula},
        {"regular", "C6H12O6\xc3\xa9"},
        {"regular", "C6H12O6", "--max-ions", "-1", "--components", "0:3"},
        {"precursor", "C6H12O6", "--product", "C6H12O6"},
        {"neutral-loss", "C6H12O6", "--product", "C6H10O5", "--product-charge", "2"},
        {"product", "C6H12O6", "--product", "C6H10O5", "--max-precursor-peak", "35"},
        {"product", "C6H12O6", "--product", ""},
        {"formula", kLongFormula},
        {"formula", "C6", "--charge", "99999999999999999999"},
        {"formula", "C6", "--charge", kLongArgument},
        {"formula", "\xff\xfe"},
        {"formula", "C6", "-o", ""},
        {"nonsense"},
        {},
    };
    // Nested far past the notation's limit: a refusal, not a stack overflow.
    const std::string deep = "C" + std::string(100000, '(');
    // It has 50000 opening and 50000 closing brackets, so the adduct is balanced and only its
    // depth exceeds the limit, whereas deep leaves 100000 brackets open.
    const std::string deepAdduct = "[M+" + std::string(50000, '(') + "H" + std::string(50000, ')') + "]+";
    lines.push_back({"formula", deep, "--notation", "extended"});
    lines.push_back({"regular", deep, "--notation", "extended"});
    lines.push_back({"regular", "C6H12O6", "--ion", deepAdduct});
    lines.push_back({"neutral-loss", "C6H12O6", "--product", deep, "--notation", "extended"});
    for (const auto& line : lines) {
        const test::ProcessResult r = test::runProcess(line);
        std::string what;
        for (const auto& a : line) what += "'" + shown(a) + "' ";
        // The signal check comes first, because a crash leaves no meaningful status to compare.
        EXPECT_FALSE(r.signalled) << what << r.err.substr(0, 500);
        EXPECT_EQ(r.status, kExitRefused) << what << r.err.substr(0, 500);
        EXPECT_EQ(r.out, "") << what;
        EXPECT_FALSE(r.err.empty()) << what;
        // The same size bound as expectRefused, which keeps the quoted 100000-character arguments
        // out of the message.
        EXPECT_LT(r.err.size(), 4000u) << what;
    }
}

}  // namespace
}  // namespace mv::cli
