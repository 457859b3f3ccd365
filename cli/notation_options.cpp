/*
 * Declares the four notation options twice: as OptionRow entries whose apply lambdas store each
 * value into a caller's NotationChoice, and as CalcOption entries that only check values, because
 * the calculation commands read them back later from CalcArguments::given. Both paths share
 * checkNotation and checkMods, so a value is refused with the same text either way. After a
 * calculation command's arguments are read, applyNotation rebuilds a NotationChoice from that map
 * and hands it with the request to mv::applyNotation.
 */
#include "cli/notation_options.h"

#include "base/form.h"

namespace mv::cli {

namespace {

// Only the two exact spellings pass, so case matters and 'Plain' is refused; an empty return means
// accepted, as OptionRow::apply expects.
std::string checkNotation(const std::string& v) {
    if (v != "plain" && v != "extended") return "--notation is plain or extended, not '" + excerpt(v) + "'";
    return {};
}

// The list is parsed into a throwaway PeptideModifications only to learn whether it is valid; only
// the error text is kept, prefixed with the option name.
std::string checkMods(const std::string& v) {
    PeptideModifications mods;
    if (const std::string error = parsePeptideModifications(v, mods); !error.empty()) return "--mods: " + error;
    return {};
}

// Reads the map parseOptions filled, keyed by row name; an option not given leaves its optional
// empty, so "not given" stays distinct from "given with an empty value".
NotationChoice choiceOf(const std::map<std::string, std::string>& given) {
    NotationChoice c;
    const auto read = [&given](const char* name, std::optional<std::string>& into) {
        if (const auto it = given.find(name); it != given.end()) into = it->second;
    };
    read("--notation", c.notation);
    read("--ion", c.ion);
    read("--peptide", c.peptide);
    read("--mods", c.mods);
    return c;
}

// Help texts for the calculation commands' option table; continuation lines are padded with spaces
// to that table's description column.
const char* const kNotationHelpText =
    "read FORMULA (and --product) in the extended notation:\n"
    "                             groups CH3(CH2)4CH3, hydrates CuSO4.5H2O, isotope labels\n"
    "                             [13C]2C4H12O6 or enriched [13C:0.99]6H12O6 (plain: the default)";
const char* const kIonHelpText =
    "the ion an adduct makes of FORMULA as the neutral M, such as [M+H]+,\n"
    "                             [M+Na]+, [M-H]-, [M+2H]2+, [2M+NH4]+, [M+ACN+H]+, [M+FA-H]-,\n"
    "                             radical [M]+.; its charge is the ion's";
const char* const kPeptideHelpText =
    "the neutral peptide of one-letter residues (water added) in place of\n"
    "                             FORMULA, as in Ac-PEPTIDE-NH2; a lower-case c or m marks one\n"
    "                             modified C or M";
const char* const kModsHelpText =
    "with --peptide: modifications of every residue of their kinds,\n"
    "                             separated by commas: carbamidomethyl (C), oxidation (M), phospho\n"
    "                             (STY), acetyl (K), acetyl-nterm, deamidation (NQ), methyl,\n"
    "                             dimethyl (KR), trimethyl (K), carbamyl (K, N-term), pyro-glu\n"
    "                             (N-terminal Q, E), amidation (C-term), tmt6plex, tmt10plex,\n"
    "                             tmt11plex, tmtpro, itraq4plex, itraq8plex (K, N-term), silac-k8,\n"
    "                             silac-r10 (13C and 15N labels)";

}  // namespace

// The formula command's help block, with its own narrower indentation and wording; it is kept
// apart from the texts above, so a change to an option's description belongs in both.
const char* const kNotationHelp =
    "  --notation plain|extended\n"
    "                plain (default): element symbols with counts only; extended: also groups\n"
    "                CH3(CH2)4CH3, hydrates CuSO4.5H2O, isotope labels [13C]2C4H12O6 and\n"
    "                enriched labels [13C:0.99]6H12O6\n"
    "  --ion ADDUCT  the ion an adduct makes of FORMULA as the neutral M: [M+H]+, [M+Na]+, [M-H]-,\n"
    "                [M+2H]2+, [2M+NH4]+, [M+H-H2O]+, [M+ACN+H]+, [M+FA-H]-, [M]+.; its charge is\n"
    "                the ion's, and must be the charge its named species make\n"
    "  --peptide SEQ the neutral peptide of one-letter residues (water added) instead of FORMULA,\n"
    "                with terminal groups H- or Ac- and -OH or -NH2 (Ac-PEPTIDE-NH2); a\n"
    "                lower-case c or m marks one carbamidomethylated C or oxidised M\n"
    "  --mods LIST   with --peptide: modifications separated by commas, every residue of their\n"
    "                kinds: carbamidomethyl, oxidation, phospho, acetyl, acetyl-nterm,\n"
    "                deamidation, methyl, dimethyl, trimethyl, carbamyl, pyro-glu, amidation,\n"
    "                tmt6plex, tmt10plex, tmt11plex, tmtpro, itraq4plex, itraq8plex, silac-k8,\n"
    "                silac-r10\n";

// The lambdas capture choice by reference, so it must outlive the rows and any parse that uses
// them. Each stores the value before checking it, so a refused --notation or --mods still leaves
// its text in choice; --ion and --peptide are accepted unchecked here.
std::vector<OptionRow> notationRows(NotationChoice& choice) {
    return {
        {"--notation", "plain|extended",
         [&choice](const std::string& v) {
             choice.notation = v;
             return checkNotation(v);
         }},
        {"--ion", "ADDUCT",
         [&choice](const std::string& v) {
             choice.ion = v;
             return std::string();
         }},
        {"--peptide", "SEQUENCE",
         [&choice](const std::string& v) {
             choice.peptide = v;
             return std::string();
         }},
        {"--mods", "LIST",
         [&choice](const std::string& v) {
             choice.mods = v;
             return checkMods(v);
         }},
    };
}

// accept ignores its value: --ion and --peptide are not checked while reading, and none of the
// four uses the CalcArguments parameter.
std::vector<CalcOption> notationOptions() {
    const auto accept = [](const std::string&, CalcArguments&) { return std::string(); };
    return {
        {"--notation", "plain|extended", kNotationHelpText,
         [](const std::string& v, CalcArguments&) { return checkNotation(v); }},
        {"--ion", "ADDUCT", kIonHelpText, accept},
        {"--peptide", "SEQUENCE", kPeptideHelpText, accept},
        {"--mods", "LIST", kModsHelpText, [](const std::string& v, CalcArguments&) { return checkMods(v); }},
    };
}

std::string applyNotation(CalcArguments& args) {
    // The second argument is true when args.optionOf has an entry for FormParam::IonFormula.
    return mv::applyNotation(choiceOf(args.given), args.optionOf.count(FormParam::IonFormula) > 0, args.request);
}

}  // namespace mv::cli
