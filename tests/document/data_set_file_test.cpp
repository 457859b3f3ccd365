// The text files of a data set, compared byte for byte with texts formatted by hand. The FAs are
// powers of two so that every printed digit is exact.
#include "document/data_set_file.h"
#include "tests/support/held_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mv {
namespace {

// Counts occurrences of piece in text. The search resumes one character after each hit, so
// overlaps count: "aa" in "aaa" gives 2.
int countOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Peak lines start with "A+", the index and a comma.
int peakLines(const std::string& text) {
    int n = 0;
    // Splits text on CRLF. A final piece without CRLF runs to the end, and start = end + 2 then
    // passes size, which ends the loop.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Finds the first non-digit after the "A+" prefix. Requiring digits > 2 demands at least
        // one digit, and the next character must be a comma. So "A+12, ..." counts (digits = 4),
        // but "A+0 Precursor Ion Mass" does not, because line[3] is a space.
        const size_t digits = line.find_first_not_of("0123456789", 2);
        if (line.rfind("A+", 0) == 0 && digits != std::string::npos && digits > 2 && line[digits] == ',') ++n;
        start = end + 2;
    }
    return n;
}

// Builds a regular data set at mass 100, charge 1 and threshold 0.9, with FAs 0.5, 0.25, 0.125 and
// 0.0625 in slots 0..3.
DataSet regularSet() {
    DataSet ds;
    ds.scanType = ScanType::Regular;
    ds.ionFormula = "C6H12O6";
    ds.ionMassA0 = 100.0;
    ds.ionCharge = 1;
    ds.reportedFA = 0.9;
    test::resultOf(ds).peakFA[0] = 0.5;
    test::resultOf(ds).peakFA[1] = 0.25;
    test::resultOf(ds).peakFA[2] = 0.125;
    test::resultOf(ds).peakFA[3] = 0.0625;
    return ds;
}

// At charge 1, m/z is mass + i. Rel Int is 100 × FA / largest FA, e.g. 0.0625 / 0.5 = 12.500. The
// total line is 0.5 + 0.25 + 0.125 + 0.0625.
TEST(DataSetFile, RegularLayout) {
    // The sum reaches 0.9 only with the fourth line; slot 4 is then below the limit.
    EXPECT_EQ(renderDataSetFile(regularSet()),
              "Data for a simple mass spectrum\r\n"
              "Ion Formula: C6H12O6\r\n"
              "Mass of A+0: 100.0000; Ion charge: 1\r\n\r\n"
              "Ion, m/z, FA, Rel Int\r\n"
              "A+0, 100.00, 5.000000E-001, 100.000\r\n"
              "A+1, 101.00, 2.500000E-001, 50.000\r\n"
              "A+2, 102.00, 1.250000E-001, 25.000\r\n"
              "A+3, 103.00, 6.250000E-002, 12.500\r\n"
              "Total fractional abundance: 0.93750\r\n");
}

TEST(DataSetFile, RegularDoublyChargedIonShowsSignedChargeAndHalvedMz) {
    DataSet ds = regularSet();
    // At charge -2 each m/z is (100 + i) / 2, e.g. A+1 gives 101 / 2 = 50.50, while the charge
    // line keeps the sign.
    ds.ionCharge = -2;
    EXPECT_EQ(renderDataSetFile(ds),
              "Data for a simple mass spectrum\r\n"
              "Ion Formula: C6H12O6\r\n"
              "Mass of A+0: 100.0000; Ion charge: -2\r\n\r\n"
              "Ion, m/z, FA, Rel Int\r\n"
              "A+0, 50.00, 5.000000E-001, 100.000\r\n"
              "A+1, 50.50, 2.500000E-001, 50.000\r\n"
              "A+2, 51.00, 1.250000E-001, 25.000\r\n"
              "A+3, 51.50, 6.250000E-002, 12.500\r\n"
              "Total fractional abundance: 0.93750\r\n");
}

