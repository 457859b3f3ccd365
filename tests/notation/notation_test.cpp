/*
 * Tests the notation layer directly, without the command line. NotationTranslator reads extended
 * formulas and adducts into a Composition and remembers the isotope labels it has put into
 * user-element slots. One translator keeps them across calls, so a precursor, its product and an
 * adduct share the slots. peptideComposition and parsePeptideModifications build peptide
 * compositions, and plainFormulaText and parseFormula tie the results back to the plain parser.
 * countsOf and compositionOf turn a Composition into a symbol-to-count map and back, so
 * expectations read like formulas. The last test enters every accepted label through
 * enterUserElement with a scripted prompter and checks the resulting element table.
 */
#include "isodata/notation.h"
#include "isodata/user_element.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace mv {
namespace {

using Counts = std::map<std::string, uint32_t>;

// Keeps only the elements with a nonzero count, so two maps compare equal whatever the unused
// slots hold.
Counts countsOf(const Composition& comp) {
    Counts m;
    for (int e = 0; e < kElementCount; ++e)
        if (comp.count[e] != 0) m[ElementTable::symbol(e)] = comp.count[e];
    return m;
}

// Every symbol in COUNTS must be one that elementIndex knows, since its result is used without a
// check.
Composition compositionOf(const Counts& counts) {
    Composition comp;
    for (const auto& [symbol, n] : counts) comp.count[*elementIndex(symbol)] = n;
    return comp;
}

// Compositions worked out by hand; a label's atoms sit in the user element it was given.
TEST(ExtendedFormula, TranslatesToTheHandWorkedComposition) {
    // Cases worked by hand. A leading number multiplies what follows (2H2O), and a zero count is
    // allowed while other atoms remain. Both . and · join a hydrate. A label's atoms go to the
    // next free user element, in the order the labels first appear: [13C]6H12[15N]2([2H]3C)2 gives
    // Jx 6, Jy 2 and Jz 3 x 2 = 6. A user element written in the text keeps its slot, so Jx2[13C]C
    // puts the label in Jy. A fixed and an enriched 13C are separate labels. C65500 is the largest
    // count accepted.
    const struct {
        const char* text;
        Counts counts;
    } cases[] = {
        {"C6H12O6", {{"C", 6}, {"H", 12}, {"O", 6}}},
        {"CH3(CH2)4CH3", {{"C", 6}, {"H", 14}}},
        {"(C2H4O)10H2O", {{"C", 20}, {"H", 42}, {"O", 11}}},
        {"((CH2)2O)3", {{"C", 6}, {"H", 12}, {"O", 3}}},
        {"Ca(OH)2", {{"Ca", 1}, {"O", 2}, {"H", 2}}},
        {"CuSO4\u00B75H2O", {{"Cu", 1}, {"S", 1}, {"O", 9}, {"H", 10}}},
        {"CuSO4.5H2O", {{"Cu", 1}, {"S", 1}, {"O", 9}, {"H", 10}}},
        {"Fe2(SO4)3\u00B79H2O", {{"Fe", 2}, {"S", 3}, {"O", 21}, {"H", 18}}},
        {"(CuSO4.5H2O)2", {{"Cu", 2}, {"S", 2}, {"O", 18}, {"H", 20}}},
        {"2H2O", {{"H", 4}, {"O", 2}}},
        {"C0H2O", {{"H", 2}, {"O", 1}}},
        {"(CH2)0H2O", {{"H", 2}, {"O", 1}}},
        {"[13C]2C4H12O6", {{"C", 4}, {"H", 12}, {"O", 6}, {"Jx", 2}}},
        {"C6H11[2H]O6", {{"C", 6}, {"H", 11}, {"O", 6}, {"Jx", 1}}},
        {"[13C:0.99]6H12O6", {{"H", 12}, {"O", 6}, {"Jx", 6}}},
        {"[13C]C5[13C]", {{"C", 5}, {"Jx", 2}}},
        {"[13C]6H12[15N]2([2H]3C)2", {{"C", 2}, {"H", 12}, {"Jx", 6}, {"Jy", 2}, {"Jz", 6}}},
        {"Jx2[13C]C", {{"C", 1}, {"Jx", 2}, {"Jy", 1}}},
        {"[13C:0.99]C[13C]", {{"C", 1}, {"Jx", 1}, {"Jy", 1}}},
        {"C65500", {{"C", 65500}}},
    };
    for (const auto& c : cases) {
        NotationTranslator t;
        const Translation r = t.formula(c.text);
        EXPECT_TRUE(r.ok()) << c.text << ": " << r.error;
        EXPECT_EQ(countsOf(r.comp), c.counts) << c.text;
        // A formula translates without a charge; charges come from adducts.
        EXPECT_FALSE(r.charge) << c.text;
    }
}

// Every refusal says what is wrong and where, counting characters from 1 ("·" counts once).
TEST(ExtendedFormula, RefusesMalformedTextSayingWhereAndWhat) {
    // Positions count characters, not bytes: in CuSO4·5 the 5 is at position 7, although · takes
    // two bytes in UTF-8. The 65500 limit applies to each element's total after groups are
    // multiplied out, and products beyond 64 bits, as in the four nested multipliers, are reported
    // as too many atoms. A long mass number is shortened with ... in the message, and a byte that
    // is not valid UTF-8 is named in hex. Seven distinct labels exceed the six user-element slots,
    // and a Jx named in the text leaves only five free.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"C6H5(CH2", "unclosed \"(\" at position 5"},
        {"(C6H5(CH2)", "unclosed \"(\" at position 1"},
        {"CH2)", "unmatched \")\" at position 4"},
        {"C()", "empty group \"()\" at position 2"},
        {"[14C]6", "unknown isotope [14C] at position 1 (C has 12C, 13C)"},
        {"C5[3H]", "unknown isotope [3H] at position 3 (H has 1H, 2H)"},
        {"[12345678901234567890C]", "unknown isotope [123456789...C] at position 1"},
        {"[13C", "unclosed \"[\" at position 1"},
        {"H2[C]", "the isotope label at position 3 needs a mass number, as in [13C]"},
        {"[13C:1.5]", "the enrichment \"1.5\" of the isotope label at position 1 must be a fraction from 0 to 1"},
        {"[13C:]", "the enrichment \"\" of the isotope label at position 1 must be a fraction from 0 to 1"},
        {"[13C:0.9.9]", "the enrichment \"0.9.9\" of the isotope label at position 1 must be a fraction"},
        {"[13Xx]", "unknown element \"Xx\" in the isotope label at position 4"},
        {"[2Jx]", "the user element Jx at position 1 has no isotopes to label"},
        {"CuSO4\u00B7", "nothing follows \"\u00B7\" at position 6"},
        {"CuSO4..H2O", "nothing follows \".\" at position 6"},
        {"\u00B7H2O", "\"\u00B7\" at position 1 has nothing before it"},
        {"CuSO4\u00B75", "the number at position 7 multiplies nothing"},
        {"C6 H12", "unexpected \" \" at position 3 (the formula is written without spaces)"},
        {"c6", "unexpected \"c\" at position 1 (an element symbol starts with a capital)"},
        {"Xx", "unknown element \"Xx\" at position 1"},
        {"CL", "unknown element \"L\" at position 2"},
        {"C6H12O6+", "unexpected \"+\" at position 8"},
        {"H2O\xFF", "unexpected the byte 0xFF at position 4"},
        {"H2\u00E9", "unexpected \"\u00E9\" at position 3"},
        {"", "the formula is empty"},
        {"C0", "the formula holds no atoms"},
        {"C65501", "too many atoms of C (at most 65500 of one element)"},
        {"C40000C30000", "too many atoms of C"},
        {"(C100)700", "too many atoms of C"},
        {"(((C9999999999)99999999)9999)99999999", "too many atoms of C"},
        {"[13C]65501", "too many atoms of [13C]"},
        {"[13C][15N][2H][18O][17O][34S][33S]",
         "too many distinct isotope labels ([13C], [15N], [2H], [18O], [17O], "
         "[34S], [33S]): each takes one of the 6 user-element slots"},
        {"Jx[13C][15N][2H][18O][17O][34S]", "and 5 of them are free"},
    };
    for (const auto& c : cases) {
        NotationTranslator t;
        const Translation r = t.formula(c.text);
        EXPECT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << ": " << r.error;
        // Labels persist in a translator across calls, so a label assigned before a refusal would
        // take a slot from the next formula read.
        EXPECT_TRUE(t.labels().empty()) << c.text << ": a refused formula must leave no label behind";
    }
}

