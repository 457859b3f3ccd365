// marvolen-cli fine: the isotopic fine structure of an ion, of the product ion spectrum of one
// precursor peak, or of the last generation of an MSn chain, with its centroids or its profile at a
// resolving power, as TSV or JSON.

#include "base/form.h"
#include "base/textfmt.h"
#include "cli/calc_command.h"
#include "cli/cli.h"
#include "control/fine_calculation.h"
#include "display/fine_profile.h"
#include "tidy/tidy.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

namespace mv::cli {

namespace {

// Printed together with kFineHelpOutput on --help; neither is used for parsing, which is why the
// shapes built below carry empty synopsis and summary.
const char* const kFineHelp =
    "Usage: marvolen-cli fine FORMULA [--charge Z] [--threshold T | --coverage P] [--resolution R\n"
    "                         [--profile]] [--format tsv|json] [-o FILE]\n"
    "       marvolen-cli fine FORMULA --product FORMULA --precursor-peak K [...]\n"
    "       marvolen-cli fine FORMULA --steps N --precursor-peak I --product FORMULA\n"
    "                         [--product1-peak J --product2 FORMULA [--product2-peak K --product3 FORMULA]]\n"
    "                         [...]\n"
    "\n"
    "The isotopic fine structure of the ion FORMULA: its individual isotopologues, each with its\n"
    "isotope-resolved formula, exact mass, m/z, probability and [A+i] peak. With --product, the product\n"
    "ion spectrum of the precursor's peak [A+K] in a product ion MS/MS scan: every precursor species of\n"
    "that peak split between the product ion and the neutral loss (the spectrum's probabilities add up\n"
    "to the FA of the precursor peak). With --steps N, the last generation's product ion spectrum of an\n"
    "MSn scan of N steps, as marvolen-cli msn takes it: [P+I] split into the first generation product,\n"
    "with 3 steps its [1G+J] into the second, with 4 steps that one's [2G+K] into the third; peak A+i of\n"
    "a row is the last generation's [nG+i], and the spectrum adds up to the FA of the peak selected last.\n"
    "The Precursor and Neutral Loss scans have no fine structure here: they record spectra over\n"
    "precursors.\n"
    "\n"
    "Options:\n"
    "  --charge Z                 the ion's charge, a non-zero integer (default 1)\n"
    "  --threshold T              every isotopologue at least T times as probable as the most\n"
    "                             probable one, 0 < T <= 1 (default 1e-6)\n"
    "  --coverage P               instead: the fewest, most probable isotopologues whose\n"
    "                             probabilities add up to P of the spectrum's total, 0 < P <= 1\n"
    "  --resolution R             also the centroids at resolving power R (FWHM = m/z / R, Gaussian\n"
    "                             peaks), 100 <= R <= 10000000: the resolved peaks of the profile, each\n"
    "                             at the probability-weighted mean m/z of its isotopologues\n"
    "  --profile                  with --resolution: print the profile's points instead (m/z,\n"
    "                             intensity in probability units, percent of the highest point)\n"
    "  --product FORMULA          the product ion of a product ion MS/MS scan (part of FORMULA)\n"
    "  --product-charge Z         its charge (default 1)\n"
    "  --precursor-peak K         the precursor peak [A+K] dissociated, 0 to 34 (with --product)\n"
    "  --steps N                  an MSn chain of N MS steps, 2 to 4; then --precursor-peak I (0 to 639)\n"
    "                             selects [P+I], and as in marvolen-cli msn: --product1-peak J and\n"
    "                             --product2 FORMULA [--product2-charge Z] (3 and 4 steps),\n"
    "                             --product2-peak K and --product3 FORMULA [--product3-charge Z] (4 steps)\n"
    "  --user-element Jx=LIGHT[,HEAVY:FA]...\n"
    "                             isotope data of a user element: the lightest isotope's exact mass,\n"
    "                             each heavy isotope's exact mass and fractional abundance\n"
    "  --format tsv|json          tsv (default): a header, then one row per isotopologue and per\n"
    "                             centroid; json: one object on one line\n"
    "  -o, --output FILE          write to FILE instead of standard output\n"
    "  -h, --help                 show this help\n";

const char* const kFineHelpOutput =
    "\n"
    "TSV columns: kind (species or centroid), peak (A+i), formula (empty for a centroid), mass (the\n"
    "ion's, the charge's electrons taken off), mz, probability, rel_int (percent of the most probable\n"
    "isotopologue, or of the most probable centroid). Rows in ascending mass. With --profile: mz,\n"
    "intensity, rel_int. JSON: formula, charge, spectrum (ion, P+K, or for MSn the peaks selected, as\n"
    "P+I>1G+J>2G+K), threshold or coverage, total (the probability listed) and spectrum_total,\n"
    "species, and with --resolution the centroids with their members (index into species, share of\n"
    "the centroid's probability) or the profile with its error_bound. Numbers in full: the shortest\n"
    "text that reads back as the same double.\n";

const char* const kPrefix = "marvolen-cli fine: ";

// Starts at FineRequest's default limit and is copied into each request when the command runs, so
// setFineSpeciesLimit affects only later runs.
size_t gSpeciesLimit = FineRequest{}.maxSpecies;

// The option's apply accepts any value and stores nothing: readChoice reads these options' raw
// values from args.given once parsing is done. A null valueName makes it a flag without a value.
CalcOption flagOption(const char* name, const char* valueName) {
    return {name, valueName, "", [](const std::string&, CalcArguments&) { return std::string(); }};
}

// The options of the ion and its dissociations: the Regular and Product scans' own, or for an MSn
// chain those of marvolen-cli msn less its component listing.
std::vector<CalcOption> ionOptions(ScanType scan) {
    // Regular and Product share this one list; whether --product and --precursor-peak come
    // together is checked later in readChoice, not by the parser.
    if (scan != ScanType::MSn)
        return {
            chargeOption(),
            fieldOption("--product", "FORMULA", "", FormParam::Product1Formula),
            fieldOption("--product-charge", "Z", "", FormParam::Product1Charge),
            fieldOption("--precursor-peak", "K", "", FormParam::MaxPrecursorPeak),
            userElementOption("formula", true),
        };
    std::vector<CalcOption> options;
    // Copies the msn command's options, dropping --components and --max-ions, since the fine
    // structure lists no component ions.
    for (const CalcOption& o : msnCommandShape().options) {
        const std::string name = o.name;
        if (name != "--components" && name != "--max-ions") options.push_back(o);
    }
    return options;
}

// The options of the MSn chain's later generations, which only --steps makes known.
const char* const kChainOnly[] = {"--product1-peak", "--product2", "--product2-charge",
                                  "--product2-peak", "--product3", "--product3-charge"};

// Builds the three shapes once, as function-local statics, and hands out references to them; only
// the MSn shape checks its generation options against --steps, through checkMsnGenerations.
const CalcCommandShape& fineCommand(ScanType scan) {
    static const auto make = [](ScanType s) {
        CalcCommandShape shape{"fine", "", "", s, ionOptions(s)};
        for (auto [name, value] : {std::pair{"--threshold", "T"}, {"--coverage", "P"}, {"--resolution", "R"}})
            shape.options.push_back(flagOption(name, value));
        shape.options.push_back(flagOption("--profile", nullptr));
        if (s == ScanType::MSn) shape.check = checkMsnGenerations;
        return shape;
    };
    static const CalcCommandShape regular = make(ScanType::Regular);
    static const CalcCommandShape product = make(ScanType::Product);
    static const CalcCommandShape msn = make(ScanType::MSn);
    // Any scan other than MSn or Product gets the Regular shape.
    return scan == ScanType::MSn ? msn : (scan == ScanType::Product ? product : regular);
}

// Stops at "--": what follows is operands, so a formula written "--help" after it does not print
// the help.
bool asksHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// Matches the option alone or written "--opt=value"; rfind at 0 tests for that prefix.
// "--product2" and "--product-charge" therefore do not count as "--product". Arguments after "--"
// are not searched.
bool names(const std::vector<std::string>& args, const std::string& option) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == option || a.rfind(option + "=", 0) == 0) return true;
    }
    return false;
}

