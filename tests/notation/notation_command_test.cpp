/*
 * Checks the command line's notation options end to end: extended formulas with isotope labels,
 * adducts named by --ion, peptides with --mods, and the refusals of bad arguments. Two routes are
 * used. calculateNotation builds a regular-scan request with argumentsOf, lets applyNotation
 * rewrite it and calculates it in process, so peaks and masses compare as numbers. runCli runs a
 * whole command, and the tests compare its exit status, standard output and standard error. Many
 * tests set a labelled run beside the same molecule written by hand with a user element, so equal
 * results show that the label became that user element.
 */
#include "cli/notation_options.h"
#include "tests/support/calc.h"
#include "tests/support/cli_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace mv::cli {
namespace {

using test::runCli;

// The request a calculation command makes of FORMULA with the given notation options.
CalcArguments argumentsOf(ScanType scan, const std::string& formula, std::map<std::string, std::string> given) {
    // Only the scan, the formula, the argument that supplies the ion formula and the given options
    // are set; everything else keeps the defaults of CalcArguments.
    CalcArguments args;
    args.request.scan = scan;
    args.request.formula = formula;
    args.optionOf[FormParam::IonFormula] = "FORMULA";
    args.given = std::move(given);
    return args;
}

// What a case compares: the fraction of each peak slot, the [A+0] ion mass and the ion charge.
// They are copied out of the outcome so that two runs can be compared with plain equality.
struct Calculated {
    std::vector<double> peakFA;
    double massA0 = 0;
    int charge = 0;
};

// Runs FORMULA through applyNotation and then the in-process calculation, with the options GIVEN.
// A refusal is only an EXPECT failure, so the calculation still runs on whatever request
// applyNotation left, and the case goes on to report further mismatches.
Calculated calculateNotation(const std::string& formula, std::map<std::string, std::string> given) {
    CalcArguments args = argumentsOf(ScanType::Regular, formula, std::move(given));
    const std::string error = applyNotation(args);
    EXPECT_EQ(error, "") << formula;
    const CalcOutcome outcome = test::calculate(args.request);
    std::vector<double> peaks(kPeakSlots);
    // Copies exactly kPeakSlots values into a vector, so that EXPECT_EQ compares every slot at
    // once and exactly.
    for (int s = 0; s < kPeakSlots; ++s) peaks[static_cast<size_t>(s)] = outcome.data.peakFA()[s];
    return {peaks, outcome.data.ionMassA0, outcome.data.ionCharge};
}

// A fixed label takes no part in the isotopic spread: the labelled ion's cluster is that of the rest
// of the ion, every peak moved by the label's exact mass (divided by the charge).
TEST(NotationCommand, FixedLabelMovesTheClusterOfTheRestByItsMass) {
    // Each case pairs a labelled formula with the same formula minus its labelled atoms; an
    // adduct, when given, applies to both. In the first case one 13C is taken out of C6H12O6, so
    // the labelled ion must be heavier by 13.00335 and have an identical spread.
    const struct {
        const char* labelled;
        const char* rest;
        const char* adduct;
        double labelMass;
    } cases[] = {
        {"[13C]C5H12O6", "C5H12O6", nullptr, 13.00335},
        {"C6H11[2H]O6", "C6H11O6", nullptr, 2.0141},
        {"C6H12[18O]2O4", "C6H12O4", "[M+2H]2+", 2 * 17.99916},
        {"[15N]2[13C]3C3H14N2O2", "C3H14N2O2", "[M-H]-", 2 * 15.00011 + 3 * 13.00335},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> given{{"--notation", "extended"}};
        // A null adduct leaves --ion unset, so both runs take the command's default ion.
        if (c.adduct) given["--ion"] = c.adduct;
        const Calculated labelled = calculateNotation(c.labelled, given);
        const Calculated rest = calculateNotation(c.rest, given);
        // Exact equality, not nearness: a fixed label has a single isotope at abundance 1, so it
        // must not change any peak fraction.
        EXPECT_EQ(labelled.peakFA, rest.peakFA) << c.labelled;
        EXPECT_EQ(labelled.charge, rest.charge);
        const double z = std::abs(labelled.charge);
        // Both masses are divided by |z| so that the shift is compared as m/z. For [M+2H]2+, two
        // 18O move the ion by 2 x 17.99916 u and its m/z by 17.99916.
        EXPECT_NEAR(labelled.massA0 / z - rest.massA0 / z, c.labelMass / z, 1e-9) << c.labelled;
    }
}

// With components listed the label's user element takes exact masses: each component of the
// labelled ion is the rest's with one (Jx) more and 13.00335 heavier, at the same abundance.
TEST(NotationCommand, FixedLabelComponentsAreTheRestsMovedByItsMass) {
    // Both runs list components for the same --components 0:2. The unlabelled run needs no
    // --notation, because C5H12O6 is plain.
    const auto labelled =
        runCli({"regular", "[13C]C5H12O6", "--notation", "extended", "--components", "0:2", "--no-progress"});
    const auto rest = runCli({"regular", "C5H12O6", "--components", "0:2", "--no-progress"});
    ASSERT_EQ(labelled.status, 0) << labelled.err;
    const auto a = test::crlfLines(labelled.out), b = test::crlfLines(rest.out);
    ASSERT_EQ(a.size(), b.size());
    int components = 0;
    // The first three lines of each listing are left out. Both listings must have the same number
    // of lines so that the indices pair up.
    for (size_t i = 3; i < a.size(); ++i) {
        // Only lines that start with (12C) in the unlabelled run are components. Any other line
        // must be the same in both runs, unless it starts with A+, a peak line that carries the
        // moved mass.
        if (b[i].rfind("(12C)", 0) != 0) {
            if (b[i].rfind("A+", 0) != 0) {
                EXPECT_EQ(a[i], b[i]);  // headings, totals
            }
            continue;
        }
        ++components;
        // A component line reads name, mass, then the rest, separated by ", ". The labelled name
        // is the unlabelled one with (Jx), the label's user element, appended.
        const size_t ca = a[i].find(", "), cb = b[i].find(", ");
        EXPECT_EQ(a[i].substr(0, ca), b[i].substr(0, cb) + "(Jx)");
        // The second separator ends the mass field, so the text between the two separators is
        // parsed as the mass.
        const size_t ma = a[i].find(", ", ca + 2), mb = b[i].find(", ", cb + 2);
        const double massA = std::stod(a[i].substr(ca + 2, ma - ca - 2));
        const double massB = std::stod(b[i].substr(cb + 2, mb - cb - 2));
        // Each rounding can move a mass by up to 0.00005, so two masses can stray 0.0001 from the
        // exact 13.00335; 0.00011 leaves a little room beyond that.
        EXPECT_NEAR(massA - massB, 13.00335, 0.00011) << a[i];  // both rounded to 4 decimals
        // From the second separator on, the lines must agree character for character, abundance
        // included.
        EXPECT_EQ(a[i].substr(ma), b[i].substr(mb));
    }
    // At least five component lines must have been checked, so a listing without components cannot
    // pass.
    EXPECT_GE(components, 5);
}

// An enriched label gives the cluster of a user element typed in by hand with the enriched
// abundances: [13C:0.99] is 13C at 0.99 and 12C at the 0.01 left.
TEST(NotationCommand, EnrichedLabelEqualsItsUserElementTypedByHand) {
    // All six atoms under the one enriched label go to the same user element, Jx.
    const Calculated enriched = calculateNotation("[13C:0.99]6H12O6", {{"--notation", "extended"}});
    CalcRequest byHand;
    byHand.formula = "H12O6Jx6";
    // Jx by hand: light mass 12.0 and one heavier isotope one mass unit up at 0.99, which leaves
    // 0.01 to the light isotope, as in the label's own data.
    byHand.userElements[*elementIndex("Jx")] = UserElementEntry{"12.0", {{"1", "0.99"}}};
    const CalcOutcome hand = test::calculate(byHand);
    // The tolerance is 1e-15 absolute plus 1e-12 of the hand value, so tiny slots are held to an
    // absolute bound and large ones to a relative one.
    for (int i = 0; i < kPeakSlots; ++i)
        EXPECT_NEAR(enriched.peakFA[static_cast<size_t>(i)], hand.data.peakFA()[i],
                    1e-15 + 1e-12 * hand.data.peakFA()[i])
            << "A+" << i;
    // The [A+0] mass must be exactly equal: in both routes the lightest species is twelve H, six O
    // and six Jx at 12.0.
    EXPECT_EQ(enriched.massA0, hand.data.ionMassA0);
    // A+6 is the species with all six Jx heavy, 0.99^6 ≈ 0.941 of the cluster.
    EXPECT_GT(enriched.peakFA[6], 0.9);  // the all-13C species leads
}

// m/z by hand from the table's masses: M of glucose 180.06336; an adduct adds its atoms, the
// charge takes z electrons of 0.000548579909065, and m/z divides by |z|.
TEST(NotationCommand, AdductIonsHaveTheHandComputedMassOverCharge) {
    // Worked cases: [M+H]+ is 180.06336 + 1.007825 - 0.000548579909065 = 181.070636420..., and
    // [M-H]- is 180.06336 - 1.007825 + 0.000548579909065 = 179.056083579..., because a negative
    // charge adds the electron back.
    const struct {
        const char* adduct;
        int charge;
        double mz;
    } cases[] = {
        {"[M+H]+", 1, 181.07063642009095},  {"[M+Na]+", 1, 203.05258142009095},  {"[M-H]-", -1, 179.05608357990906},
        {"[M+2H]2+", 2, 91.03895642009094}, {"[2M+NH4]+", 1, 378.1605414200909}, {"[M+H-H2O]+", 1, 163.06007642009092},
    };
    for (const auto& c : cases) {
        const Calculated r = calculateNotation("C6H12O6", {{"--ion", c.adduct}});
        EXPECT_EQ(r.charge, c.charge) << c.adduct;
        // massA0 is the mass of the whole ion, so its m/z is that mass over |z|.
        EXPECT_NEAR(r.massA0 / std::abs(r.charge), c.mz, 1e-9) << c.adduct;
    }
    // The listing shows them as any ion: [M+2H]2+ at 2 x 91.038956 and its A+0 at m/z 91.04.
    const auto listing = runCli({"regular", "C6H12O6", "--ion", "[M+2H]2+", "--format", "listing", "--no-progress"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // The listing prints the ion mass to four decimals: 180.06336 + 2 x 1.007825 - 2 x
    // 0.000548579909065 = 182.0779128..., which shows as 182.0779.
    EXPECT_NE(listing.out.find("Mass of [A+0] ion: 182.0779, Ion Charge: 2"), std::string::npos) << listing.out;
    // The A+0 line prints the m/z to two decimals, so 91.038956... shows as 91.04.
    EXPECT_NE(listing.out.find("A+0        91.04"), std::string::npos) << listing.out;
    // PEPTIDE, C34H53N7O15: 799.359865 + 1.007825 - 0.000548579909065 = 800.367141420....
    const auto peptide = runCli({"formula", "--peptide", "PEPTIDE", "--ion", "[M+H]+"});
    ASSERT_EQ(peptide.status, 0) << peptide.err;
    // The formula command prints the [A+0] mass to six decimals, so 800.36714142... shows as
    // 800.367141.
    EXPECT_NE(peptide.out.find("[A+0] mass: 800.367141\n"), std::string::npos) << peptide.out;
}

// Each case is a refused command line and a piece of the expected standard error. Where the piece
// holds the whole message, it also fixes the command-name prefix and the single trailing newline.
// A refusal must exit with kExitRefused and write nothing to standard output. The regular,
// neutral-loss and formula commands are covered, including the checks between options: --charge
// against the adduct's charge, --peptide against FORMULA, --mods without --peptide, and a product
// label that the precursor lacks.
TEST(NotationCommand, RefusalsSayWhichArgumentAndWhere) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"regular", "C6H5(CH2", "--notation", "extended"},
         "marvolen-cli regular: the formula 'C6H5(CH2': unclosed \"(\" at position 5\n"},
        {{"regular", "[14C]6H12O6", "--notation", "extended"}, "unknown isotope [14C] at position 1"},
        {{"regular", "C6H12O6", "--ion", "[M+H]+", "--charge", "2"},
         "marvolen-cli regular: --charge 2 disagrees with --ion [M+H]+, whose charge is 1\n"},
        {{"regular", "C6H12O6", "--ion", "[M+H]+", "--charge", "one"}, "(the value of --charge: 'one')"},
        {{"regular", "C6H12O6", "--ion", "[M+H"}, "--ion '[M+H': unclosed \"[\" at position 1"},
        {{"regular", "C6H12O6", "--peptide", "PEPTIDE"}, "--peptide takes the place of FORMULA"},
        {{"regular", "C6H12O6", "--mods", "oxidation"}, "--mods modifies the residues of --peptide"},
        {{"regular", "--peptide", "PEPTIDEX"}, "--peptide: \"X\" at position 8 of the peptide is not a residue"},
        {{"regular", "--peptide", "M", "--mods", "sulfo"}, "--mods: unknown modification \"sulfo\""},
        {{"regular", "C6H12O6", "--notation", "fancy"}, "--notation is plain or extended, not 'fancy'"},
        {{"regular", "C6H12O6", "--notation", "plain", "--ion", "[M+H]+"}, "cannot be combined with --notation plain"},
        {{"regular", "[13C]C5H12O6", "--notation", "extended", "--user-element", "Jx=12"},
         "--user-element Jx: Jx holds the isotope label [13C]"},
        {{"regular", "[13C][15N][2H][18O][17O][34S][33S]", "--notation", "extended"},
         "too many distinct isotope labels"},
        {{"regular", "[13C:0.999995]6H12O6", "--notation", "extended"}, "more than the 0.99999"},
        {{"neutral-loss", "[13C]2C4H12O6", "--product", "[15N]C4", "--notation", "extended"},
         "the product formula '[15N]C4': the isotope label [15N] at position 1 is not in the precursor ion"},
        {{"formula", "C6H5(CH2", "--notation", "extended"}, "unclosed \"(\" at position 5"},
        {{"formula", "C6H12O6", "--mods", "oxidation"}, "--mods modifies the residues of --peptide"},
        {{"formula", "C6H12O6", "--ion", "[M+H]+", "--charge", "-1"}, "--charge -1 disagrees with --ion [M+H]+"},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args);
        // args[1] is the formula or option that follows the command, which is enough to tell the
        // cases apart in a failure.
        EXPECT_EQ(r.status, kExitRefused) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Modifications against their published monoisotopic deltas (Unimod), through the formula