// Groups nest at most 32 deep, so that no text can exhaust the stack however deep it goes; the
// refusal names the first group too deep. Long texts without deep nesting are read whole.
TEST(ExtendedFormula, NestingIsBoundedAndLongTextsAreRead) {
    // Wraps INNER in DEPTH nested groups.
    const auto nested = [](size_t depth, const std::string& inner) {
        return std::string(depth, '(') + inner + std::string(depth, ')');
    };
    std::string longFlat;
    for (int i = 0; i < 20000; ++i) longFlat += "(CH2)";  // 100,000 characters: C20000H40000
    std::string longChain;
    for (int i = 0; i < 6000; ++i) longChain += "C(H2)";  // every group at depth 1: C6000H12000
    // Depth counts open groups. C followed by 31 groups around (H2)3 reaches 32 and is accepted,
    // with 2 x 3 x 2 = 12 H. The reported position is that of the 33rd (: in H2O·( the parentheses
    // start at 5, so the group too deep is at 5 + 32 = 37. A million H letters fail on the atom
    // limit, not on depth.
    const struct {
        std::string text;
        Counts counts;
        const char* message;  // nullptr: accepted with counts
    } cases[] = {
        {nested(32, "CH2"), {{"C", 1}, {"H", 2}}, nullptr},
        {"C" + nested(31, "(H2)3") + "2", {{"C", 1}, {"H", 12}}, nullptr},
        {longFlat, {{"C", 20000}, {"H", 40000}}, nullptr},
        {longChain, {{"C", 6000}, {"H", 12000}}, nullptr},
        {nested(33, "CH2"), {}, "the group at position 33 is nested too deeply: groups nest at most 32 deep"},
        {"C" + std::string(33, '('), {}, "the group at position 34 is nested too deeply"},
        {"C" + std::string(100000, '('), {}, "the group at position 34 is nested too deeply"},
        {nested(100000, "H"), {}, "the group at position 33 is nested too deeply"},
        {"H2O·" + nested(40, "H"), {}, "the group at position 37 is nested too deeply"},
        {"C" + std::string(1000000, 'H'), {}, "too many atoms of H"},
    };
    for (const auto& c : cases) {
        NotationTranslator t;
        const Translation r = t.formula(c.text);
        // Failure messages show only the first 60 characters, since some texts are a million
        // characters long.
        const std::string shown = c.text.substr(0, 60);
        if (c.message == nullptr) {
            EXPECT_TRUE(r.ok()) << shown << ": " << r.error;
            EXPECT_EQ(countsOf(r.comp), c.counts) << shown;
        } else {
            EXPECT_FALSE(r.ok()) << shown;
            EXPECT_NE(r.error.find(c.message), std::string::npos) << shown << ": " << r.error;
        }
    }
    // An adduct's terms are groups too.
    NotationTranslator t;
    const Translation m = t.formula("C6H12O6");
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(t.adduct(m.comp, "[M+" + nested(32, "H") + "]+").ok());
    // In [M+ the first ( is at position 4, so the 33rd is at 36.
    const Translation deep = t.adduct(m.comp, "[M+" + nested(100000, "H") + "]+");
    EXPECT_NE(deep.error.find("the group at position 36 is nested too deeply"), std::string::npos) << deep.error;
}