// Peak 3 gives "A+3".
std::string peakLabel(int32_t peak) { return "A+" + std::to_string(peak); }

std::string num(double x) { return roundTripText(x); }

// The fine structure's own options, which the shared parser only records: the request's mode,
// value and limit, the resolving power and whether to print the profile.
struct FineChoice {
    FineRequest request;
    double resolution = 0;  // 0: none
    bool profile = false;
};

// The values of the fine structure's own options; an error text or empty.
std::string readChoice(const CalcArguments& args, FineChoice& choice) {
    // Checks run in order and the first failure is the only one reported.
    const auto& g = args.given;
    if (g.count("--threshold") && g.count("--coverage")) return "give --threshold or --coverage, not both";
    // Whichever of the two was given sets the mode and its value; with neither, the request keeps
    // the mode and value FineRequest starts with.
    for (const char* name : {"--threshold", "--coverage"}) {
        const auto it = g.find(name);
        if (it == g.end()) continue;
        const auto v = parseNumberText(it->second);
        // Written as a negated range so that NaN, which fails every comparison, is refused too;
        // "0" and "1.5" are refused, "1" is accepted.
        if (!v || !(*v > 0 && *v <= 1))
            return std::string(name) + " must be a number greater than 0 and at most 1, not '" + excerpt(it->second) +
                   "'";
        choice.request.mode =
            std::string(name) == "--threshold" ? FineRequest::Mode::Threshold : FineRequest::Mode::Coverage;
        choice.request.value = *v;
    }
    if (const auto it = g.find("--resolution"); it != g.end()) {
        const auto v = parseNumberText(it->second);
        // Same negated form, so NaN is refused; 99.9 and 2e7 fail, 100 and 1e7 pass.
        if (!v || !(*v >= 100 && *v <= 1e7))
            return "--resolution must be a number from 100 to 10000000, not '" + excerpt(it->second) + "'";
        choice.resolution = *v;
    }
    choice.profile = g.count("--profile") != 0;
    // A resolution of 0 means none was given, since any accepted value is at least 100.
    if (choice.profile && choice.resolution == 0) return "--profile needs --resolution R";
    const bool product = g.count("--product") != 0;
    // Both or neither: "--product X" alone and "--precursor-peak 2" alone are each refused with
    // the option that is lacking.
    if (product != (g.count("--precursor-peak") != 0))
        return product ? "--product needs --precursor-peak K, the precursor peak [A+K] dissociated"
                       : "--precursor-peak needs --product FORMULA";
    if (g.count("--product-charge") && !product) return "--product-charge needs --product FORMULA";
    // fineCommand sets Tsv and puts "--format tsv" ahead of the arguments when none is named, so
    // this fails only for an explicit data or listing.
    if (!isTidy(args.format))
        return std::string("--format is tsv or json, not '") + outputFormatName(args.format) + "'";
    // The shared options accept these, but this command has no spectrum file or plot to write.
    if (!args.spectrum.empty() || !args.exportPath.empty())
        return "--spectrum and --export belong to the calculation commands; use --resolution and --profile";
    return {};
}