// command's neutral mass: the modified peptide less the unmodified one. Within 7e-5 u a modified
// site: the table's 13C, 14N and 16O masses have five decimals (up to 4.8e-6 u short each), and a
// TMTpro or iTRAQ 8-plex tag holds twenty such atoms (iTRAQ 8-plex: 6e-5 u); a wrong atom or
// isotope is off by about 1 u.
TEST(NotationCommand, ModificationsGiveTheirPublishedDeltas) {
    // Each case gives a peptide, its --mods (empty for none), the same peptide without
    // modifications or terminal groups, the number of modified sites (which scales the tolerance)
    // and the expected mass change. A modification with no site adds nothing: pyro-glu on PEPTIDE
    // gives 0, and phospho on PEPMCK, which has no S, T or Y, leaves only oxidation and
    // carbamidomethyl. Terminal groups written in the sequence, such as Ac- or -NH2, match the
    // named modifications. Names are read without regard to case, and spaces around commas are
    // ignored.
    const struct {
        const char* peptide;
        const char* mods;  // empty: none
        const char* plain;
        int sites;
        double delta;
    } cases[] = {
        {"PEPTCIDE", "carbamidomethyl", "PEPTCIDE", 1, 57.021464},
        {"PEPMTIDE", "oxidation", "PEPMTIDE", 1, 15.994915},
        {"PSTYK", "phospho", "PSTYK", 3, 3 * 79.966331},
        {"PEKTIDEK", "acetyl", "PEKTIDEK", 2, 2 * 42.010565},
        {"PEPTIDE", "acetyl-nterm", "PEPTIDE", 1, 42.010565},
        {"Ac-PEPTIDE", "", "PEPTIDE", 1, 42.010565},
        {"PNQK", "deamidation", "PNQK", 2, 2 * 0.984016},
        {"PKRK", "methyl", "PKRK", 3, 3 * 14.01565},
        {"PKRK", "dimethyl", "PKRK", 3, 3 * 28.0313},
        {"PKRK", "trimethyl", "PKRK", 2, 2 * 42.04695},
        {"PEKTIDE", "carbamyl", "PEKTIDE", 2, 2 * 43.005814},
        {"QPEPTIDE", "pyro-glu", "QPEPTIDE", 1, -17.026549},
        {"EPEPTIDE", "pyro-glu", "EPEPTIDE", 1, -18.010565},
        {"PEPTIDE", "pyro-glu", "PEPTIDE", 1, 0},
        {"PEPTIDE", "amidation", "PEPTIDE", 1, -0.984016},
        {"H-PEPTIDE-NH2", "", "PEPTIDE", 1, -0.984016},
        {"Ac-PEPTIDE-OH", "", "PEPTIDE", 1, 42.010565},
        {"PEPTIDEK", "tmt6plex", "PEPTIDEK", 2, 2 * 229.162932},
        {"PEPTIDEK", "TMT10plex", "PEPTIDEK", 2, 2 * 229.162932},
        {"PEPTIDEK", "tmt11plex", "PEPTIDEK", 2, 2 * 229.162932},
        {"PEPTIDEK", "tmtpro", "PEPTIDEK", 2, 2 * 304.207146},
        {"PEPTIDEK", "itraq4plex", "PEPTIDEK", 2, 2 * 144.102063},
        {"PEPTIDEK", "itraq8plex", "PEPTIDEK", 2, 2 * 304.205360},
        {"PEPTIDEK", "silac-k8", "PEPTIDEK", 1, 8.014199},
        {"PEPTIDER", "silac-r10", "PEPTIDER", 1, 10.008269},
        {"PEPTIDEK", " tmt6plex ,silac-k8", "PEPTIDEK", 3, 2 * 229.162932 + 8.014199},
        {"PEPMCK", "oxidation, carbamidomethyl, Phospho", "PEPMCK", 2, 15.994915 + 57.021464},
    };
    // Runs the formula command at --charge 0, so the JSON's monoisotopic_mass is the neutral
    // peptide; the number is read straight after the 20-character key. A missing key gives 0, so
    // the case fails on the difference.
    const auto neutral = [](const std::string& peptide, const std::string& mods) {
        std::vector<std::string> args = {"formula", "--peptide", peptide, "--charge", "0", "--format", "json"};
        if (!mods.empty()) args.insert(args.end(), {"--mods", mods});
        const auto r = runCli(args);
        EXPECT_EQ(r.status, 0) << peptide << " " << mods << ": " << r.err;
        const size_t at = r.out.find("\"monoisotopic_mass\":");
        return at == std::string::npos ? 0.0 : std::strtod(r.out.c_str() + at + 20, nullptr);
    };
    // The tolerance is 7e-5 u per modified site, so PSTYK with three phospho sites may be off by
    // 2.1e-4 u.
    for (const auto& c : cases)
        EXPECT_NEAR(neutral(c.peptide, c.mods) - neutral(c.plain, ""), c.delta, 7e-5 * c.sites)
            << c.peptide << " " << c.mods;
}