// The default syntax is untouched: what the extended notation adds is still a "Formula Entry Error".
TEST(ExtendedFormula, PlainParserStillRefusesTheExtendedForms) {
    // Groups, hydrates, labels, adducts and a leading multiplier all fail in parseFormula, each
    // with exactly one prompter message.
    for (const char* text : {"CH3(CH2)4CH3", "CuSO4\u00B75H2O", "CuSO4.5H2O", "[13C]2C4H12O6", "C6H11[2H]O6",
                             "[13C:0.99]6H12O6", "[M+H]+", "2H2O"}) {
        test::ScriptedPrompter prompter;
        Composition comp;
        EXPECT_EQ(parseFormula(text, comp, prompter), ParseResult::Failed) << text;
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"Formula Entry Error"}) << text;
    }
}

// plainFormulaText lists the natural elements in alphabetical order and then the user elements, as
// in Fe2H18O21S3 followed by Jx2, and parseFormula reads the text back to the same counts.
TEST(ExtendedFormula, PlainTextReadsBackThroughThePlainParser) {
    NotationTranslator t;
    const Translation r = t.formula("[13C]2Fe2(SO4)3\u00B79H2O");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(plainFormulaText(r.comp), "Fe2H18O21S3Jx2");
    test::ScriptedPrompter prompter;
    Composition back;
    ASSERT_EQ(parseFormula(plainFormulaText(r.comp), back, prompter), ParseResult::Parsed);
    EXPECT_EQ(countsOf(back), countsOf(r.comp));

    // Longer than the display text ever gets, and still complete.
    Composition big;
    // Every natural element at 60000, each within the 65500 limit.
    for (int e = 0; e < kNaturalElementCount; ++e) big.count[e] = 60000;
    const std::string text = plainFormulaText(big);
    EXPECT_GT(text.size(), static_cast<size_t>(kFormulaTextSize));
    ASSERT_EQ(parseFormula(text, back, prompter), ParseResult::Parsed);
    EXPECT_EQ(countsOf(back), countsOf(big));
}

// A fixed label is one exact isotope; an enriched one has the isotope at p and the element's other
// isotopes sharing 1 - p in their natural ratio (worked out by hand from the element table:
// 16O 0.05 x 0.99757 / (1 - 0.00205), 17O 0.05 x 0.00038 / (1 - 0.00205)).
TEST(IsotopeLabels, CarryTheIsotopeDataOfTheirUserElement) {
    // Labels are numbered in the order they are first read: [13C] goes to Jx, [2H] to Jy and
    // [13C:0.99] to Jz, followed by [18O:0.95] and [12C:0.5]. A fixed label keeps only its
    // isotope's exact mass, at abundance 1. An enriched label keeps the element's lightest isotope
    // as its light mass and lists the others, the labelled one included, as heavy isotopes by mass
    // difference: for [13C:0.99], 13C is one unit above 12C at 0.99.
    NotationTranslator t;
    ASSERT_TRUE(t.formula("[13C]C5[2H]2H10[13C:0.99][18O:0.95]O5[12C:0.5]").ok());
    const auto& l = t.labels();
    ASSERT_EQ(l.size(), 5u);

    EXPECT_EQ(l[0].element, *elementIndex("Jx"));
    EXPECT_EQ(l[0].label, "[13C]");
    EXPECT_EQ(l[0].nominalMass, 13);
    EXPECT_EQ(l[0].lightMass, 13.00335);
    EXPECT_EQ(l[0].lightAbundance, 1);
    EXPECT_TRUE(l[0].heavy.empty());

    EXPECT_EQ(l[1].label, "[2H]");
    EXPECT_EQ(l[1].lightMass, 2.0141);
    EXPECT_TRUE(l[1].heavy.empty());

    EXPECT_EQ(l[2].element, *elementIndex("Jz"));
    EXPECT_EQ(l[2].lightMass, 12.0);
    EXPECT_NEAR(l[2].lightAbundance, 0.01, 1e-15);
    ASSERT_EQ(l[2].heavy.size(), 1u);
    // deltaA is the isotope's mass number less that of the light isotope: 13 - 12 = 1.
    EXPECT_EQ(l[2].heavy[0].deltaA, 1);
    EXPECT_EQ(l[2].heavy[0].mass, 13.00335);
    EXPECT_NEAR(l[2].heavy[0].abundance, 0.99, 1e-15);

    EXPECT_EQ(l[3].label, "[18O:0.95]");
    EXPECT_EQ(l[3].lightMass, 15.99491);
    EXPECT_NEAR(l[3].lightAbundance, 0.049980960969988476, 1e-15);
    ASSERT_EQ(l[3].heavy.size(), 2u);
    EXPECT_EQ(l[3].heavy[0].deltaA, 1);
    EXPECT_NEAR(l[3].heavy[0].abundance, 1.9039030011523623e-05, 1e-15);
    EXPECT_EQ(l[3].heavy[1].deltaA, 2);
    EXPECT_EQ(l[3].heavy[1].mass, 17.99916);
    EXPECT_NEAR(l[3].heavy[1].abundance, 0.95, 1e-15);

    // Enriching the lightest isotope keeps it the reference.
    EXPECT_NEAR(l[4].lightAbundance, 0.5, 1e-15);
    EXPECT_NEAR(l[4].heavy.at(0).abundance, 0.5, 1e-15);
}