// The profile replaces the species table entirely; otherwise species rows come first and centroid
// rows follow. Profile rel_int is 100 times intensity over the highest point, so 0.02 against a
// maximum of 0.08 gives 25, and a zero maximum gives 0 rather than dividing by it.
std::string renderTsvOutput(const FineStructure& fs, const FineChoice& choice) {
    TidyTable table;
    if (choice.profile) {
        const FineProfile profile = fineProfile(fs, choice.resolution);
        table.columns = {"mz", "intensity", "rel_int"};
        for (size_t k = 0; k < profile.mz.size(); ++k)
            table.rows.push_back(
                {profile.mz[k], profile.intensity[k],
                 profile.maxIntensity > 0 ? 100.0 * (profile.intensity[k] / profile.maxIntensity) : 0.0});
        return renderTsv(table);
    }
    table.columns = {"kind", "peak", "formula", "mass", "mz", "probability", "rel_int"};
    for (size_t i = 0; i < fs.species.size(); ++i) {
        const FineSpecies& s = fs.species[i];
        // rel_int is taken against the most probable isotopologue: probability 0.3 against 0.6
        // gives 50; a zero maximum gives 0.
        table.rows.push_back({std::string("species"), peakLabel(s.peak), fs.formula(i), s.mass, s.mz, s.probability,
                              fs.mostProbable > 0 ? 100.0 * (s.probability / fs.mostProbable) : 0.0});
    }
    // Centroids are computed here from the resolution itself, while the JSON output derives them
    // from a profile it has already built.
    if (choice.resolution > 0)
        for (const FineCentroid& c : fineCentroids(fs, choice.resolution))
            table.rows.push_back(
                {std::string("centroid"), peakLabel(c.peak), std::string(), c.mass, c.mz, c.probability, c.relInt});
    return renderTsv(table);
}