// Each case is a refused peptide or modification and part of its message; args[2] is the peptide
// in every case. An unknown modification is answered with the list of known ones, and a trailing
// comma leaves an empty name. An unknown terminal group is quoted with its hyphen, and a sequence
// made only of terminal groups has no residues.
TEST(NotationCommand, ModificationAndTerminalRefusals) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"formula", "--peptide", "PEPTIDE", "--mods", "sulfo"},
         "--mods: unknown modification \"sulfo\": the "
         "modifications are carbamidomethyl, oxidation"},
        {{"formula", "--peptide", "PEPTIDE", "--mods", "oxidation,"}, "unknown modification \"\""},
        {{"formula", "--peptide", "Xy-PEPTIDE"}, "unknown N-terminal group \"Xy-\" of the peptide"},
        {{"formula", "--peptide", "PEPTIDE-COOH"}, "unknown C-terminal group \"-COOH\" of the peptide"},
        {{"formula", "--peptide", "Ac--NH2"}, "the peptide has no residues"},
        {{"regular", "--peptide", "PEPTIDE", "--ion", "[M+H]2+"}, "disagrees with its terms"},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args);
        EXPECT_EQ(r.status, kExitRefused) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[2] << ": " << r.err;
    }
}

// A formula the plain notation refuses but the extended one reads gets a hint after the program's
// own message, which stays as it was.
TEST(NotationCommand, PlainRefusalSaysTheExtendedNotationReadsIt) {
    // The hint is the last line of standard error and comes after the parser's own message.
    const std::string hint = "(the extended notation reads this formula: add --notation extended)\n";
    // The plain parser refuses parentheses and the extended one reads them, so the hint follows,
    // but the message must still begin with the plain refusal.
    auto r = runCli({"regular", "CH3(CH2)4CH3", "--no-progress"});
    EXPECT_EQ(r.status, kExitRefused);
    EXPECT_EQ(r.err.rfind("Formula Entry Error\n", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint) << r.err;
    // The formula command's standard error is exactly the plain refusal followed by the hint, with
    // nothing between them.
    r = runCli({"formula", "CuSO4.5H2O"});
    EXPECT_EQ(r.err, "Formula Entry Error\n" + hint);
    // Both notations refuse a space and an unclosed group, so no hint is given, and the formula
    // command's error is the plain refusal alone.
    for (const char* unreadable : {"C6 H12", "CH3(CH2"}) {
        r = runCli({"regular", unreadable, "--no-progress"});
        EXPECT_EQ(r.err.find("extended notation"), std::string::npos) << r.err;
        r = runCli({"formula", unreadable});
        EXPECT_EQ(r.err, "Formula Entry Error\n");
    }
}

// Without the options nothing changes; the extended notation reads a plain formula as it was.
TEST(NotationCommand, DefaultSyntaxIsUntouched) {
    // The extended notation must give byte-identical output for a plain formula, and --notation
    // plain must give the same output as no option at all.
    const auto plain = runCli({"regular", "C6H12O6", "--no-progress"});
    const auto extended = runCli({"regular", "C6H12O6", "--notation", "extended", "--no-progress"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(extended.out, plain.out);
    const auto explicitPlain = runCli({"regular", "C6H12O6", "--notation", "plain", "--no-progress"});
    EXPECT_EQ(explicitPlain.out, plain.out);

    // Each extended-only form, a group, a hydrate and a label, is refused by both commands when
    // --notation is not given.
    for (const char* text : {"CH3(CH2)4CH3", "CuSO4.5H2O", "[13C]C5H12O6"}) {
        const auto r = runCli({"regular", text, "--no-progress"});
        EXPECT_EQ(r.status, kExitRefused) << text;
        EXPECT_EQ(r.err.rfind("Formula Entry Error\n", 0), 0u) << text << ": " << r.err;
        const auto f = runCli({"formula", text});
        EXPECT_EQ(f.err.rfind("Formula Entry Error\n", 0), 0u) << text << ": " << f.err;
    }
}

// Labels in a tandem scan are the same user elements in precursor and product, so the run equals
// the one with those user elements typed in.
TEST(NotationCommand, LabelsOfATandemScanMatchTheirUserElementsTypedIn) {
    // Typing the label's user element as --user-element Jx=13.00335 must reproduce the labelled
    // run byte for byte, with the label's atoms counted as Jx in both precursor and product.
    const auto labelled = runCli({"neutral-loss", "[13C]2C4H12O6", "--product", "[13C]C4H10O5", "--notation",
                                  "extended", "--components", "0:2", "--no-progress"});
    const auto typed = runCli({"neutral-loss", "C4H12O6Jx2", "--product", "C4H10O5Jx", "--user-element", "Jx=13.00335",
                               "--components", "0:2", "--no-progress"});
    ASSERT_EQ(labelled.status, 0) << labelled.err;
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(labelled.out, typed.out);

    // An MSn run with a deuterium label in precursor and product, against Jx=2.0141 typed in by
    // hand.
    const auto msn = runCli({"msn", "[2H]3CC5H9O6", "--steps", "2", "--precursor-peak", "1", "--product",
                             "[2H]3CC4H7O5", "--notation", "extended", "--no-progress"});
    const auto msnTyped = runCli({"msn", "C6H9O6Jx3", "--steps", "2", "--precursor-peak", "1", "--product", "C5H7O5Jx3",
                                  "--user-element", "Jx=2.0141", "--no-progress"});
    ASSERT_EQ(msn.status, 0) << msn.err;
    EXPECT_EQ(msn.out, msnTyped.out);
}

// The formula command prints the translated formula, which user element holds each label, the
// polyisotopic and monoisotopic atoms apart, and the count of polyisotopic atoms: 4 + 12 + 6 = 22,
// since the two Jx are monoisotopic.
TEST(NotationCommand, FormulaCommandShowsTheTranslatedIon) {
    const auto r = runCli({"formula", "[13C]2C4H12O6", "--notation", "extended"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 4 x 12 + 12 x 1.007825 + 6 x 15.99491 + 2 x 13.00335 - 0.000548579909065 = 182.069511420....
    EXPECT_EQ(r.out,
              "Formula: C4H12O6Jx2\n"
              "Labels: Jx [13C]\n"
              "Polyisotopic: C 4, H 12, O 6\n"
              "Monoisotopic: Jx 2\n"
              "Polyisotopic atoms: 22\n"
              "[A+0] mass: 182.069511\n");
    // A hydrate with an adduct: CuSO4 plus 5 H2O plus Na gives H10 and O9, printed with the
    // symbols in alphabetical order.
    const auto hydrate = runCli({"formula", "CuSO4\u00B75H2O", "--notation", "extended", "--ion", "[M+Na]+"});
    ASSERT_EQ(hydrate.status, 0) << hydrate.err;
    EXPECT_EQ(hydrate.out.rfind("Formula: CuH10NaO9S\n", 0), 0u) << hydrate.out;
}

}  // namespace
}  // namespace mv::cli