TEST(IsotopeLabels, SpellingsOfOneLabelShareItsSlot) {
    NotationTranslator t;
    // Spellings of equal value share a label: [13C:1] is [13C], and 0.990 is 0.99. So two slots
    // hold two atoms each, while the plain C stays natural.
    const Translation r = t.formula("[13C:1]C[13C][13C:0.990][13C:0.99]");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(countsOf(r.comp), (Counts{{"C", 1}, {"Jx", 2}, {"Jy", 2}}));
    ASSERT_EQ(t.labels().size(), 2u);
    EXPECT_TRUE(t.labels()[0].heavy.empty());
    EXPECT_EQ(t.labels()[1].heavy.size(), 1u);
}

// Enrichments the user-element entry cannot hold are refused before it is reached.
TEST(IsotopeLabels, RefuseEnrichmentsAUserElementCannotHold) {
    // In an enriched user element, one isotope may hold at most 0.99999 and no isotope may fall
    // under 0.000001.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[13C:0.999995]", "[13C:0.999995] at position 1 makes 13C 0.999995 of C, more than the 0.99999"},
        {"H[238U:0.999995]", "[238U:0.999995] at position 2 makes 238U 0.999995 of U, more than the 0.99999"},
        // 234U at 0.00001 x 0.00005 / (1 - 0.99275)
        {"H[238U:0.99999]", "[238U:0.99999] at position 2 leaves 234U at 6.9e-08 of U, less than the 0.000001"},
    };
    for (const auto& c : cases) {
        NotationTranslator t;
        const Translation r = t.formula(c.text);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << ": " << r.error;
    }
    // Up to those limits they pass; a pure isotope always does.
    NotationTranslator t;
    // [238U:0.9] leaves 234U at 0.1 x 0.00005 / 0.00725 ≈ 6.9e-4, which is inside the limits.
    EXPECT_TRUE(t.formula("[13C:0.9999][238U:0.9][238U][4He]").ok());
}

// The formulas of one calculation share their labels' slots; a product cannot bring a new label,
// nor name a user element a label holds.
TEST(IsotopeLabels, FormulasOfOneCalculationShareTheSlots) {
    NotationTranslator t;
    // The precursor assigns [13C] to Jx and [15N] to Jy.
    const Translation precursor = t.formula("[13C]2C4H12O6[15N]");
    ASSERT_TRUE(precursor.ok()) << precursor.error;
    // With false, the formula may reuse the labels already read but not add one, so [15N][13C]CH3
    // gives Jx 1 and Jy 1.
    const Translation product = t.formula("[15N][13C]CH3", false);
    ASSERT_TRUE(product.ok()) << product.error;
    EXPECT_EQ(countsOf(product.comp), (Counts{{"C", 1}, {"H", 3}, {"Jx", 1}, {"Jy", 1}}));

    const Translation fresh = t.formula("[2H]CH3", false);
    EXPECT_NE(fresh.error.find("the isotope label [2H] at position 1 is not in the precursor ion"), std::string::npos)
        << fresh.error;
    const Translation named = t.formula("CH3Jx", false);
    EXPECT_NE(named.error.find("Jx at position 4 is taken by the isotope label [13C] of an earlier formula"),
              std::string::npos)
        << named.error;
    // The two refusals assign nothing, so only the precursor's two labels remain.
    EXPECT_EQ(t.labels().size(), 2u);

    // A user element the precursor names keeps its slot; labels read later go round it.
    NotationTranslator u;
    // JxC6 names Jx itself, so the label read afterwards takes Jy, and the count of Jx stays the
    // user element's own.
    ASSERT_TRUE(u.formula("JxC6").ok());
    const Translation later = u.formula("[13C]JxC5");
    ASSERT_TRUE(later.ok()) << later.error;
    EXPECT_EQ(countsOf(later.comp), (Counts{{"C", 5}, {"Jx", 1}, {"Jy", 1}}));
}