// The spectrum: "ion", the precursor peak "P+K" of a product ion spectrum, or an MSn chain's
// selected peaks "P+I>1G+J>2G+K".
std::string spectrumText(const std::vector<int32_t>& selectedPeaks) {
    // An empty list means a plain ion; {2, 1, 0} gives "P+2>1G+1>2G+0", the index of each later
    // entry numbering its generation.
    if (selectedPeaks.empty()) return "ion";
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlapping copy.
    std::string text = "P+";
    text += std::to_string(selectedPeaks[0]);
    for (size_t g = 1; g < selectedPeaks.size(); ++g) {
        text += '>';
        text += std::to_string(g);
        text += "G+";
        text += std::to_string(selectedPeaks[g]);
    }
    return text;
}

// Writes one JSON object on one line. The key "coverage" or "threshold" follows the request's mode
// and carries its value, the default one too when neither option was given; total is the
// probability listed, spectrum_total that of the whole spectrum.
std::string renderJsonOutput(const FineStructure& fs, const FineChoice& choice, const FineOutcome& outcome) {
    std::ostringstream o;
    const bool coverage = choice.request.mode == FineRequest::Mode::Coverage;
    o << "{\"formula\":" << jsonString(outcome.formulaText) << ",\"charge\":" << fs.charge
      << ",\"spectrum\":" << jsonString(spectrumText(outcome.selectedPeaks)) << ",\""
      << (coverage ? "coverage" : "threshold") << "\":" << num(choice.request.value) << ",\"total\":" << num(fs.total)
      << ",\"spectrum_total\":" << num(fs.spectrumTotal) << ",\"species\":[";
    for (size_t i = 0; i < fs.species.size(); ++i) {
        const FineSpecies& s = fs.species[i];
        o << (i ? "," : "") << "{\"peak\":\"" << peakLabel(s.peak) << "\",\"formula\":" << jsonString(fs.formula(i))
          << ",\"mass\":" << num(s.mass) << ",\"mz\":" << num(s.mz) << ",\"probability\":" << num(s.probability)
          << ",\"rel_int\":" << num(fs.mostProbable > 0 ? 100.0 * (s.probability / fs.mostProbable) : 0.0) << "}";
    }
    o << "]";
    if (choice.resolution > 0) {
        o << ",\"resolution\":" << num(choice.resolution);
        // The profile is built once here and serves both branches: its points for --profile, or
        // the centroids taken from it, so both come from the same Gaussian sum.
        const FineProfile profile = fineProfile(fs, choice.resolution);
        if (choice.profile) {
            o << ",\"profile\":{\"error_bound\":" << num(profile.errorBound) << ",\"mz\":[";
            for (size_t k = 0; k < profile.mz.size(); ++k) o << (k ? "," : "") << num(profile.mz[k]);
            o << "],\"intensity\":[";
            for (size_t k = 0; k < profile.mz.size(); ++k) o << (k ? "," : "") << num(profile.intensity[k]);
            o << "]}";
        } else {
            o << ",\"centroids\":[";
            const auto centroids = fineCentroids(fs, profile);
            for (size_t c = 0; c < centroids.size(); ++c) {
                const FineCentroid& ce = centroids[c];
                o << (c ? "," : "") << "{\"peak\":\"" << peakLabel(ce.peak) << "\",\"mass\":" << num(ce.mass)
                  << ",\"mz\":" << num(ce.mz) << ",\"probability\":" << num(ce.probability)
                  << ",\"rel_int\":" << num(ce.relInt) << ",\"members\":[";
                for (size_t m = 0; m < ce.members.size(); ++m) {
                    // Each member is an index into species with its share of the centroid: 0.03 of
                    // a centroid of 0.04 gives 0.75. A centroid of zero probability gives shares
                    // of 0.
                    const double share =
                        ce.probability > 0 ? fs.species[ce.members[m]].probability / ce.probability : 0.0;
                    o << (m ? "," : "") << "[" << ce.members[m] << "," << num(share) << "]";
                }
                o << "]}";
            }
            o << "]";
        }
    }
    o << "}\n";
    return o.str();
}

}  // namespace