TEST(DataSetFile, ListingRuleEdges) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> slots;
        double threshold;
        int lines;
        const char* total;
        const char* lastLine;
    };
    // Together the cases give the listing rule. While the running total is below the threshold,
    // every slot is listed whatever its FA. Once the total reaches the threshold, listing stops at
    // the first FA under 0.000002. If the threshold is never reached, listing runs to the last of
    // the 640 slots.
    const Case cases[] = {
        {"a next FA of exactly 0.000002 does not stop",
         {{0, 0.5}, {1, 0.5}, {2, 0.000002}},
         0.9,
         3,
         "Total fractional abundance: 1.00000\r\n",
         "A+2, 102.00, 2.000000E-006, 0.000\r\n"},
        {"a next FA just below 0.000002 stops",
         {{0, 0.5}, {1, 0.5}, {2, 0.0000019}},
         0.9,
         2,
         "Total fractional abundance: 1.00000\r\n",
         "A+1, 101.00, 5.000000E-001, 100.000\r\n"},
        {"a small next FA does not stop before the threshold",
         {{0, 0.5}, {1, 0.000001}, {2, 0.25}},
         0.7,
         3,
         "Total fractional abundance: 0.75000\r\n",
         "A+2, 102.00, 2.500000E-001, 50.000\r\n"},
        {"a threshold never reached lists all 640 slots",
         {{0, 0.5}, {639, 0.25}},
         0.9,
         640,
         "Total fractional abundance: 0.75000\r\n",
         "A+639, 739.00, 2.500000E-001, 50.000\r\n"},
        {"an all-zero table lists all slots with relative intensity 0.000",
         {},
         0.9,
         640,
         "Total fractional abundance: 0.00000\r\n",
         "A+639, 739.00, 0.000000E+000, 0.000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds = regularSet();
        // Zeroes all slots first, so only the case's own slots hold an FA.
        std::fill(std::begin(test::resultOf(ds).peakFA), std::end(test::resultOf(ds).peakFA), Extended(0));
        for (auto [slot, fa] : c.slots) test::resultOf(ds).peakFA[slot] = fa;
        ds.reportedFA = c.threshold;
        const std::string text = renderDataSetFile(ds);
        EXPECT_EQ(peakLines(text), c.lines);
        // The last peak line followed by the total line must end the text.
        const std::string tail = std::string(c.lastLine) + c.total;
        // Guards the substr below against a text shorter than the expected tail.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

// Both tandem tables hold 0.5, 0.000001, 0.25: a threshold of 0.4 ends a table after one line,
// 0.7 after three, which shows which threshold each table uses.
DataSet tandemSet(ScanType scanType) {
    DataSet ds;
    ds.scanType = scanType;
    ds.ionFormula = "C2H5O";
    ds.product1Formula = "CH3";
    ds.ionMassA0 = 45.0;
    ds.product1MassA0 = 15.0;
    // With threshold 0.4 the first FA already reaches it, and the next FA, 0.000001, is under
    // 0.000002, so one line prints. With 0.7 the total is still 0.500001 until 0.25 lifts it to
    // 0.750001, and the zero slot after that stops the table at three lines.
    ds.reportedFA = 0.4;
    ds.reportedFA2 = 0.7;
    // The same three values sit at slot 0 and slot 320, the starts of the two 320-slot tables.
    for (int base : {0, 320}) {
        test::resultOf(ds).peakFA[base] = 0.5;
        test::resultOf(ds).peakFA[base + 1] = 0.000001;
        test::resultOf(ds).peakFA[base + 2] = 0.25;
    }
    return ds;
}

// The precursor table stops after one line, so it uses reportedFA; the product table stops after
// three, so it uses reportedFA2. Product m/z is mass + i over |charge|, e.g. 15 + 1 = 16.00 at
// charge -1.
TEST(DataSetFile, PrecursorLayout) {
    DataSet ds = tandemSet(ScanType::Precursor);
    ds.ionCharge = 1;
    ds.product1Charge = -1;
    EXPECT_EQ(renderDataSetFile(ds),
              "Data for precursor ion MS/MS spectra\r\n"
              "Precursor Ion Formula: C2H5O; Product Ion Formula: CH3\r\n"
              "A+0 Precursor Ion Mass: 45.0000; A+0 Product Ion Mass: 15.0000\r\n"
              "Precursor Ion Charge: 1; Product Ion Charge: -1\r\n\r\n"
              "Isotope cluster peaks within a spectrum of a single product ion.\r\n"
              "The m/z values are those specifically in the spectrum of the A+0 product ion.\r\n"
              "P Ion, m/z, FA, Rel Int\r\n"
              "A+0, 45.00, 5.000000E-001, 100.000\r\n"
              "Total fractional abundance: 0.50000\r\n"
              "\r\nRelative intensities among spectra of different [A+i] product ions.\r\n"
              "The m/z values are those of the product ion selected for the spectrum.\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 15.00, 5.000000E-001, 100.000\r\n"
              "A+1, 16.00, 1.000000E-006, 0.000\r\n"
              "A+2, 17.00, 2.500000E-001, 50.000\r\n"
              "Total fractional abundance: 0.75000\r\n");
}

// Here the thresholds swap: the P Ion table lists three lines and the N Frg table one. With a
// single charge of -2, the P Ion m/z is 45 / 2 = 22.50. The neutral fragment mass 45 - 15 = 30
// gives an 'm/z' of 30 / 2 = 15.00.
TEST(DataSetFile, NeutralLossLayout) {
    DataSet ds = tandemSet(ScanType::NeutralLoss);
    ds.ionCharge = -2;
    EXPECT_EQ(renderDataSetFile(ds),
              "Data for neutral loss MS/MS spectra\r\n"
              "Precursor Ion Formula: C2H5O; Product Ion Formula: CH3\r\n"
              "A+0 Precursor Ion Mass: 45.0000; 'A+0' Neutral Fragment Mass: 30.0000\r\n"
              "Precursor and Product Ion Charge: -2\r\n\r\n"
              "Isotope cluster peaks within a spectrum of a single neutral loss.\r\n"
              "The m/z values are those specifically in the spectrum of the lightest neutral loss.\r\n"
              "P Ion, m/z, FA, Rel Int\r\n"
              "A+0, 22.50, 5.000000E-001, 100.000\r\n"
              "A+1, 23.00, 1.000000E-006, 0.000\r\n"
              "A+2, 23.50, 2.500000E-001, 50.000\r\n"
              "Total fractional abundance: 0.75000\r\n"
              "\r\nRelative intensities among spectra of different [A+i] neutral fragments.\r\n"
              "The 'm/z' values are those of the neutral loss selected for the spectrum.\r\n"
              "N Frg, 'm/z', FA, Rel Int\r\n"
              "A+0, 15.00, 5.000000E-001, 100.000\r\n"
              "Total fractional abundance: 0.50000\r\n");
}

TEST(DataSetFile, TandemTablesStopAt320LinesEach) {
    for (ScanType scanType : {ScanType::Precursor, ScanType::NeutralLoss}) {
        SCOPED_TRACE(static_cast<int>(scanType));
        DataSet ds = tandemSet(scanType);
        ds.ionCharge = 1;
        ds.product1Charge = 1;
        std::fill(std::begin(test::resultOf(ds).peakFA), std::end(test::resultOf(ds).peakFA), Extended(0));
        test::resultOf(ds).peakFA[319] = 0.25;  // the first table's last slot, never the second table's
        const std::string text = renderDataSetFile(ds);
        // The threshold is never reached, so both tables list all 320 slots, 640 lines in all.
        EXPECT_EQ(peakLines(text), 640);
        // A+319 ends each table and no A+320 appears, so each table numbers its own lines from
        // A+0.
        EXPECT_EQ(countOf(text, "\r\nA+319, "), 2);
        EXPECT_EQ(countOf(text, "A+320, "), 0);
        // Only one table reads slot 319, so one total is 0.25 and the other is 0.
        EXPECT_EQ(countOf(text, "Total fractional abundance: 0.25000\r\n"), 1);
        EXPECT_EQ(countOf(text, "Total fractional abundance: 0.00000\r\n"), 1);
        // 639 of the 640 lines have zero FA and a relative intensity of 0.000, including every
        // line of the all-zero table.
        EXPECT_EQ(countOf(text, ", 0.000000E+000, 0.000\r\n"), 639);
    }
}

DataSet productSet() {
    DataSet ds;
    ds.scanType = ScanType::Product;
    ds.ionFormula = "C10H20";
    ds.product1Formula = "C5H10";
    ds.ionMassA0 = 200.0;
    ds.ionCharge = 1;
    ds.product1MassA0 = 100.0;
    ds.product1Charge = 1;
    // Gives four spectra, one for each precursor peak 0..3.
    ds.maxPrecursorPeak = 3;
    ds.reportedFA = 2.0;
    // Spectrum k occupies slots k(k+1)/2 .. k(k+1)/2 + k; spectrum 2 (slots 3..5) is all zero.
    const double fa[] = {0.5, 0.125, 0.0625, 0, 0, 0, 0.03125, 0.0625, 0.015625, 0.0078125, 0.5};
    // Slot 10 starts spectrum 4, which lies past maxPrecursorPeak 3 and is never printed.
    std::copy(std::begin(fa), std::end(fa), test::resultOf(ds).peakFA);
    return ds;
}

TEST(DataSetFile, ProductLayoutWithFourSpectra) {
    // Each spectrum's Rel Int is taken against its own largest FA, e.g. spectrum 3 gives 0.03125 /
    // 0.0625 = 50.000. Every slot of a spectrum is listed even when zero, and the heading m/z is
    // 200 + k. The grand total 0.5 + 0.1875 + 0 + 0.1171875 = 0.8046875 prints as 0.804688.
    EXPECT_EQ(renderDataSetFile(productSet()),
              "Data for product ion mass spectra\r\n"
              "Precursor Ion Formula: C10H20; Mass of [A+0]: 200.0000; Charge: 1\r\n"
              "Product Ion Formula: C5H10; Mass of [A+0]: 100.0000; Charge: 1\r\n"
              "\r\nFor the Product Ion(s) of m/z 200.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 100.00, 5.000000E-001, 100.000\r\n"
              "Sum of the fractional abundances in this spectrum is 5.000000E-001.\r\n"
              "\r\nFor the Product Ion(s) of m/z 201.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 100.00, 1.250000E-001, 100.000\r\n"
              "A+1, 101.00, 6.250000E-002, 50.000\r\n"
              "Sum of the fractional abundances in this spectrum is 1.875000E-001.\r\n"
              "\r\nFor the Product Ion(s) of m/z 202.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 100.00, 0.000000E+000, 0.000\r\n"
              "A+1, 101.00, 0.000000E+000, 0.000\r\n"
              "A+2, 102.00, 0.000000E+000, 0.000\r\n"
              "Sum of the fractional abundances in this spectrum is 0.000000E+000.\r\n"
              "\r\nFor the Product Ion(s) of m/z 203.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 100.00, 3.125000E-002, 50.000\r\n"
              "A+1, 101.00, 6.250000E-002, 100.000\r\n"
              "A+2, 102.00, 1.562500E-002, 25.000\r\n"
              "A+3, 103.00, 7.812500E-003, 12.500\r\n"
              "Sum of the fractional abundances in this spectrum is 1.171875E-001.\r\n"
              "The total fractional abundance for this calculation is 0.804688\r\n");
}

TEST(DataSetFile, ProductStopsOnceTheGrandTotalExceedsTheThreshold) {
    struct Case {
        double threshold;
        int spectra;
        const char* total;
    };
    // Running grand totals after each spectrum: 0.5, 0.6875, 0.6875, 0.8046875.
    const Case cases[] = {
        {0.4, 1, "0.500000"}, {0.5, 2, "0.687500"},                           // a total equal to the threshold goes on
        {0.6, 2, "0.687500"}, {0.6875, 4, "0.804688"}, {2.0, 4, "0.804688"},  // maxPrecursorPeak 3 ends it
    };
    // Listing stops only when the running grand total exceeds the threshold. A threshold of 0.4
    // stops after 0.5, while 0.5 and 0.6 stop after 0.6875. A threshold of 0.6875 is never
    // exceeded before spectrum 3, the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        DataSet ds = productSet();
        ds.reportedFA = c.threshold;
        const std::string text = renderDataSetFile(ds);
        // Counts the spectrum headings and checks for exactly one grand-total line with the
        // expected value.
        EXPECT_EQ(countOf(text, "For the Product Ion(s)"), c.spectra);
        EXPECT_EQ(countOf(text,
                          std::string("The total fractional abundance for this calculation is ") + c.total + "\r\n"),
                  1);
    }
}

DataSet msnSet() {
    DataSet ds;
    // Sets formulas, masses and charges for the precursor and three product generations, with
    // product2 at charge -1. msSteps and the peak indices are set per test.
    ds.scanType = ScanType::MSn;
    ds.ionFormula = "C20H40";
    ds.product1Formula = "C15H30";
    ds.product2Formula = "C10H20";
    ds.product3Formula = "C5H10";
    ds.ionMassA0 = 300.0;
    ds.product1MassA0 = 200.0;
    ds.product2MassA0 = 100.0;
    ds.product3MassA0 = 50.0;
    ds.ionCharge = 1;
    ds.product1Charge = 1;
    ds.product2Charge = -1;
    ds.product3Charge = 1;
    return ds;
}

TEST(DataSetFile, MSnTwoStepsHasOneTable) {
    DataSet ds = msnSet();
    ds.msSteps = 2;
    // Charge 2 halves the precursor m/z, so [P+2] gives (300 + 2) / 2 = 151.00 in the table
    // heading.
    ds.ionCharge = 2;
    ds.product1MassA0 = 150.0;
    ds.precursorPeakIndex = 2;
    // Selecting [P+2] gives three product rows, A+0..A+2, taken from slots 0..2.
    ds.product1PeakIndex = 1;
    const double fa[] = {0.25, 0.5, 0.125, 0.0625};  // slot 3 belongs to no table of two steps
    std::copy(std::begin(fa), std::end(fa), test::resultOf(ds).peakFA);
    // Rel Int is taken against the table's largest FA, 0.5. The total 0.875 prints in a different
    // format from the regular file's total.
    EXPECT_EQ(renderDataSetFile(ds),
              "Data for MSn product ion mass spectra\r\n"
              "\r\nData for the precursor ion:\r\n"
              "Formula: C20H40; [A+0] Mass: 300.0000; Charge: 2\r\n"
              "Data for the first generation product ion:\r\n"
              "Formula: C15H30; [A+0] Mass: 150.0000; Charge: 1\r\n"
              "\r\nFirst generation product ion(s) of [P+2]; m/z 151.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 150.00, 2.500000E-001, 50.000\r\n"
              "A+1, 151.00, 5.000000E-001, 100.000\r\n"
              "A+2, 152.00, 1.250000E-001, 25.000\r\n"
              "Total fractional abundance in this spectrum: 8.75000E-001\r\n");
}

TEST(DataSetFile, MSnFourStepsHasThreeTables) {
    DataSet ds = msnSet();
    // Four steps give three tables, each with one row more than the index that selected it: [P+1]
    // gives two rows, [1G+2] three and [2G+1] two. Slot 7 is never printed.
    ds.msSteps = 4;
    ds.precursorPeakIndex = 1;
    ds.product1PeakIndex = 2;
    ds.product2PeakIndex = 1;
    // Blocks: slots 0..1, 2..4 (all zero), 5..6.
    const double fa[] = {0.5, 0.25, 0, 0, 0, 0.125, 0.375, 0.0625};
    std::copy(std::begin(fa), std::end(fa), test::resultOf(ds).peakFA);
    // Each heading m/z is the parent's mass plus its index over |charge|: 300 + 1 = 301.00, 200 +
    // 2 = 202.00 and (100 + 1) / |-1| = 101.00. In the third table Rel Int is 0.125 / 0.375 =
    // 33.333.
    EXPECT_EQ(renderDataSetFile(ds),
              "Data for MSn product ion mass spectra\r\n"
              "\r\nData for the precursor ion:\r\n"
              "Formula: C20H40; [A+0] Mass: 300.0000; Charge: 1\r\n"
              "Data for the first generation product ion:\r\n"
              "Formula: C15H30; [A+0] Mass: 200.0000; Charge: 1\r\n"
              "Data for the second generation product ion:\r\n"
              "Formula: C10H20; [A+0] Mass: 100.0000; Charge: -1\r\n"
              "Data for the third generation product ion:\r\n"
              "Formula: C5H10; [A+0] Mass: 50.0000; Charge: 1\r\n"
              "\r\nFirst generation product ion(s) of [P+1]; m/z 301.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 200.00, 5.000000E-001, 100.000\r\n"
              "A+1, 201.00, 2.500000E-001, 50.000\r\n"
              "Total fractional abundance in this spectrum: 7.50000E-001\r\n"
              "\r\nSecond generation product ion(s) of [1G+2]; m/z 202.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 100.00, 0.000000E+000, 0.000\r\n"
              "A+1, 101.00, 0.000000E+000, 0.000\r\n"
              "A+2, 102.00, 0.000000E+000, 0.000\r\n"
              "Total fractional abundance in this spectrum: 0.00000E+000\r\n"
              "\r\nThird generation product ion(s) of [2G+1]; m/z 101.00\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 50.00, 1.250000E-001, 33.333\r\n"
              "A+1, 51.00, 3.750000E-001, 100.000\r\n"
              "Total fractional abundance in this spectrum: 5.00000E-001\r\n");
}

// Listed peaks [A+2]..[A+4] with a row stride of 3; [A+3] has no components.
struct ComponentTables {
    // Holds rows of three component slots per listed peak, with row r for peak firstListedPeak +
    // r: slot 0 belongs to [A+2], and slots 6 and 7 to [A+4].
    char formulas[9][kComponentFormulaChars] = {"(12C)6(1H)12(16O)6", "", "", "", "", "", "A", "B", ""};
    double masses[9] = {102.25, 0, 0, 0, 0, 0, 104.5, 104.75, 0};
    double fas[9] = {0.125, 0, 0, 0, 0, 0, 0.0625, 0.03125, 0};
    // Per-peak total and largest FA. Rel Int is FA / maximum, so B gives 0.03125 / 0.0625 =
    // 50.000.
    double totals[3] = {0.125, 0, 0.09375};
    double maxima[3] = {0.125, 0, 0.0625};
    // Per-peak component counts; the 0 for [A+3] means that peak prints no block.
    int32_t counts[3] = {1, 0, 2};

    void attach(DataSet& ds) const {
        ds.listComponentsOption = true;
        // Passes nine component slots and three peaks.
        test::setComponents(ds, 9, 3, formulas, masses, fas, totals, maxima, counts);
        ds.firstListedPeak = 2;
        ds.lastListedPeak = 4;
        ds.maxIonsPerPeak = 3;
    }
};

TEST(DataSetFile, ComponentSectionSkipsEmptyPeaksAndUsesAbsoluteIndices) {
    const ComponentTables tables;
    DataSet ds = regularSet();
    tables.attach(ds);
    // The component section is appended after the unchanged regular text. Headings carry the
    // absolute indices [A+2] and [A+4], and masses print with four decimals.
    EXPECT_EQ(renderDataSetFile(ds), renderDataSetFile(regularSet()) +
                                         "\r\nIndividual peak components:\r\n"
                                         "\r\nIon Formula, Mass, FA, Rel. Int."
                                         "\r\n[A+2] Peak\r\n"
                                         "(12C)6(1H)12(16O)6, 102.2500, 1.25000E-001, 100.000\r\n"
                                         "Total FA for the components in the peak listed above: 1.25000E-001\r\n"
                                         "\r\n[A+4] Peak\r\n"
                                         "A, 104.5000, 6.25000E-002, 100.000\r\n"
                                         "B, 104.7500, 3.12500E-002, 50.000\r\n"
                                         "Total FA for the components in the peak listed above: 9.37500E-002\r\n");
}

// The result holds 166 listed rows: a range past them, as a damaged data set may give, lists the
// rows there are and reads nothing beyond.
TEST(DataSetFile, ComponentRangeBeyondTheResultsRowsListsTheRowsHeld) {
    const ComponentTables tables;
    DataSet ds = regularSet();
    tables.attach(ds);
    const std::string held = renderDataSetFile(ds);
    // A last index at the int32 maximum still gives the same text.
    ds.lastListedPeak = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(renderDataSetFile(ds), held);
    // With the first index also at the int32 minimum, exactly the two non-empty peak blocks still
    // appear.
    ds.firstListedPeak = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(countOf(renderDataSetFile(ds), " Peak\r\n"), 2);
}

TEST(DataSetFile, ComponentSectionHeadingByScanType) {
    // Zero counts for all three peaks, so at most the section heading can appear.
    const int32_t noComponents[3] = {0, 0, 0};
    const ComponentTables tables;
    struct Case {
        DataSet ds;
        const char* ending;
    };
    Case cases[] = {
        {tandemSet(ScanType::NeutralLoss),
         "\r\nIndividual components for peaks within a spectrum:\r\n\r\nIon Formula, Mass, FA, Rel. Int."},
        {msnSet(),
         "\r\nIndividual peak components for product ions of the [P+1] precursor ion:\r\n"
         "\r\nIon Formula, Mass, FA, Rel. Int."},
        // Precursor and Product scans never list components.
        {tandemSet(ScanType::Precursor), "Total fractional abundance: 0.75000\r\n"},
        {productSet(), "The total fractional abundance for this calculation is 0.804688\r\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ds.scanType));
        // Shared setup for every case: unit charges and a two-step MSn run with precursor [P+1],
        // which the MSn heading names.
        c.ds.ionCharge = c.ds.product1Charge = 1;
        c.ds.msSteps = 2;
        c.ds.precursorPeakIndex = 1;
        // attach sets the listing flag and range; the call after it leaves zero components, so
        // each expected text ends at its heading.
        tables.attach(c.ds);
        test::setComponents(c.ds, 0, 3, nullptr, nullptr, nullptr, nullptr, nullptr, noComponents);
        const std::string text = renderDataSetFile(c.ds);
        const std::string ending = c.ending;
        ASSERT_GE(text.size(), ending.size());
        // Neutral loss and MSn end with their heading, while Precursor and Product end with their
        // own total lines and no heading.
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    }
}

TEST(DataSetFile, FormulasLongerThanTheOldLineBuffersAreWrittenInFull) {
    // A 507-character formula, checked whole both in the data set file and in the MSn
    // spectrum-mode save file.
    const std::string formula = "C6H12O6" + std::string(500, 'H');
    DataSet ds = regularSet();
    ds.ionFormula = formula;
    EXPECT_EQ(countOf(renderDataSetFile(ds), "\r\nIon Formula: " + formula + "\r\n"), 1);
    ds.scanType = ScanType::MSn;
    ds.spectrumMode = true;
    // In spectrum mode the save file carries the spectrum heading, which holds the formula in its
    // "Formula: ...; [A+0] Mass" line.
    EXPECT_EQ(countOf(renderSaveFile(ds), "\r\nFormula: " + formula + "; [A+0] Mass: 100.0000; Charge: 1\r\n"), 1);
}

// Two segments of a profile: points 0..2 from m/z 180 and points 3..4 from m/z 181.5.
struct Profile {
    // Segment start indices and start m/z values, with -1 marking the unused slots after the two
    // segments.
    int32_t starts[kPlotSegmentSlots];
    double startMz[kPlotSegmentSlots];
    // The largest value, 4, is plotMaxIntensity. Rel Int is 100 × I / 4, so 1 gives 25.000 and 0.5
    // gives 12.500.
    double intensities[5] = {1, 2, 4, 0.5, 4};

    Profile() {
        std::fill(std::begin(starts), std::end(starts), -1);
        std::fill(std::begin(startMz), std::end(startMz), -1.0);
        starts[0] = 0;
        startMz[0] = 180.0;
        starts[1] = 3;
        startMz[1] = 181.5;
    }
    // Passes pointers into this struct, so the Profile must outlive the data set's use of them.
    void attach(DataSet& ds) const {
        ds.spectrumMode = true;
        ds.plotSegmentStarts = starts;
        ds.plotSegmentStartMz = startMz;
        ds.plotIntensities = intensities;
        ds.plotPointCount = 5;
        ds.plotMaxIntensity = 4;
        // Each point's m/z is its segment's start m/z plus its offset within the segment times the
        // step: point 4 is 181.5 + 1 × 0.25 = 181.75.
        ds.plotStep = 0.25;
        ds.plotResolution = 1000.0;
    }
};

// A resolution line with two decimals, then one line per point across both segments, with no gap
// line where a segment ends.
const char kProfileLines[] =
    "Resolution (halfwidth definition): 1000.00\r\n"
    "\r\nm/z, Rel. Int.\r\n"
    "180.0000,  25.000\r\n"
    "180.2500,  50.000\r\n"
    "180.5000,  100.000\r\n"
    "181.5000,  12.500\r\n"
    "181.7500,  100.000\r\n";

TEST(SpectrumFile, HeadingByScanTypeThenSegmentedPoints) {
    const Profile profile;
    struct Case {
        DataSet ds;
        const char* heading;
    };
    DataSet regular = regularSet();
    regular.ionMassA0 = 180.0634;
    DataSet msn = msnSet();
    msn.precursorPeakIndex = 2;
    Case cases[] = {
        {regular,
         "Isotope Cluster Mass Spectrum\r\n"
         "Ion Formula: C6H12O6; [A+0] Mass: 180.0634; Charge: 1\r\n"},
        {tandemSet(ScanType::NeutralLoss),
         "Isotope Cluster Neutral Loss Tandem Mass Spectrum\r\n"
         "Precursor ion data:\r\n"
         "Formula: C2H5O; [A+0] Mass: 45.0000; Charge: -2\r\n"
         "Product ion data:\r\n"
         "Formula: CH3; [A+0] Mass: 15.0000; Charge: -2\r\n"
         "Mass of the '[A+0]' neutral fragment: 30.0000\r\n"
         "The m/z values are for the product ion, not the precursor ion.\r\n"},
        {msn,
         "Isotope Cluster Product Ion Tandem Mass Spectrum\r\n"
         "Precursor ion data:\r\n"
         "Formula: C20H40; [A+0] Mass: 300.0000; Charge: 1\r\n"
         "Product ion data:\r\n"
         "Formula: C15H30; [A+0] Mass: 200.0000; Charge: 1\r\n"
         "[A+2] precursor ion selected for CID.\r\n"},
    };
    // The neutral loss case uses charge -2 for both ions, which its heading prints.
    cases[1].ds.ionCharge = cases[1].ds.product1Charge = -2;
    for (Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ds.scanType));
        profile.attach(c.ds);
        // Each scan type gets its own heading, followed by the same point lines.
        EXPECT_EQ(renderSpectrumFile(c.ds), std::string(c.heading) + kProfileLines);
        // In spectrum mode the save file is the spectrum file.
        EXPECT_EQ(renderSaveFile(c.ds), renderSpectrumFile(c.ds));
    }
}