// The [A+0] m/z of the ion an adduct makes of m, once its composition and charge are as expected;
// NaN when they are not.
double adductMz(const Composition& m, const std::string& adduct, const Counts& counts, int charge) {
    // A failed translation or a wrong charge returns NaN, so the caller's EXPECT_NEAR fails
    // instead of using an ion other than the one expected.
    NotationTranslator t;
    Translation r = t.adduct(m, adduct);
    EXPECT_TRUE(r.ok()) << adduct << ": " << r.error;
    EXPECT_EQ(countsOf(r.comp), counts) << adduct;
    EXPECT_EQ(r.charge, charge) << adduct;
    if (!r.ok() || r.charge != charge) return std::nan("");
    IonDefinition ion;
    int32_t polyTotal = 0;
    test::ScriptedPrompter prompter;
    // checkComposition gives the [A+0] mass of the ion, with the electron mass applied for the
    // charge; dividing by |z| turns it into m/z.
    return checkComposition(r.comp, charge, kElectronMass, ScanType::Regular, ion, polyTotal, prompter) /
           std::abs(charge);
}

// [A+0] m/z of glucose adducts, by hand from the table's masses: M = 6 x 12.0 + 12 x 1.007825 +
// 6 x 15.99491 = 180.06336; each ion adds its atoms, the charge takes z electrons of 0.000548579909065,
// and m/z divides by |z|.
TEST(Adducts, GiveTheHandComputedMassOverCharge) {
    // [M]+ is glucose less one electron: 180.06336 - 0.000548579909065 = 180.062811420....
    // [2M+NH4]+ is 2 x 180.06336 plus the atoms of NH4, less one electron.
    const struct {
        const char* adduct;
        Counts counts;
        int charge;
        double mz;
    } cases[] = {
        {"[M+H]+", {{"C", 6}, {"H", 13}, {"O", 6}}, 1, 181.07063642009095},
        {"[M+Na]+", {{"C", 6}, {"H", 12}, {"O", 6}, {"Na", 1}}, 1, 203.05258142009095},
        {"[M-H]-", {{"C", 6}, {"H", 11}, {"O", 6}}, -1, 179.05608357990906},
        {"[M+2H]2+", {{"C", 6}, {"H", 14}, {"O", 6}}, 2, 91.03895642009094},
        {"[2M+NH4]+", {{"C", 12}, {"H", 28}, {"O", 12}, {"N", 1}}, 1, 378.1605414200909},
        {"[M+H-H2O]+", {{"C", 6}, {"H", 11}, {"O", 5}}, 1, 163.06007642009092},
        {"[M+Cl]-", {{"C", 6}, {"H", 12}, {"O", 6}, {"Cl", 1}}, -1, 215.03275857990906},
        {"[M]+", {{"C", 6}, {"H", 12}, {"O", 6}}, 1, 180.06281142009092},
    };
    const Composition glucose = compositionOf({{"C", 6}, {"H", 12}, {"O", 6}});
    for (const auto& c : cases) EXPECT_NEAR(adductMz(glucose, c.adduct, c.counts, c.charge), c.mz, 1e-9) << c.adduct;
}

