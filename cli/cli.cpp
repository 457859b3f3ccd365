/*
 * Dispatches one marvolen-cli invocation: the first argument picks a command from a fixed table by
 * exact name, and the remaining arguments go to that command's run function, whose exit status is
 * returned unchanged. With no arguments or an unknown name, the usage text goes to err and the
 * answer is kExitRefused; a help word prints the usage on out with kExitOk. The same table feeds
 * both the dispatch and the usage listing, so a command added as a row appears in both.
 */
#include "cli/cli.h"

#include "cli/calc_command.h"

#include <functional>
#include <map>
#include <ostream>

namespace mv::cli {

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&);
};

// Order here is the order of the usage listing; the name is matched exactly, with no
// abbreviations.
const Command kCommands[] = {
    {"formula", "parse and check an ion formula and show its [A+0] mass", formulaCommand},
    {"regular", "isotope cluster of one ion, optionally with its component ions", regularCommand},
    {"precursor", "precursor ion MS/MS scan: neutral fragment and product ion clusters", precursorCommand},
    {"neutral-loss", "neutral loss MS/MS scan: product ion and neutral fragment clusters", neutralLossCommand},
    {"product", "product ion MS/MS scan: product spectra of each precursor peak", productCommand},
    {"msn", "MSn scan of 2 to 4 MS steps: product ion clusters of selected peaks", msnCommand},
    {"fine", "isotopic fine structure: isotopologues, centroids and profile at a resolving power", fineCommand},
    {"batch", "one calculation per row of a TSV file, results as one TSV table or JSON lines", batchCommand},
};

void usage(std::ostream& os) {
    os << "Usage: marvolen-cli COMMAND [ARGUMENTS]\n"
          "Isotope cluster calculations for mass spectrometry.\n\nCommands:\n";
    for (const auto& c : kCommands) {
        std::string name = c.name;
        // Pads each name to 14 columns so the summaries line up; "neutral-loss", the longest,
        // leaves two spaces before its summary.
        name.resize(14, ' ');
        os << "  " << name << c.summary << '\n';
    }
    os << "\nRun 'marvolen-cli COMMAND --help' for the options of a command.\n";
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        usage(err);
        return kExitRefused;
    }
    // Only a help word in first place prints this overview; "regular --help" reaches the command,
    // which prints its own options.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        usage(out);
        return kExitOk;
    }
    for (const auto& c : kCommands)
        if (args[0] == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    err << "marvolen-cli: unknown command '" << excerpt(args[0]) << "'\n";
    usage(err);
    return kExitRefused;
}

}  // namespace mv::cli