// --- Writing ---

class TextFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's name.
        char pattern[] = "/tmp/mv_docfile_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removes the folder and whatever a test left in it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static std::string contents(const std::string& path) {
        // Binary mode keeps the CRLF pairs as written, for byte comparison.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
};

TEST_F(TextFileWrite, WritesTheBytesAsTheyStandAndTruncates) {
    const std::string path = dir_ + "/MVSet1.txt";
    // writeTextFile returns no message on success. A 5000-byte file is written first, so the
    // later, shorter write must truncate it.
    ASSERT_FALSE(writeTextFile(path, std::string(5000, 'x')));
    const std::string bytes = "line one\r\nline two\r\n";
    EXPECT_FALSE(writeTextFile(path, bytes));
    // Exactly the 20 new bytes remain and nothing of the earlier 5000.
    EXPECT_EQ(contents(path), bytes);
}

TEST_F(TextFileWrite, FailuresNameTheFile) {
    struct Case {
        std::string path;
        std::string message;
    };
    // A folder given as the path, a missing parent folder and a full device each give a message
    // naming the path.
    std::vector<Case> cases = {
        {dir_, "Access to " + dir_ + " was denied."},
        {dir_ + "/missing/MVSet1.txt", "Could not write " + dir_ + "/missing/MVSet1.txt: No such file or directory."},
    };
    // /dev/full is tried only where it can be opened.
    if (std::ifstream("/dev/full")) cases.push_back({"/dev/full", "Disk full while accessing /dev/full."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto failure = writeTextFile(c.path, "Data for a simple mass spectrum\r\n");
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, c.message);
    }
}