// Adducts by name, against their published m/z shifts (m/z - M for one M, 2M or 3M): the ion of
// glucose (M = 180.06336 from the table's masses) must land within 2e-5 u of M + shift, the
// table's masses having five or six decimals. [M+Li]+ takes the table's lightest lithium, 6Li, for
// its [A+0]; its shift is checked by hand (6.01512 - 0.000548579909065).
TEST(Adducts, NamedSpeciesGiveTheirPublishedShifts) {
    // Abbreviated species such as ACN, MeOH, IsoProp, DMSO, FA and TFA expand to their atoms, as
    // the counts show; for example, [M+ACN+H]+ adds C2H4N. HCOO and FA-H give the same ion, as do
    // CH3COO and OAc.
    const struct {
        const char* adduct;
        Counts counts;
        int charge;
        int multiple;
        double shift;
    } cases[] = {
        {"[M+H]+", {{"C", 6}, {"H", 13}, {"O", 6}}, 1, 1, 1.007276},
        {"[M+NH4]+", {{"C", 6}, {"H", 16}, {"O", 6}, {"N", 1}}, 1, 1, 18.033823},
        {"[M+Na]+", {{"C", 6}, {"H", 12}, {"O", 6}, {"Na", 1}}, 1, 1, 22.989218},
        {"[M+K]+", {{"C", 6}, {"H", 12}, {"O", 6}, {"K", 1}}, 1, 1, 38.963158},
        {"[M+Li]+", {{"C", 6}, {"H", 12}, {"O", 6}, {"Li", 1}}, 1, 1, 6.01512 - 0.000548579909065},
        {"[M+ACN+H]+", {{"C", 8}, {"H", 16}, {"O", 6}, {"N", 1}}, 1, 1, 42.033823},
        {"[M+MeOH+H]+", {{"C", 7}, {"H", 17}, {"O", 7}}, 1, 1, 33.033489},
        {"[M+IsoProp+H]+", {{"C", 9}, {"H", 21}, {"O", 7}}, 1, 1, 61.064791},
        {"[M+DMSO+H]+", {{"C", 8}, {"H", 19}, {"O", 7}, {"S", 1}}, 1, 1, 79.02122},
        {"[M+2Na-H]+", {{"C", 6}, {"H", 11}, {"O", 6}, {"Na", 2}}, 1, 1, 44.971160},
        {"[M+2K-H]+", {{"C", 6}, {"H", 11}, {"O", 6}, {"K", 2}}, 1, 1, 76.919040},
        {"[M+ACN+Na]+", {{"C", 8}, {"H", 15}, {"O", 6}, {"N", 1}, {"Na", 1}}, 1, 1, 64.015765},
        {"[2M+H]+", {{"C", 12}, {"H", 25}, {"O", 12}}, 1, 2, 1.007276},
        {"[3M+Na]+", {{"C", 18}, {"H", 36}, {"O", 18}, {"Na", 1}}, 1, 3, 22.989218},
        {"[M-H]-", {{"C", 6}, {"H", 11}, {"O", 6}}, -1, 1, -1.007276},
        {"[M+Cl]-", {{"C", 6}, {"H", 12}, {"O", 6}, {"Cl", 1}}, -1, 1, 34.969402},
        {"[M+Br]-", {{"C", 6}, {"H", 12}, {"O", 6}, {"Br", 1}}, -1, 1, 78.918885},
        {"[M+HCOO]-", {{"C", 7}, {"H", 13}, {"O", 8}}, -1, 1, 44.998201},
        {"[M+FA-H]-", {{"C", 7}, {"H", 13}, {"O", 8}}, -1, 1, 44.998201},
        {"[M+CH3COO]-", {{"C", 8}, {"H", 15}, {"O", 8}}, -1, 1, 59.013851},
        {"[M+OAc]-", {{"C", 8}, {"H", 15}, {"O", 8}}, -1, 1, 59.013851},
        {"[M+TFA-H]-", {{"C", 8}, {"H", 12}, {"O", 8}, {"F", 3}}, -1, 1, 112.985586},
        {"[2M-H]-", {{"C", 12}, {"H", 23}, {"O", 12}}, -1, 2, -1.007276},
        {"[M+Na-2H]-", {{"C", 6}, {"H", 10}, {"O", 6}, {"Na", 1}}, -1, 1, 20.974666},
        {"[M-H2O+H]+", {{"C", 6}, {"H", 11}, {"O", 5}}, 1, 1, -17.003289},
        // Radical ions: the molecule less or plus one electron, which the charge accounts for.
        {"[M]+.", {{"C", 6}, {"H", 12}, {"O", 6}}, 1, 1, -0.000548579909065},
        {"[M]-.", {{"C", 6}, {"H", 12}, {"O", 6}}, -1, 1, 0.000548579909065},
        {"[M]+\u2022", {{"C", 6}, {"H", 12}, {"O", 6}}, 1, 1, -0.000548579909065},
    };
    const Composition glucose = compositionOf({{"C", 6}, {"H", 12}, {"O", 6}});
    // Each case subtracts multiple x M, so [2M+H]+ is checked against the same shift as [M+H]+.
    const double m = 6 * 12.0 + 12 * 1.007825 + 6 * 15.99491;
    for (const auto& c : cases)
        EXPECT_NEAR(adductMz(glucose, c.adduct, c.counts, c.charge) - c.multiple * m, c.shift, 2e-5) << c.adduct;
}

// A named species brings its charge: when every term is one and some are charged, the adduct's
// written charge must be theirs. Terms the notation cannot know the charge of leave it to the user.
TEST(Adducts, ChargeMustBeWhatTheNamedSpeciesMake) {
    // The charges of named terms add up: H and Na each make +, so [M+H+Na]2+ is accepted. A wrong
    // charge is refused with the adduct rewritten to the charge its terms make. Anything after the
    // charge, even a second radical dot, is refused.
    const Composition glucose = compositionOf({{"C", 6}, {"H", 12}, {"O", 6}});
    const struct {
        const char* adduct;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"[M+H]2+", "the adduct's charge 2+ at position 6 disagrees with its terms, which make + (write [M+H]+)"},
        {"[M+2H]+", "which make 2+ (write [M+2H]2+)"},
        {"[M-H]+", "which make - (write [M-H]-)"},
        {"[M+Cl]+", "which make - (write [M+Cl]-)"},
        {"[M+Na-H]+", "which make no charge"},
        {"[M+2Na-H]2+", "which make + (write [M+2Na-H]+)"},
        {"[M+FA-H]+.", "which make - (write [M+FA-H]-)"},
        {"[M+H+Na]2+", nullptr},
        {"[M+ACN]+", nullptr},    // no charged term: M carries the charge, as in [M]+
        {"[M+Fe-H]2+", nullptr},  // Fe's charge is not known
        {"[M+CHO2]-", nullptr},   // a formula, not the named formate
        {"[M+H]+..", "\".\" at position 8 follows the adduct's charge"},
        {"[M]+*", "\"*\" at position 5 follows the adduct's charge"},
    };
    for (const auto& c : cases) {
        NotationTranslator t;
        const Translation r = t.adduct(glucose, c.adduct);
        if (c.message == nullptr)
            EXPECT_TRUE(r.ok()) << c.adduct << ": " << r.error;
        else
            EXPECT_NE(r.error.find(c.message), std::string::npos) << c.adduct << ": " << r.error;
    }
}

