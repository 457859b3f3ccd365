/*
 * Renders a data set as the CR LF text a save writes. renderSaveFile picks the spectrum file or
 * the data-set file by spectrumMode. The data-set file goes to one writer per scanType, each
 * reading the peak FA slots in the layout its scan stored them; when listComponentsOption is set,
 * the component section follows. The peak writers share peakLine, so every row has the same
 * columns. The spectrum file walks the plotted points, taking each m/z from the segment starts and
 * the step.
 */
#include "document/data_set_file.h"

#include "base/scan_type.h"
#include "base/textfmt.h"
#include "document/peak_numbers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mv {

namespace {

// Every peak row of the data-set file is written here; maxFA is passed in so that all rows of one
// table measure their relative intensity against the same reference.
void peakLine(std::string& out, int index, double mz, double fa, double maxFA) {
    out += formatC("A+%d, %.2f, %.6E, %.3f\r\n", index, mz, fa, relativeIntensity(fa, maxFA));
}

// One peak table of a Regular, Precursor or Neutral Loss file with its total line.
void listedTable(std::string& out, PeakFAs fa, int count, double massA0, int32_t charge, double threshold) {
    // The reference is found over all count slots, not only the listed rows.
    const double maxFA = largestFA(fa, count);
    double sum = 0.0;
    // Only the leading rows that listedPeakCount allows for the threshold are written, and the
    // total line adds up just those rows.
    const int listed = listedPeakCount(fa, count, threshold);
    for (int i = 0; i < listed; ++i) {
        peakLine(out, i, peakMz(i, massA0, charge), fa[i], maxFA);
        sum += fa[i];
    }
    out += formatC("Total fractional abundance: %.5f\r\n", sum);
}

void formulaLine(std::string& out, const std::string& formula, double massA0, int32_t charge) {
    // Assembled piece by piece, so a formula of any length is written in full.
    out += "Formula: ";
    out += formula;
    out += "; [A+0] Mass: ";
    out += formatC("%.4f", massA0);
    out += "; Charge: ";
    out += formatC("%d\r\n", charge);
}

void regularFile(std::string& out, const DataSet& ds) {
    out += "Data for a simple mass spectrum\r\n";
    out += "Ion Formula: " + ds.ionFormula + "\r\n";
    out += formatC("Mass of A+0: %.4f; Ion charge: %d\r\n\r\n", ds.ionMassA0, ds.ionCharge);
    out += "Ion, m/z, FA, Rel Int\r\n";
    // A Regular scan's single table spans all 640 slots.
    listedTable(out, ds.peakFA(), kPeakSlots, ds.ionMassA0, ds.ionCharge, ds.reportedFA);
}

// What tells a Precursor file from a Neutral Loss file: both hold the same two peak tables.
struct TwoTableFile {
    const char* title;
    std::string massLine;
    std::string chargeLine;
    const char* firstTable;  // its two caption lines and the column header
    // Precursor files give reportedFA to the first table and reportedFA2 to the second; Neutral
    // Loss files swap them.
    double firstThreshold;
    const char* secondTable;
    // The second table's m/z come from these: the product ion's mass and charge in a Precursor
    // file, and the neutral fragment's mass with the ion charge in a Neutral Loss file.
    double secondMassA0;
    int32_t secondCharge;
    double secondThreshold;
};

void twoTableFile(std::string& out, const DataSet& ds, const TwoTableFile& f) {
    out += f.title;
    out += "Precursor Ion Formula: " + ds.ionFormula + "; Product Ion Formula: " + ds.product1Formula + "\r\n";
    out += f.massLine;
    out += f.chargeLine;
    out += f.firstTable;
    // The first table reads slots 0 to 319 with the precursor ion's mass and charge; the second
    // reads the next 320 slots.
    listedTable(out, ds.peakFA(), kTandemTableSlots, ds.ionMassA0, ds.ionCharge, f.firstThreshold);
    out += f.secondTable;
    listedTable(out, ds.peakFA() + kTandemTableSlots, kTandemTableSlots, f.secondMassA0, f.secondCharge,
                f.secondThreshold);
}

void precursorFile(std::string& out, const DataSet& ds) {
    twoTableFile(out, ds,
                 {"Data for precursor ion MS/MS spectra\r\n",
                  formatC("A+0 Precursor Ion Mass: %.4f; A+0 Product Ion Mass: %.4f\r\n", ds.ionMassA0,
                          ds.product1MassA0),
                  formatC("Precursor Ion Charge: %d; Product Ion Charge: %d\r\n\r\n", ds.ionCharge, ds.product1Charge),
                  "Isotope cluster peaks within a spectrum of a single product ion.\r\n"
                  "The m/z values are those specifically in the spectrum of the A+0 product ion.\r\n"
                  "P Ion, m/z, FA, Rel Int\r\n",
                  ds.reportedFA,
                  "\r\nRelative intensities among spectra of different [A+i] product ions.\r\n"
                  "The m/z values are those of the product ion selected for the spectrum.\r\n"
                  "F Ion, m/z, FA, Rel Int\r\n",
                  ds.product1MassA0, ds.product1Charge, ds.reportedFA2});
}

void neutralLossFile(std::string& out, const DataSet& ds) {
    // A precursor [A+0] of 500.0 and a product [A+0] of 450.0 give a fragment of 50.0, which is
    // used in the heading and for the second table's m/z.
    const double fragmentMass = ds.ionMassA0 - ds.product1MassA0;
    twoTableFile(out, ds,
                 {"Data for neutral loss MS/MS spectra\r\n",
                  formatC("A+0 Precursor Ion Mass: %.4f; 'A+0' Neutral Fragment Mass: %.4f\r\n", ds.ionMassA0,
                          fragmentMass),
                  formatC("Precursor and Product Ion Charge: %d\r\n\r\n", ds.ionCharge),
                  "Isotope cluster peaks within a spectrum of a single neutral loss.\r\n"
                  "The m/z values are those specifically in the spectrum of the lightest neutral loss.\r\n"
                  "P Ion, m/z, FA, Rel Int\r\n",
                  ds.reportedFA2,
                  "\r\nRelative intensities among spectra of different [A+i] neutral fragments.\r\n"
                  "The 'm/z' values are those of the neutral loss selected for the spectrum.\r\n"
                  "N Frg, 'm/z', FA, Rel Int\r\n",
                  fragmentMass, ds.ionCharge, ds.reportedFA});
}

void productFile(std::string& out, const DataSet& ds) {
    out += "Data for product ion mass spectra\r\n";
    out += "Precursor Ion Formula: " + ds.ionFormula +
           formatC("; Mass of [A+0]: %.4f; Charge: %d\r\n", ds.ionMassA0, ds.ionCharge);
    out += "Product Ion Formula: " + ds.product1Formula +
           formatC("; Mass of [A+0]: %.4f; Charge: %d\r\n", ds.product1MassA0, ds.product1Charge);
    double grandTotal = 0.0;
    for (int k = 0;; ++k) {
        // The spectrum of precursor peak k occupies k + 1 slots from the triangular number k(k+1)/2.
        const int first = k * (k + 1) / 2;
        // Stops before a spectrum would run past the slots: k = 34 fills slots 595 to 629, while k
        // = 35 would fill 630 to 665, so at most 35 spectra are written.
        if (first + k >= kPeakSlots) break;
        const PeakFAs fa = ds.peakFA() + first;
        double total = 0.0;
        for (int j = 0; j <= k; ++j) total += fa[j];
        // An all-zero spectrum takes 1.0 as its reference, so that no row is measured against
        // zero.
        const double maxFA = total == 0.0 ? 1.0 : largestFA(fa, k + 1);
        grandTotal += total;
        out += formatC("\r\nFor the Product Ion(s) of m/z %.2f\r\n", peakMz(k, ds.ionMassA0, ds.ionCharge));
        out += "F Ion, m/z, FA, Rel Int\r\n";
        for (int j = 0; j <= k; ++j) peakLine(out, j, peakMz(j, ds.product1MassA0, ds.product1Charge), fa[j], maxFA);
        out += formatC("Sum of the fractional abundances in this spectrum is %.6E.\r\n", total);
        // Here reportedFA is a goal for the running total. Spectrum 0 is always written, and the
        // spectrum that carries grandTotal past the goal, or spectrum maxPrecursorPeak, is still
        // written before the loop ends. With a goal of 0.9 and totals 0.5, 0.3 and 0.15, the loop
        // stops after the third spectrum. A NaN total also stops it, because the negated test is
        // then true.
        if (!(grandTotal <= ds.reportedFA && k < ds.maxPrecursorPeak)) break;
    }
    out += formatC("The total fractional abundance for this calculation is %.6f\r\n", grandTotal);
}

// One spectrum block of an MSn file: every line of the block is written.
void msnBlock(std::string& out, const DataSet& ds, int firstSlot, int lastIndex, double massA0, int32_t charge) {
    // A block never reaches past the slots; the parameter checks keep real data sets well inside.
    const int count = std::clamp(lastIndex + 1, 0, std::max(0, kPeakSlots - firstSlot));
    // Through the clamp, a firstSlot of 630 with a lastIndex of 15 gives 10 rows, which are the
    // slots left; a negative lastIndex gives none.
    const PeakFAs fa = ds.peakFA() + firstSlot;
    const double maxFA = largestFA(fa, count);
    double total = 0.0;
    out += "F Ion, m/z, FA, Rel Int\r\n";
    for (int j = 0; j < count; ++j) {
        peakLine(out, j, peakMz(j, massA0, charge), fa[j], maxFA);
        total += fa[j];
    }
    out += formatC("Total fractional abundance in this spectrum: %.5E\r\n", total);
}

void msnFile(std::string& out, const DataSet& ds) {
    const int p = ds.precursorPeakIndex;
    const int g1 = ds.product1PeakIndex;
    const int g2 = ds.product2PeakIndex;
    out += "Data for MSn product ion mass spectra\r\n";
    out += "\r\nData for the precursor ion:\r\n";
    formulaLine(out, ds.ionFormula, ds.ionMassA0, ds.ionCharge);
    out += "Data for the first generation product ion:\r\n";
    formulaLine(out, ds.product1Formula, ds.product1MassA0, ds.product1Charge);
    // A third MS step adds the second generation's formula line and block, and a fourth step adds
    // the third generation's.
    if (ds.msSteps > 2) {
        out += "Data for the second generation product ion:\r\n";
        formulaLine(out, ds.product2Formula, ds.product2MassA0, ds.product2Charge);
    }
    if (ds.msSteps > 3) {
        out += "Data for the third generation product ion:\r\n";
        formulaLine(out, ds.product3Formula, ds.product3MassA0, ds.product3Charge);
    }
    out += formatC("\r\nFirst generation product ion(s) of [P+%d]; m/z %.2f\r\n", p,
                   peakMz(p, ds.ionMassA0, ds.ionCharge));
    // The blocks lie back to back: the first has p + 1 slots from slot 0, the second has g1 + 1
    // slots from p + 1, and the third starts at p + g1 + 2. With p = 3 and g1 = 2, they start at
    // slots 0, 4 and 7.
    msnBlock(out, ds, 0, p, ds.product1MassA0, ds.product1Charge);
    if (ds.msSteps > 2) {
        out += formatC("\r\nSecond generation product ion(s) of [1G+%d]; m/z %.2f\r\n", g1,
                       peakMz(g1, ds.product1MassA0, ds.product1Charge));
        msnBlock(out, ds, p + 1, g1, ds.product2MassA0, ds.product2Charge);
    }
    if (ds.msSteps > 3) {
        out += formatC("\r\nThird generation product ion(s) of [2G+%d]; m/z %.2f\r\n", g2,
                       peakMz(g2, ds.product2MassA0, ds.product2Charge));
        msnBlock(out, ds, p + g1 + 2, g2, ds.product3MassA0, ds.product3Charge);
    }
}

void componentSection(std::string& out, const DataSet& ds) {
    switch (ds.scanType) {
    case ScanType::Regular: out += "\r\nIndividual peak components:\r\n"; break;
    case ScanType::NeutralLoss: out += "\r\nIndividual components for peaks within a spectrum:\r\n"; break;
    case ScanType::MSn:
        out += formatC("%s[P+%d] precursor ion:\r\n", "\r\nIndividual peak components for product ions of the ",
                       ds.precursorPeakIndex);
        break;
    default: return;  // these scans never list components
    }
    out += "\r\nIon Formula, Mass, FA, Rel. Int.";
    const CalcResult& r = ds.found();
    // Rows without components are skipped with no heading, so the [A+i] labels, which are the row
    // plus firstListedPeak, may jump.
    for (int p = 0; p < ds.listedComponentRows(); ++p) {
        const int count = ds.componentCount(p);
        if (count <= 0) continue;
        out += formatC("\r\n[A+%d] Peak\r\n", ds.firstListedPeak + p);
        for (int c = 0; c < count; ++c) {
            // componentCount keeps c below the stride and e below 2000 entries; p is widened
            // before the multiply.
            const int64_t e = static_cast<int64_t>(p) * ds.maxIonsPerPeak + c;
            const char* formula = r.compFormulas[e];
            // At most the entry's 128 characters are read, so a formula that fills its whole entry
            // still ends there.
            out.append(formula, strnlen(formula, kComponentFormulaChars));
            out += formatC(", %.4f", r.compMasses[e]);
            out += formatC(", %.5E", r.compFAs[e]);
            // The reference is the largest component FA stored for the row, not the peak's own FA.
            out += formatC(", %.3f\r\n", relativeIntensity(r.compFAs[e], r.peakCompMaxFA[p]));
        }
        // The stored total is written, not a sum of the lines above.
        out += formatC("Total FA for the components in the peak listed above: %.5E\r\n", r.peakCompTotalFA[p]);
    }
}

}  // namespace