TEST_F(TextFileWrite, ReplacesAFileWholeKeepingItsPermissionsAndLinks) {
    const std::string target = dir_ + "/MVSet1.txt";
    ASSERT_FALSE(writeTextFile(target, "old\r\n"));
    ::chmod(target.c_str(), 0640);
    const std::string link = dir_ + "/latest.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // Writing through the link must change the target.
    EXPECT_FALSE(writeTextFile(link, "new\r\n"));
    EXPECT_EQ(contents(target), "new\r\n");
    struct stat st = {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // The link itself is still a symbolic link.
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The target's permission bits are still 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2);
}

// File Save and every export write through writeTextFile: a write that the file size limit stops
// part way (in a child, so the limit binds nobody else) leaves the old file byte for byte.
TEST_F(TextFileWrite, AWriteThatFailsPartWayLeavesTheOldFile) {
    const std::string path = dir_ + "/MVSet1.txt";
    const std::string old(3000, 'o');
    ASSERT_FALSE(writeTextFile(path, old));
    // Forks so the file size limit applies only in the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Sets a 1000-byte limit, so the new 5000 bytes cannot all be written.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto failure = writeTextFile(path, std::string(5000, 'n'));
        // _exit ends the child without running the parent's exit handlers. The status is 0 only if
        // a failure came back naming the path.
        _exit(failure && failure->find(path) != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not reported with the name";
    // The 3000 old bytes are intact, and the folder holds only that file, with no temporary file
    // left over.
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(TextFileWrite, TheFolderIsCheckedBeforeAnythingIsWritten) {
    // A writable folder gives an empty result, and nothing is created.
    EXPECT_FALSE(checkWritable(dir_ + "/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/new.txt"));
    EXPECT_EQ(checkWritable(dir_ + "/missing/new.txt").value_or(""),
              "Could not write " + dir_ + "/missing/new.txt: No such file or directory.");
    // Giving the folder itself as the path produces the access message.
    EXPECT_EQ(checkWritable(dir_).value_or(""), "Access to " + dir_ + " was denied.");
    // None of the three checks created anything.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace mv