TEST(Adducts, RefuseMalformedAdductsAndImpossibleLosses) {
    // Losses are checked against the composition: water has two H, so H3O cannot be taken away,
    // and H2O would take every atom.
    const Composition water = compositionOf({{"H", 2}, {"O", 1}});
    const struct {
        const char* adduct;
        const char* message;
    } cases[] = {
        {"M+H", "an adduct is written in brackets around M"},
        {"", "the adduct is empty"},
        {"[H+M]+", "\"H\" at position 2 where M is expected"},
        {"[M+H]", "the adduct needs its charge after \"]\""},
        {"[M+H]+2", "\"2\" at position 7 follows the adduct's charge"},
        {"[M+H]0+", "the adduct's charge at position 6 is 0"},
        {"[M+]+", "nothing follows \"+\" at position 3"},
        {"[M+H", "unclosed \"[\" at position 1"},
        {"[0M+H]+", "0M at position 2"},
        {"[M+(CH3]+", "unclosed \"(\" at position 4"},
        {"[M+H.H2O]+", "unexpected \".\" at position 5"},
        {"[M-H3O]+", "the adduct takes away more H than the ion has"},
        {"[M-H2O]+", "the adduct leaves no atoms"},
        {"[M+[14C]]+", "unknown isotope [14C] at position 4"},
    };
    for (const auto& c : cases) {
        NotationTranslator t;
        const Translation r = t.adduct(water, c.adduct);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.adduct << ": " << r.error;
    }
}

TEST(Adducts, LabelsInTheAdductShareTheFormulasSlots) {
    // 2M doubles the label's atom to two. The [13C] in the adduct reuses Jx and makes three, while
    // [2H] is new and takes Jy; unlike a product formula, an adduct may add a label.
    NotationTranslator t;
    const Translation m = t.formula("[13C]C5H12O6");
    ASSERT_TRUE(m.ok());
    const Translation ion = t.adduct(m.comp, "[2M+[2H]+[13C]]+");
    ASSERT_TRUE(ion.ok()) << ion.error;
    EXPECT_EQ(countsOf(ion.comp), (Counts{{"C", 10}, {"H", 24}, {"O", 12}, {"Jx", 3}, {"Jy", 1}}));
    EXPECT_EQ(t.labels().size(), 2u);
}

// Published formulas: PEPTIDE C34H53N7O15, angiotensin II (DRVYIHPF) C50H71N13O12, bradykinin
// (RPPGFSPFR) C50H73N15O11, glutathione's residues ECG C10H17N3O6S, methionine sulfoxide
// C5H11NO3S; the carbamidomethyl group adds C2H3NO by hand.
TEST(Peptides, GiveThePublishedFormulas) {
    // PeptideModifications reads as {carbamidomethyl, oxidation}. A lowercase m is an oxidized
    // methionine and a lowercase c a carbamidomethylated cysteine even with the flags off, so EcG
    // equals ECG with carbamidomethyl, and MmC oxidizes only its second residue. ECG with
    // carbamidomethyl is C10H17N3O6S plus C2H3NO, which gives C12H20N4O7S.
    const struct {
        const char* sequence;
        PeptideModifications mods;
        Counts counts;
    } cases[] = {
        {"PEPTIDE", {}, {{"C", 34}, {"H", 53}, {"N", 7}, {"O", 15}}},
        {"DRVYIHPF", {}, {{"C", 50}, {"H", 71}, {"N", 13}, {"O", 12}}},
        {"RPPGFSPFR", {}, {{"C", 50}, {"H", 73}, {"N", 15}, {"O", 11}}},
        {"ECG", {}, {{"C", 10}, {"H", 17}, {"N", 3}, {"O", 6}, {"S", 1}}},
        {"M", {false, true}, {{"C", 5}, {"H", 11}, {"N", 1}, {"O", 3}, {"S", 1}}},
        {"m", {}, {{"C", 5}, {"H", 11}, {"N", 1}, {"O", 3}, {"S", 1}}},
        {"ECG", {true, false}, {{"C", 12}, {"H", 20}, {"N", 4}, {"O", 7}, {"S", 1}}},
        {"EcG", {}, {{"C", 12}, {"H", 20}, {"N", 4}, {"O", 7}, {"S", 1}}},
        {"MmC", {false, false}, {{"C", 13}, {"H", 25}, {"N", 3}, {"O", 5}, {"S", 3}}},
        {"ACDEFGHIKLMNPQRSTVWY", {}, {{"C", 107}, {"H", 159}, {"N", 29}, {"O", 30}, {"S", 2}}},
    };
    for (const auto& c : cases) {
        const Translation r = peptideComposition(c.sequence, c.mods);
        ASSERT_TRUE(r.ok()) << c.sequence << ": " << r.error;
        EXPECT_EQ(countsOf(r.comp), c.counts) << c.sequence;
    }
}