std::string renderDataSetFile(const DataSet& ds) {
    std::string out;
    switch (ds.scanType) {
    case ScanType::Regular: regularFile(out, ds); break;
    case ScanType::Precursor: precursorFile(out, ds); break;
    case ScanType::NeutralLoss: neutralLossFile(out, ds); break;
    case ScanType::Product: productFile(out, ds); break;
    case ScanType::MSn: msnFile(out, ds); break;
    }
    // Appended for any scan when the option is set; componentSection itself writes nothing for
    // Precursor and Product.
    if (ds.listComponentsOption) componentSection(out, ds);
    return out;
}

std::string renderSpectrumFile(const DataSet& ds) {
    std::string out;
    switch (ds.scanType) {
    case ScanType::Regular:
        out += "Isotope Cluster Mass Spectrum\r\n";
        out += "Ion Formula: " + ds.ionFormula + "; [A+0] Mass: " + formatC("%.4f", ds.ionMassA0) +
               "; Charge: " + formatC("%d\r\n", ds.ionCharge);
        break;
    case ScanType::NeutralLoss:
        out += "Isotope Cluster Neutral Loss Tandem Mass Spectrum\r\n";
        out += "Precursor ion data:\r\n";
        formulaLine(out, ds.ionFormula, ds.ionMassA0, ds.ionCharge);
        out += "Product ion data:\r\n";
        formulaLine(out, ds.product1Formula, ds.product1MassA0, ds.product1Charge);
        out += "Mass of the '[A+0]' neutral fragment: " + formatC("%.4f\r\n", ds.ionMassA0 - ds.product1MassA0);
        out += "The m/z values are for the product ion, not the precursor ion.\r\n";
        break;
    // Every scan other than Regular and Neutral Loss, Precursor included, gets the product-ion
    // heading with the selected precursor peak.
    default:
        out += "Isotope Cluster Product Ion Tandem Mass Spectrum\r\n";
        out += "Precursor ion data:\r\n";
        formulaLine(out, ds.ionFormula, ds.ionMassA0, ds.ionCharge);
        out += "Product ion data:\r\n";
        formulaLine(out, ds.product1Formula, ds.product1MassA0, ds.product1Charge);
        out += formatC("[A+%d] precursor ion selected for CID.\r\n", ds.precursorPeakIndex);
        break;
    }
    out += "Resolution (halfwidth definition): " + formatC("%.2f\r\n", ds.plotResolution);
    out += "\r\nm/z, Rel. Int.\r\n";
    // Without a plot, the file holds only the headings and column names.
    if (!ds.plotIntensities || !ds.plotSegmentStarts || !ds.plotSegmentStartMz) return out;
    int segment = 0;
    double x = 0.0;
    for (int n = 0; n < ds.plotPointCount; ++n) {
        // Only the next segment is compared, so the starts must rise. At a segment start x jumps
        // to that segment's m/z; elsewhere it grows by plotStep. With starts 0 and 50, start m/z
        // 400.0 and 410.0, and a step of 0.01, point 49 is written at 400.49 and point 50 at
        // 410.0. The -1 of unused entries never matches a point.
        if (segment < kPlotSegmentSlots && n == ds.plotSegmentStarts[segment]) {
            x = ds.plotSegmentStartMz[segment];
            ++segment;
        }
        out += formatC("%.4f,  %.3f\r\n", x, relativeIntensity(ds.plotIntensities[n], ds.plotMaxIntensity));
        x += ds.plotStep;
    }
    return out;
}

std::string renderSaveFile(const DataSet& ds) {
    return ds.spectrumMode ? renderSpectrumFile(ds) : renderDataSetFile(ds);
}

}  // namespace mv
