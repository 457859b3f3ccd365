#include "cli/cli.h"
#include "cli/cli_prompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace mv::cli {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome formula(std::vector<std::string> args) {
    args.insert(args.begin(), "formula");
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

// The lines the command prints for water before its masses.
const std::string kWater =
    "Formula: H2O\n"
    "Polyisotopic: H 2, O 1\n"
    "Monoisotopic: none\n"
    "Polyisotopic atoms: 3\n";

TEST(FormulaCommand, PrintsCompositionAndMass) {
    // 2 x 1.007825 + 15.99491 - 0.000548579909065 = 18.010011420...
    Outcome r = formula({"H2O", "--charge", "1"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, kWater + "[A+0] mass: 18.010011\n");
    EXPECT_EQ(r.err, "");

    // Negative charge adds electrons: 2 x 1.007825 + 15.99491 + 2 x 0.000548579909065 = 18.011657159...
    r = formula({"OH2", "--charge=-2", "--scan", "product"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_NE(r.out.find("[A+0] mass: 18.011657\n"), std::string::npos) << r.out;

    // Monoisotopic elements are listed, and count in the mass, whatever the scan.
    // 6 x 12 + 11 x 1.007825 + 22.98977 + 6 x 15.99491 + 2 x 126.90447 - 0.000548579909065 = 455.853696420...
    for (const char* scan : {"regular", "precursor", "neutral-loss", "product", "msn"}) {
        SCOPED_TRACE(scan);
        r = formula({"I2C6H11NaO6", "--scan", scan});
        EXPECT_EQ(r.status, kExitOk);
        EXPECT_EQ(r.out,
                  "Formula: C6H11I2NaO6\n"
                  "Polyisotopic: C 6, H 11, O 6\n"
                  "Monoisotopic: I 2, Na 1\n"
                  "Polyisotopic atoms: 23\n"
                  "[A+0] mass: 455.853696\n");
    }
}

// The command's JSON for args, which it must accept.
std::string formulaJson(std::vector<std::string> args) {
    args.insert(args.end(), {"--format", "json"});
    const Outcome r = formula(args);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    return r.out;
}

// The value of a number member of a flat JSON object; NaN when it is absent or null.
double member(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(json.c_str() + at + name.size() + 3, nullptr);
}

// Ion masses from the element table's masses and the electron's 0.000548579909065 u, worked out in
// exact rational arithmetic, and the published m/z each must match within 0.2 ppm (the table's
// masses carry five or six decimals, the published ones more).
TEST(FormulaCommand, IonMassesAreTheTrueOnesAndMatchPublishedValues) {
    const struct {
        std::vector<std::string> args;
        double mass;       // [A+0] mass, electrons of the charge taken away
        double mz;         // mass / |z|
        double published;  // published m/z
    } cases[] = {
        // The proton: 1.007825 - 0.000548579909065; published 1.007276467 (CODATA 2018).
        {{"H"}, 1.007276420090935, 1.007276420090935, 1.007276467},
        // Glucose C6H12O6, 180.06336, and its adducts.
        {{"C6H12O6", "--ion", "[M+H]+"}, 181.07063642009095, 181.07063642009095, 181.070664},
        {{"C6H12O6", "--ion", "[M+Na]+"}, 203.05258142009095, 203.05258142009095, 203.052606},
        {{"C6H12O6", "--ion", "[M-H]-"}, 179.05608357990906, 179.05608357990906, 179.056112},
        {{"C6H12O6", "--ion", "[M+2H]2+"}, 182.07791284018188, 91.03895642009094, 91.038970},
        // Peptides: angiotensin II C50H71N13O12, bradykinin C50H73N15O11, leucine enkephalin
        // C28H37N5O7, Glu-fibrinopeptide B C66H95N19O26.
        {{"--peptide", "DRVYIHPF", "--ion", "[M+H]+"}, 1046.541681420091, 1046.541681420091, 1046.5418},
        {{"--peptide", "RPPGFSPFR", "--ion", "[M+2H]2+"}, 1061.575837840182, 530.787918920091, 530.7880},
        {{"--peptide", "YGGFL", "--ion", "[M+H]+"}, 556.276521420091, 556.276521420091, 556.2766},
        {{"--peptide", "EGVNDNEEGFFSAR", "--ion", "[M+2H]2+"}, 1571.683917840182, 785.841958920091, 785.8421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const std::string json = formulaJson(c.args);
        EXPECT_NEAR(member(json, "mass_a0"), c.mass, 1e-9);
        EXPECT_NEAR(member(json, "mz_a0"), c.mz, 1e-9);
        EXPECT_LT(std::abs(member(json, "mz_a0") - c.published) / c.published, 0.2e-6);
        EXPECT_EQ(member(json, "electron_mass"), 0.000548579909065);
    }

    // [13C]6-glucose [M+H]+: 6 x 13.00335 + 12 x 1.007825 + 6 x 15.99491 + 1.007825 - 0.000548579909065
    // = 187.090736420...; published 186.083517 + 1.007276 = 187.090793. The table's 13C and 16O masses
    // have five decimals, 0.3 ppm short of the published ones for these twelve atoms.
    const double labelled = member(formulaJson({"[13C]6H12O6", "--ion", "[M+H]+"}), "mz_a0");
    EXPECT_NEAR(labelled, 187.09073642009093, 1e-9);
    EXPECT_LT(std::abs(labelled - 187.090793) / 187.090793, 0.4e-6);
}

// The neutral molecule: monoisotopic mass from the lightest isotopes, average mass from every
// isotope's mass and abundance in the element table, worked out exactly (H 1.007825 x 0.999885 +
// 2.0141 x 0.000115, C 12 x 0.9893 + 13.00335 x 0.0107, N 14.00307 x 0.99636 + 15.00011 x 0.00364,
// O 15.99491 x 0.99757 + 17.99916 x 0.00205 + 16.99913 x 0.00038), and within 10 ppm of the mass
// from the standard atomic weights of the same data (H 1.00794, C 12.0107, N 14.0067, O 15.9994).
TEST(FormulaCommand, NeutralAndAverageMassesForAnyCharge) {
    const struct {
        std::vector<std::string> args;
        double monoisotopic, average, standard;
    } cases[] = {
        {{"H2O", "--charge", "0"}, 18.01056, 18.01528175935, 18.01528},
        {{"C6H12O6", "--charge", "-2"}, 180.06336, 180.1561056261, 180.15588},
        {{"--peptide", "YGGFL", "--ion", "[M+H]+"}, 555.269245, 555.623708700825, 555.62268},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string json = formulaJson(c.args);
        EXPECT_NEAR(member(json, "monoisotopic_mass"), c.monoisotopic, 1e-9);
        EXPECT_NEAR(member(json, "average_mass"), c.average, 1e-9);
        EXPECT_LT(std::abs(member(json, "average_mass") - c.standard) / c.standard, 10e-6);
    }

    // The ion's lines stay as they are; the neutral molecule gets the new ones, an ion with --masses.
    Outcome r = formula({"H2O", "--charge", "0"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, kWater +
                         "[A+0] mass: 18.010560\n"
                         "Neutral monoisotopic mass: 18.010560\n"
                         "Average mass: 18.01528\n");
    r = formula({"H2O", "--charge", "-2", "--masses"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, kWater +
                         "[A+0] mass: 18.011657\n"
                         "[A+0] m/z: 9.005829\n"
                         "Neutral monoisotopic mass: 18.010560\n"
                         "Average mass: 18.01528\n");
    r = formula({"H2O", "--charge", "0", "--format", "json"});
    const std::string head =
        "{\"formula\":\"H2O\",\"labels\":\"\",\"polyisotopic\":\"H 2, O 1\",\"monoisotopic\":\"none\","
        "\"polyisotopic_atoms\":3,\"charge\":0,\"electron_mass\":0.000548579909065,\"mass_a0\":18.01056,"
        "\"mz_a0\":null,\"monoisotopic_mass\":18.01056,\"average_mass\":";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
}

TEST(FormulaCommand, RefusedFormulasExitWithTheMessage) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"NaF"}, "The ion must contain at least one polyisotopic element.\n"},
        {{"C65501"}, "Maximum number of atoms of an element (65500) exceeded.\n"},
        {{"C18446744073709551617"}, "Maximum number of atoms of an element (65500) exceeded.\n"},
        {{"C6H12O6 "}, "Formula Entry Error\n"},
        {{""}, "Formula Entry Error\n"},
        {{"C65500H65500N"}, "Total number of polyisotopic atoms cannot exceed 131000.\n"},
        {{"Jx2Cl"},
         "Jx needs isotope data: give it with --user-element Jx=LIGHT[,HEAVY:FA]... (calculation commands)\n"},
        {{"CJxQz"},
         "Jx, Qz need isotope data: give it with --user-element SYMBOL=LIGHT[,HEAVY:FA]... (calculation "
         "commands)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome r = formula(c.args);
        EXPECT_EQ(r.status, kExitRefused);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(FormulaCommand, BadArgumentsAreExplained) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "no formula given"},
        {{"H2O", "--charge", "one"}, "--charge must be an integer, not 'one'"},
        {{"H2O", "--charge", "99999999999"}, "--charge must be an integer"},
        {{"H2O", "--charge", "1.5"}, "--charge must be an integer"},
        {{"H2O", "--charge"}, "--charge needs a value"},
        {{"H2O", "--charge", "1", "--charge", "2"}, "--charge is given more than once"},
        {{"H2O", "--format", "tsv"}, "--format is text or json, not 'tsv'"},
        {{"H2O", "--masses=yes"}, "--masses takes no value"},
        {{"H2O", "--charge", "0", "--ion", "[M+H]+"}, "--charge 0 disagrees with --ion [M+H]+"},
        {{"H2O", "--scan", "MSn3"}, "--scan must be regular, precursor, neutral-loss, product or msn, not 'MSn3'"},
        {{"H2O", "--resolution", "5000"}, "unknown option '--resolution'"},
        {{"H2O", "C6"}, "one formula only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome r = formula(c.args);
        EXPECT_EQ(r.status, kExitRefused);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(FormulaCommand, HelpDescribesTheOptions) {
    const Outcome r = formula({"--help"});
    EXPECT_EQ(r.status, kExitOk);
    for (const char* word : {"--charge", "--scan", "neutral-loss", "65500", "--user-element"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(FormulaCommand, RunsAsAProgram) {
    FILE* p = popen(MARVOLEN_CLI " formula C6H12O6 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 6 x 12 + 12 x 1.007825 + 6 x 15.99491 - 0.000548579909065 = 180.062811420...
    EXPECT_NE(out.find("[A+0] mass: 180.062811\n"), std::string::npos) << out;

    p = popen(MARVOLEN_CLI " formula NaF 2>&1 >/dev/null", "r");
    ASSERT_NE(p, nullptr);
    out.clear();
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int refused = pclose(p);
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), 2);
    EXPECT_EQ(out, "The ion must contain at least one polyisotopic element.\n");
}

TEST(CliPrompter, AnswersForNobody) {
    std::ostringstream err;
    CliPrompter prompter(err);
    prompter.message("one");
    EXPECT_FALSE(prompter.retryCancel("two"));
    EXPECT_FALSE(prompter.yesNo("three"));
    EXPECT_FALSE(prompter.savePath("MVSet1.txt", "*.txt", "txt"));
    EXPECT_EQ(err.str(), "one\ntwo\nthree\n");
    EXPECT_EQ(prompter.messagesShown(), 3);

    Form form;
    Field f;
    f.id = 7;
    f.kind = FieldKind::Integer;
    f.ranged = true;
    f.min = 0;
    f.max = 25;
    f.text = "0";
    form.fields.push_back(f);
    EXPECT_TRUE(prompter.runForm(form));  // pre-filled values stand when nothing fills the form
    prompter.fillForm = [](Form& fm) {
        fm.field(7).text = "26";
        return true;
    };
    EXPECT_FALSE(prompter.runForm(form));
    EXPECT_EQ(err.str(), "one\ntwo\nthree\nPlease enter an integer between 0 and 25.\n");
    prompter.fillForm = [](Form&) { return false; };
    EXPECT_FALSE(prompter.runForm(form));
    EXPECT_EQ(prompter.messagesShown(), 4);
}

}  // namespace
}  // namespace mv::cli