TEST(Peptides, RefuseWhatIsNotAStandardResidue) {
    EXPECT_NE(peptideComposition("PEPTIDEX", {}).error.find("\"X\" at position 8 of the peptide is not a residue"),
              std::string::npos);
    EXPECT_NE(peptideComposition("peptide", {}).error.find("\"p\" at position 1"), std::string::npos);
    EXPECT_NE(peptideComposition("PEP TIDE", {}).error.find("at position 4"), std::string::npos);
    EXPECT_EQ(peptideComposition("", {}).error, "the peptide is empty");
    // Six thousand W hold 66000 C, over the limit for one element.
    EXPECT_NE(peptideComposition(std::string(6000, 'W'), {}).error.find("too long: more than 65500 atoms of C"),
              std::string::npos);

    PeptideModifications mods;
    EXPECT_EQ(parsePeptideModifications("carbamidomethyl,oxidation", mods), "");
    EXPECT_TRUE(mods.carbamidomethyl && mods.oxidation);
    // Each call replaces the whole set, so after oxidation alone carbamidomethyl is off again.
    EXPECT_EQ(parsePeptideModifications("oxidation", mods), "");
    EXPECT_TRUE(!mods.carbamidomethyl && mods.oxidation);
    // A list with one unknown name is refused as a whole, and mods keeps the result of the
    // previous call.
    EXPECT_NE(parsePeptideModifications("oxidation,sulfo", mods).find("unknown modification \"sulfo\""),
              std::string::npos);
    EXPECT_TRUE(!mods.carbamidomethyl && mods.oxidation) << "a refused list changes nothing";
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// Every label the translator accepts is accepted by the user-element entry in both of its forms and
// arrives in the table as given: all isotopes of the table, pure and enriched.
TEST(IsotopeLabels, EveryAcceptedLabelPassesTheUserElementEntry) {
    const ElementTable& initial = initialElementTable();
    int accepted = 0;
    // Every natural element is tried with each of its isotopes: the lightest nominal mass, plus
    // the nominal mass with each heavy delta added.
    for (int e = 0; e < kNaturalElementCount; ++e) {
        std::vector<int> massNumbers{initial.nominalMass[e]};
        for (int h = 0; h < initial.heavyIsotopeCount[e]; ++h)
            massNumbers.push_back(initial.nominalMass[e] + initial.heavyDeltaA[initial.firstHeavy[e] + h]);
        for (const int a : massNumbers)
            for (const char* fraction : {"", ":0.5", ":0.9", ":0.001"}) {
                const std::string text = "[" + std::to_string(a) + ElementTable::symbol(e) + fraction + "]";
                NotationTranslator t;
                const Translation r = t.formula(text);
                if (!r.ok()) {
                    // Only the limits of the user-element data may refuse a label of the table.
                    EXPECT_NE(r.error.find("a user element's"), std::string::npos) << text << ": " << r.error;
                    continue;
                }
                ++accepted;
                ASSERT_EQ(t.labels().size(), 1u);
                const LabelElement& l = t.labels()[0];
                // Each label is entered twice, once in the accurate form with heavy masses and
                // once in the delta form.
                for (const bool accurate : {false, true}) {
                    // Resetting before each entry keeps earlier user elements out of the table.
                    resetUserElements();
                    test::ScriptedPrompter prompter;
                    // The scripted prompter answers the user-element form with the label's own
                    // data.
                    prompter.fillForm = [&l](Form& form) {
                        fillUserElementForm(form, l);
                        return true;
                    };
                    UserElementCursors cursors;
                    ASSERT_TRUE(enterUserElement(l.element, accurate, cursors, prompter))
                        << text << (accurate ? " (accurate form): " : " (delta form): ")
                        << ::testing::PrintToString(prompter.messages)
                        << ::testing::PrintToString(prompter.validationMessages);
                    const ElementTable& table = elementTable();
                    EXPECT_EQ(table.lightMass[l.element], l.lightMass) << text;
                    ASSERT_EQ(table.heavyIsotopeCount[l.element], static_cast<int>(l.heavy.size())) << text;
                    // The table holds the light abundance at firstAbundance, followed by one entry
                    // per heavy isotope; with no heavy isotope, the single isotope counts as 1.
                    double sum =
                        table.heavyIsotopeCount[l.element] > 0 ? table.abundance[table.firstAbundance[l.element]] : 1;
                    for (int h = 0; h < table.heavyIsotopeCount[l.element]; ++h) {
                        sum += table.abundance[table.firstAbundance[l.element] + 1 + h];
                        // Only the accurate form enters heavy masses, and each one must be among
                        // the label's.
                        if (accurate) {
                            const double mass = table.heavyMass[table.firstHeavy[l.element] + h];
                            EXPECT_TRUE(std::any_of(l.heavy.begin(), l.heavy.end(),
                                                    [mass](const LabelElement::Heavy& x) { return x.mass == mass; }))
                                << text;
                        }
                    }
                    EXPECT_NEAR(sum, 1.0, 1e-15) << text;
                }
            }
    }
    // Leaves the table as it was for the tests that follow.
    resetUserElements();
    // More than 1000 accepted labels, so the loop cannot pass by refusing nearly everything.
    EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace mv