// Read only where a run copies it into its request, so a fuzzer lowering it affects every run that
// follows.
void setFineSpeciesLimit(size_t limit) { gSpeciesLimit = limit; }

// Picks a shape from the arguments, parses them with the shared parser, reads the fine structure's
// own options from what was given, runs the calculation and writes TSV or JSON. Each refusal
// prints on err and answers kExitRefused; help answers kExitOk before anything is parsed.
int fineCommand(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    if (asksHelp(argv)) {
        out << kFineHelp << kFineHelpOutput;
        return kExitOk;
    }
    // --steps wins over --product, so an MSn chain, which also names --product, is read as MSn.
    const ScanType scan =
        names(argv, "--steps") ? ScanType::MSn : (names(argv, "--product") ? ScanType::Product : ScanType::Regular);
    // Outside MSn these options are not in the shape and would be refused as unknown; checking
    // them first gives a message that points to --steps.
    if (scan != ScanType::MSn)
        for (const char* option : kChainOnly)
            if (names(argv, option)) {
                err << kPrefix << option << " belongs to MSn chains of 3 or 4 steps: give --steps N (see --help)\n";
                return kExitRefused;
            }
    const CalcCommandShape& command = fineCommand(scan);
    CalcArguments args;
    args.format = OutputFormat::Tsv;
    args.request.scan = command.scan;
    prepareFineRequest(args.request);  // before the notation hands over its labels' masses
    std::vector<std::string> withFormat = argv;
    // Placed at the front so that it stays ahead of any "--", after which it would be read as
    // operands; --format is then also in args.given, as a user-given one would be.
    if (!names(argv, "--format")) {
        withFormat.insert(withFormat.begin(), "tsv");
        withFormat.insert(withFormat.begin(), "--format");
    }
    // A status means the arguments were refused and the reason is already on err.
    if (const auto status = readCalcArguments(command, withFormat, args, err)) return *status;
    FineChoice choice;
    // Set before readChoice, which leaves maxSpecies untouched.
    choice.request.maxSpecies = gSpeciesLimit;
    if (const std::string error = readChoice(args, choice); !error.empty()) {
        err << kPrefix << error << '\n';
        return kExitRefused;
    }
    const FineOutcome outcome = runFineStructure(args.request, choice.request, workspace());
    if (outcome.refusal) {
        // The wording names why masses are exact here, in place of the default reason that
        // components are listed.
        reportRefusal(outcome.messages, *outcome.refusal, args, err, "isotopologue masses are exact");
        return kExitRefused;
    }
    // A failure that is not a refusal of an argument, such as too many isotopologues, is reported
    // with its own text.
    if (!outcome.ok) {
        err << kPrefix << outcome.error << '\n';
        return kExitRefused;
    }
    const std::string text = args.format == OutputFormat::Json ? renderJsonOutput(outcome.structure, choice, outcome)
                                                               : renderTsvOutput(outcome.structure, choice);
    // Writes to -o's file or to out; a failed write answers kExitFailure with the file's name on
    // err.
    return emit(text, args.outputPath, out, err);
}

}  // namespace mv::cli
