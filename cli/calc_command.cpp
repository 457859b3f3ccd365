/*
 * Drives the calculation commands of the command-line tool from arguments to output. The command's
 * own CalcOption list and the shared output options become rows for one option reader, which fills
 * a CalcArguments. parseArguments, checkArguments, runCalculation and writeResult run in that
 * order, and checkArguments fills the ResolutionChoice that writeResult uses for --spectrum. Some
 * file-scope state is shared: gStopBeforeCalculation and gCallingThreadPoll are set through their
 * setters and read by the beforeRun hook, and gPictureModuleError holds the picture module's
 * loading message for the export report. readCalcArguments stops after reading and checking and
 * discards any --help text.
 */
#include "cli/calc_command.h"

#include "base/textfmt.h"
#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/interrupt_gate.h"
#include "cli/notation_options.h"
#include "cli/options.h"
#include "cli/picture_module.h"
#include "control/request_fields.h"
#include "control/result_warnings.h"
#include "display/listing.h"
#include "display/profile.h"
#include "display/spectrum_export.h"
#include "document/data_set_file.h"
#include "isodata/element_table.h"
#include "isodata/user_element.h"
#include "tidy/tidy.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace mv::cli {

namespace {

// The picture formats this build draws besides the metafile, through the module that brings Qt.
std::string gPictureModuleError;
// Each call asks moduleRenderer again, and the reason a load fails goes into gPictureModuleError,
// which writeResult prints after a failed export. The result is tested as a bool, and an empty
// renderer means only the metafile can be drawn.
PictureRenderer pictureRenderer() { return moduleRenderer(gPictureModuleError); }

// Why an --export file name cannot be written, before anything is calculated; empty when it can.
std::string exportRefusal(const std::string& path) {
    // An extension outside the four, such as "plot.jpg", yields no format and gets the first
    // refusal.
    const auto format = pictureFormatNamed(path);
    if (!format)
        return "--export: the picture's format comes from the file's extension, .emf, .svg, .png or .pdf ('" +
               excerpt(path) + "')";
    // A metafile needs no renderer. "plot.svg" passes only when the picture module loaded.
    if (*format != PictureFormat::Emf && !pictureRenderer())
        return "--export: this build writes enhanced metafiles (.emf) only ('" + excerpt(path) + "')";
    return {};
}

// When set, the beforeRun hook returns false, so arguments are read and checked but nothing is
// calculated or written.
bool gStopBeforeCalculation = false;
// When set, the calculation runs on the calling thread, and this poll becomes the workspace's
// cancel poll hook.
void (*gCallingThreadPoll)(CalcWorkspace&) = nullptr;

// The context is the workspace pointer that beforeRun stores. This hook is installed only when
// gCallingThreadPoll is non-null.
void callingThreadPoll(void* context) { gCallingThreadPoll(*static_cast<CalcWorkspace*>(context)); }

// Blanks the progress line so later warnings start at column 0. Sixty spaces cover "Present Total
// Fractional Abundance: 0.99990", which is 43 characters.
void clearProgressLine(std::ostream& err) { err << '\r' << std::string(60, ' ') << '\r' << std::flush; }

// Records which option supplied the parameter, so that refusedArgument can name it in a refusal
// message.
void setEntry(CalcArguments& a, FormParam param, const std::string& value, const std::string& option) {
    setRequestEntry(a.request, param, value);
    a.optionOf[param] = option;
}

// "Jx=LIGHT[,HEAVY:FA]..." as the isotope data of that element.
std::string setUserElement(CalcArguments& args, const std::string& value) {
    const char* const usage = "--user-element needs Jx=LIGHT[,HEAVY:FA]..., for example Jx=12.0,1:0.2";
    // Without '=' there is no symbol to read, so the usage text is returned.
    const size_t eq = value.find('=');
    if (eq == std::string::npos) return usage;
    const std::string symbol = value.substr(0, eq);
    int element = -1;
    // Only symbols in the user-element range are searched, so a real element such as "C" is
    // refused here.
    for (int e = kFirstUserElement; e < kElementCount; ++e)
        if (ElementTable::symbol(e) == symbol) element = e;
    if (element < 0)
        return "--user-element: '" + excerpt(symbol) + "' is not a user element (Jx, Jy, Jz, Qx, Qy or Qz)";
    // The option may be repeated, but only once per element. A second "Jx=..." is refused rather
    // than replacing the first.
    if (args.request.userElements.count(element)) return "--user-element: " + symbol + " is given twice";
    UserElementEntry data;
    std::string rest = value.substr(eq + 1);
    // LIGHT is everything before the first comma. "Jx=12.0" gives light "12.0" and no heavy
    // isotopes.
    size_t comma = rest.find(',');
    data.light = rest.substr(0, comma);
    // Each later comma-separated item must be HEAVY:FA. For "Jx=12.0,1:0.2" the light isotope is
    // "12.0" and the heavy list gets ("1","0.2"). A trailing comma leaves an empty item with no
    // colon, which gets the usage text. The values stay unparsed text here.
    while (comma != std::string::npos) {
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return usage;
        // The limit is tested before each append, so the list never grows past
        // kMaxUserHeavyIsotopes entries.
        if (data.heavy.size() == kMaxUserHeavyIsotopes)
            return "--user-element: " + symbol + " may have at most 9 heavy isotopes";
        data.heavy.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    }
    args.request.userElements[element] = std::move(data);
    // The raw value is kept so a later refusal can quote the argument exactly as typed.
    args.userElementArgument[element] = value;
    return {};
}

// Prints the command's usage line, summary and options.
void printHelp(const CalcCommandShape& cmd, std::ostream& out) {
    out << "Usage: marvolen-cli " << cmd.name << ' ' << cmd.synopsis << "\n\n" << cmd.summary << "\n\nOptions:\n";
    for (const auto& o : cmd.options) {
        std::string head = std::string(o.name) + (o.valueName ? std::string(" ") + o.valueName : "");
        // Each option head is padded to 26 columns so its help lines up with the fixed
        // common-option lines below. Longer heads are not cut; they push their text right.
        if (head.size() < 26) head.resize(26, ' ');
        out << "  " << head << ' ' << o.help << '\n';
    }
    // These fixed lines describe the rows optionRows appends after the command's own options.
    out << "  -o, --output FILE          write to FILE instead of standard output\n"
           "  --no-progress              do not show the running total on a terminal\n"
           "  --format data|listing      data: the data-set file (default); listing: the text listing\n"
           "                             as the window shows it, superscripts marked ^ and subscripts _\n"
           "  --format tsv|json          tsv: one tab-separated row per peak (and component ion) under a\n"
           "                             header; json: one object with parameters, tables, components,\n"
           "                             totals and warnings; numbers in full, as they read back exactly\n"
           "  --spectrum unit|R          with --components: the spectrum file of the plotted profile at\n"
           "                             unit mass resolution or resolution R (100 to 1000000)\n"
           "  --export FILE              with --spectrum: also write the plot as a picture, its format\n"
           "                             from the extension: .emf, .svg, .png (300 dpi) or .pdf\n"
           "  -h, --help                 show this help\n\n"
           "The data set is written to standard output exactly as File Save writes it. A refused input\n"
           "prints its message on standard error and exits with status 2. Ctrl+C stops the calculation\n"
           "at its next level, still writes the data set reached and exits with status 130.\n";
}

// The command's own options and the output options every calculation command shares, as rows of
// the one option reader.
std::vector<OptionRow> optionRows(const CalcCommandShape& cmd, CalcArguments& args) {
    // prefix is captured by copy in the lambdas below because it goes out of scope when this
    // function returns. args is captured by reference and must outlive the rows.
    const std::string prefix = std::string("marvolen-cli ") + cmd.name + ": ";
    std::vector<OptionRow> rows;
    for (const auto& o : cmd.options) {
        // The row refers to the CalcOption inside cmd.options, so cmd must outlive the returned
        // rows.
        OptionRow row{o.name, o.valueName, [&args, &o](const std::string& v) { return o.apply(v, args); }};
        row.repeatable = o.repeatable;
        rows.push_back(std::move(row));
    }
    rows.push_back({"--no-progress", nullptr, [&args](const std::string&) {
                        args.progress = false;
                        return std::string();
                    }});
    // Matching is exact, so "JSON" or "Data" is refused.
    OptionRow format{"--format", "data|listing|tsv|json", [&args, prefix](const std::string& v) {
                         const auto named = outputFormatNamed(v);
                         if (!named) return prefix + "--format is data, listing, tsv or json, not '" + excerpt(v) + "'";
                         args.format = *named;
                         return std::string();
                     }};
    format.needs = "a value data, listing, tsv or json";
    rows.push_back(std::move(format));
    OptionRow spectrum{"--spectrum", "unit|R", [&args, prefix](const std::string& v) {
                           // The value is stored before the empty check. Whether it is "unit" or a
                           // valid resolution is decided later in checkArguments, through the
                           // resolution form.
                           args.spectrum = v;
                           if (v.empty()) return prefix + "--spectrum needs a value unit or a resolution";
                           return std::string();
                       }};
    spectrum.needs = "a value unit or a resolution";
    rows.push_back(std::move(spectrum));
    OptionRow exportRow{"--export", "FILE", [&args, prefix](const std::string& v) {
                            // The extension is checked at parse time by exportRefusal, so an
                            // unsupported picture format is reported before any calculation.
                            args.exportPath = v;
                            if (v.empty() || v.find('\0') != std::string::npos)
                                return prefix + "--export needs a file name FILE.emf, .svg, .png or .pdf";
                            if (const std::string refusal = exportRefusal(v); !refusal.empty()) return prefix + refusal;
                            return std::string();
                        }};
    exportRow.needs = "a file name FILE.emf, .svg, .png or .pdf";
    rows.push_back(std::move(exportRow));
    OptionRow output{"--output", "FILE", [&args, prefix](const std::string& v) {
                         args.outputPath = v;
                         if (v.empty()) return prefix + "the output file name is empty";
                         if (v.find('\0') != std::string::npos)  // the system would cut the name there
                             return prefix + "the output file name contains a NUL character";
                         return std::string();
                     }};
    output.shortName = "-o";
    rows.push_back(std::move(output));
    return rows;
}

// Reads the arguments into args; nothing when the command may go on, else its exit status.
std::optional<int> parseArguments(const CalcCommandShape& cmd, const std::vector<std::string>& argv,
                                  CalcArguments& args, std::ostream& out, std::ostream& err) {
    const std::string prefix = std::string("marvolen-cli ") + cmd.name + ": ";
    ParsedOptions parsed;
    // Reading starts at argv index 1, skipping the first element. "formula" names the operand in
    // the message about extra operands.
    if (const auto error = parseOptions(optionRows(cmd, args), argv, 1, parsed)) {
        writeOptionError(err, prefix, *error, "formula");
        return kExitRefused;
    }
    // --help is acted on only after a clean parse. It prints to out and ends with kExitOk.
    if (parsed.help) {
        printHelp(cmd, out);
        return kExitOk;
    }
    args.given = parsed.given;
    // A formula operand is required unless --peptide was given.
    if (parsed.operands.empty() && !args.given.count("--peptide")) {
        err << prefix << "a formula is needed (see --help)\n";
        return kExitRefused;
    }
    // The formula becomes the IonFormula entry, with "FORMULA" as the name quoted in refusal
    // messages.
    if (!parsed.operands.empty()) setEntry(args, FormParam::IonFormula, parsed.operands.front(), "FORMULA");
    args.request.scan = cmd.scan;
    // The notation options are applied last, after the formula and scan are in the request.
    if (const std::string error = applyNotation(args); !error.empty()) {
        err << prefix << error << '\n';
        return kExitRefused;
    }
    return std::nullopt;
}

// Whether two names lead to one file, existing or not.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    if (ea || eb) return a == b;
    return ca == cb;
}

// The checks of the options taken together, before anything is calculated.
std::optional<int> checkArguments(const CalcCommandShape& cmd, const CalcArguments& args, ResolutionChoice& resolution,
                                  std::ostream& err) {
    const std::string prefix = std::string("marvolen-cli ") + cmd.name + ": ";
    // Required options are checked before the command's own check and before the cross-option
    // rules.
    for (const auto& o : cmd.options)
        if (o.required && !args.given.count(o.name)) {
            err << prefix << o.name << " is needed: " << o.name << ' ' << o.valueName << " (see --help)\n";
            return kExitRefused;
        }
    // cmd.check is optional and adds command-specific checks. Its text is printed after the
    // prefix.
    if (cmd.check)
        if (std::string error = cmd.check(args); !error.empty()) {
            err << prefix << error << '\n';
            return kExitRefused;
        }
    if (!args.exportPath.empty() && args.spectrum.empty()) {
        err << prefix << "--export draws the plotted spectrum and needs --spectrum unit|R\n";
        return kExitRefused;
    }
    // writeResult writes the picture first and the text after it, so a shared name would leave
    // only the text.
    if (!args.exportPath.empty() && !args.outputPath.empty() && sameFile(args.exportPath, args.outputPath)) {
        err << prefix << "-o and --export name the same file ('" << excerpt(args.outputPath)
            << "'); the picture would be overwritten by the text\n";
        return kExitRefused;
    }
    // Everything below applies only to --spectrum.
    if (args.spectrum.empty()) return std::nullopt;
    // The spectrum is built from listed component ions, so it is available only when this command
    // offers --components at all.
    const bool listing = std::any_of(cmd.options.begin(), cmd.options.end(),
                                     [](const CalcOption& o) { return std::string(o.name) == "--components"; });
    if (!listing) {
        err << prefix << "--spectrum is not available: this scan lists no component ions\n";
        return kExitRefused;
    }
    if (!args.given.count("--components")) {
        err << prefix
            << "--spectrum needs --components FIRST:LAST, since the spectrum is built from the listed component ions\n";
        return kExitRefused;
    }
    // With --spectrum the spectrum file replaces the normal output, so any other --format
    // conflicts with it.
    if (args.format != OutputFormat::Data) {
        err << prefix << "--spectrum prints the spectrum file and cannot be combined with --format "
            << outputFormatName(args.format) << '\n';
        return kExitRefused;
    }
    // The resolution is checked by the dialog's own validation before anything is calculated.
    Form form = resolutionForm();
    // "unit" leaves the form as resolutionForm builds it. Any other value selects a user
    // resolution and becomes its text, so "abc" or an out-of-range number is refused by
    // validateForm.
    if (args.spectrum != "unit") {
        form.setCheck(ResolDlg::kUnitMass, false);
        form.setCheck(ResolDlg::kUserSelected, true);
        form.setText(ResolDlg::kResolution, args.spectrum);
    }
    if (const auto failure = validateForm(form)) {
        err << failure->message << "\n(the value of --spectrum: '" << excerpt(args.spectrum) << "')\n";
        return kExitRefused;
    }
    // resolution is filled only when --spectrum is given, and only then does writeResult read it.
    resolution = readResolution(form);
    return std::nullopt;
}

// The files the command will write can be written: found now, not after a long calculation.
bool outputsWritable(const CalcArguments& args, std::ostream& err) {
    // The export path is tested before the output path. Either failure stops the command before it
    // calculates.
    for (const std::string* path : {&args.exportPath, &args.outputPath}) {
        if (path->empty()) continue;
        if (const auto failure = checkWritable(*path)) {
            // The export failure uses the same wording as writeResult's failed-export message, so
            // both cases read alike.
            if (path == &args.exportPath)  // as the export itself reports it
                err << (pictureFormatFor(*path) == PictureFormat::Emf ? kMetafileNotCopied : kPictureNotWritten) << " ("
                    << *path << ")\n";
            else
                err << *failure << '\n';
            return false;
        }
    }
    return true;
}

// The warnings the listing closes with (ions beyond the peak slots, relative intensities that may
// be in error), which the data-set file does not carry.
void printWarnings(const DataSet& data, std::ostream& err) {
    // These warnings go to standard error in every output format, so they never mix with the
    // written result.
    for (const std::string& text : closingWarnings(data, relIntWarningOf(data))) err << text << '\n';
}

// Writes what the command prints: the spectrum file (and the picture), the listing or the data set.
int writeResult(DataSet& data, const CalcOutcome& outcome, const CalcArguments& args,
                const ResolutionChoice& resolution, std::ostream& out, std::ostream& err) {
    if (!args.spectrum.empty()) {
        // plotProfile returns a profile object that is filled from the data set at the chosen
        // resolution. A false result means there is nothing to plot.
        PlotProfile& profile = plotProfile();
        if (!buildProfile(data, resolution, profile)) {
            err << kNothingToPlot << '\n';
            return kExitRefused;
        }
        // The profile is attached and spectrum mode set before both the picture and the spectrum
        // file are rendered from the data set.
        attachProfile(data, profile);
        data.spectrumMode = true;
        if (!args.exportPath.empty()) {
            const PictureFormat format = pictureFormatFor(args.exportPath);
            const auto bytes =
                renderSpectrumPicture(format, data, plotTitlesOf(outcome.session), PlotScreen{}, pictureRenderer());
            // writeTextFile returns a value only on failure, as in emit. A failed picture ends the
            // command, and the spectrum file is not written.
            if (!bytes || writeTextFile(args.exportPath, *bytes)) {
                err << (format == PictureFormat::Emf ? kMetafileNotCopied : kPictureNotWritten) << " ("
                    << args.exportPath << ")\n";
                if (!gPictureModuleError.empty())
                    err << "(the pictures could not be loaded: " << gPictureModuleError << ")\n";
                return kExitFailure;
            }
        }
        return emit(renderSpectrumFile(data), args.outputPath, out, err);
    }
    // Data has no case of its own here. It breaks out to the data-set file below.
    switch (args.format) {
    case OutputFormat::Listing: return emit(renderListingText(data), args.outputPath, out, err);
    // The tidy formats are built from the whole outcome rather than from the data set.
    // runCalcCommand turns on centroids only for these formats.
    case OutputFormat::Tsv: return emit(renderTsv(tidyTable(tidyResult(outcome))), args.outputPath, out, err);
    case OutputFormat::Json: return emit(renderJson(tidyResult(outcome)), args.outputPath, out, err);
    case OutputFormat::Data: break;
    }
    return emit(renderDataSetFile(data), args.outputPath, out, err);
}

}  // namespace

namespace {
// The table is shared by both lookups, so a new format needs only one row here.
constexpr std::pair<OutputFormat, const char*> kFormatNames[] = {{OutputFormat::Data, "data"},
                                                                 {OutputFormat::Listing, "listing"},
                                                                 {OutputFormat::Tsv, "tsv"},
                                                                 {OutputFormat::Json, "json"}};
}  // namespace

std::optional<OutputFormat> outputFormatNamed(const std::string& name) {
    for (const auto& [format, text] : kFormatNames)
        if (name == text) return format;
    return std::nullopt;
}

const char* outputFormatName(OutputFormat format) {
    for (const auto& [f, text] : kFormatNames)
        if (f == format) return text;
    // A value missing from the table is named "data".
    return "data";
}

void setStopBeforeCalculation(bool stop) { gStopBeforeCalculation = stop; }
bool stopBeforeCalculation() { return gStopBeforeCalculation; }

void setCallingThreadHost(void (*poll)(CalcWorkspace& ws)) { gCallingThreadPoll = poll; }

// Writes to standard output when outputPath is empty, otherwise to that file. After the flush, the
// stream state shows whether standard output accepted the bytes. A file failure prints
// writeTextFile's own message.
int emit(const std::string& bytes, const std::string& outputPath, std::ostream& out, std::ostream& err) {
    if (outputPath.empty()) {
        out << bytes << std::flush;
        if (!out) {
            err << "marvolen-cli: could not write to standard output\n";
            return kExitFailure;
        }
        return kExitOk;
    }
    if (const auto failure = writeTextFile(outputPath, bytes)) {
        err << *failure << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

// The lambda keeps the name pointer, so name must outlive the option; string literals, as in the
// helpers below, do.
CalcOption fieldOption(const char* name, const char* valueName, std::string help, FormParam param, bool required) {
    return {name, valueName, std::move(help),
            [name, param](const std::string& v, CalcArguments& a) {
                setEntry(a, param, v, name);
                return std::string();
            },
            required};
}

// A field option with no required flag given.
CalcOption chargeOption() {
    return fieldOption("--charge", "Z", "ion (precursor) charge, a non-zero integer (default 1); m/z uses |Z|",
                       FormParam::IonCharge);
}

CalcOption stopOption() {
    return fieldOption("--stop-fa", "F", "total fractional abundance at which to stop, 0.5 to 0.99999 (default 0.9999)",
                       FormParam::StopFA);
}

CalcOption componentsOption(const char* help) {
    // "0:3" sets FirstListedPeak to "0" and LastListedPeak to "3". Only the colon is checked here.
    // ListComponents and LastListedFromPrecursorPeak get no entry, but they are mapped to
    // --components so refusals on them name this option.
    return {"--components", "FIRST:LAST", help, [](const std::string& v, CalcArguments& a) {
                const size_t colon = v.find(':');
                if (colon == std::string::npos) return std::string("--components needs FIRST:LAST, for example 0:3");
                a.request.listComponents = true;
                a.optionOf[FormParam::ListComponents] = "--components";
                setEntry(a, FormParam::FirstListedPeak, v.substr(0, colon), "--components");
                setEntry(a, FormParam::LastListedPeak, v.substr(colon + 1), "--components");
                a.optionOf[FormParam::LastListedFromPrecursorPeak] = "--components";
                return std::string();
            }};
}

CalcOption maxIonsOption() {
    return fieldOption("--max-ions", "N", "most component ions listed per peak, 12 to 500 (default 25)",
                       FormParam::MaxIonsToList);
}

// componentsPossible chooses the help text that also allows an exact mass for HEAVY.
CalcOption userElementOption(const char* where, bool componentsPossible) {
    // Built once and shared by every option this function makes.
    static const std::string kWithComponents =
        "                             each HEAVY a mass-number increment (or, with --components, the\n"
        "                             isotope's exact mass) and FA its fractional abundance; the lightest\n"
        "                             isotope takes the rest. Repeat for each user element.";
    static const std::string kWithout =
        "                             each HEAVY a mass-number increment and FA its fractional abundance;\n"
        "                             the lightest isotope takes the rest. Repeat for each user element.";
    const std::string help =
        std::string("isotope data of a user element Jx, Jy, Jz, Qx, Qy or Qz in the ") + where +
        ":\n                             Jx=LIGHT[,HEAVY:FA]... with LIGHT the lightest isotope's exact mass,\n" +
        (componentsPossible ? kWithComponents : kWithout);
    CalcOption option{"--user-element", "DATA", help,
                      [](const std::string& v, CalcArguments& a) { return setUserElement(a, v); }};
    // Repeatable so that each user element can be given. setUserElement refuses a second value for
    // the same element.
    option.repeatable = true;
    return option;
}

// Finds the option and value to quote for a refusal. A user-element refusal quotes the whole
// --user-element argument, or nothing when no such argument set that element. A parameter refusal
// pairs the option recorded by setEntry with the refused value.
std::optional<std::pair<std::string, std::string>> refusedArgument(const CalcRefusal& refusal,
                                                                   const CalcArguments& args) {
    if (refusal.userElement >= 0) {
        if (const auto it = args.userElementArgument.find(refusal.userElement); it != args.userElementArgument.end())
            return std::pair{std::string("--user-element"), it->second};
        return std::nullopt;
    }
    if (refusal.param)
        if (const auto it = args.optionOf.find(*refusal.param); it != args.optionOf.end())
            return std::pair{it->second, refusal.value};
    return std::nullopt;
}

// Prints the calculation's messages, then one line pointing to the argument that caused them.
void reportRefusal(const std::vector<std::string>& messages, const CalcRefusal& r, const CalcArguments& args,
                   std::ostream& err, const char* exactMassReason) {
    for (const auto& m : messages) err << m << '\n';
    // A user-element refusal with no message of its own means isotope data is missing, so the hint
    // names the option that supplies it.
    if (r.userElement >= 0 && r.message.empty()) {
        const std::string symbol = ElementTable::symbol(r.userElement);
        err << missingIsotopeData(r, "with --user-element " + symbol + "=LIGHT[,HEAVY:FA]...", exactMassReason)
            << ".\n";
        return;
    }
    if (const auto argument = refusedArgument(r, args))
        err << "(the value of " << argument->first << ": '" << excerpt(argument->second) << "')\n";
    // The extended-notation hint is given only when no notation, --ion or --peptide option was
    // given, the formula was refused while being read with exactly "Formula Entry Error", and the
    // extended reader accepts the value.
    if (r.userElement < 0 && r.param) {
        const bool plain =
            !args.given.count("--notation") && !args.given.count("--ion") && !args.given.count("--peptide");
        if (plain && r.whileReading && messages == std::vector<std::string>{"Formula Entry Error"} &&
            extendedNotationReads(r.value))
            err << "(the extended notation reads this formula: add --notation extended)\n";
    }
}

void writeOptionError(std::ostream& err, const std::string& prefix, const OptionError& error, const char* operand) {
    // Rejected prints the text the option itself returned, without adding the prefix.
    switch (error.kind) {
    case OptionError::Unknown: err << prefix << "unknown option '" << excerpt(error.typed) << "' (see --help)\n"; break;
    case OptionError::NeedsValue: err << prefix << error.typed << " needs " << error.text << '\n'; break;
    case OptionError::TakesNoValue: err << prefix << error.typed << " takes no value\n"; break;
    case OptionError::Repeated: err << prefix << error.typed << " is given more than once\n"; break;
    case OptionError::ExtraOperand:
        err << prefix << "only one " << operand << " may be given ('" << excerpt(error.typed) << "' is extra)\n";
        break;
    case OptionError::Rejected: err << error.text << '\n'; break;
    }
}

// Appends the notation options to a copy of the command. Calling it twice would list them twice,
// so callers that already added them use readNotationCalcArguments.
CalcCommandShape withNotationOptions(const CalcCommandShape& command) {
    CalcCommandShape cmd = command;
    for (auto& o : notationOptions()) cmd.options.push_back(std::move(o));
    return cmd;
}

std::optional<int> readNotationCalcArguments(const CalcCommandShape& cmd, const std::vector<std::string>& argv,
                                             CalcArguments& args, std::ostream& err) {
    // --help here is no request for a calculation: its text is dropped. One stream per thread, since
    // making a stream per row cost a batch row as much as reading its options.
    thread_local std::ostream help(nullptr);
    if (const auto status = parseArguments(cmd, argv, args, help, err))
        return *status == kExitOk ? kExitRefused : *status;
    // The resolution is computed only to run the checks and is then discarded.
    ResolutionChoice resolution;
    return checkArguments(cmd, args, resolution, err);
}

std::optional<int> readCalcArguments(const CalcCommandShape& command, const std::vector<std::string>& argv,
                                     CalcArguments& args, std::ostream& err) {
    return readNotationCalcArguments(withNotationOptions(command), argv, args, err);
}

// The full command: read and check, calculate with hooks, report a refusal or write the result,
// then mark an interrupted run.
int runCalcCommand(const CalcCommandShape& command, const std::vector<std::string>& argv, std::ostream& out,
                   std::ostream& err) {
    // Every calculation command reads the extended notation on request.
    const CalcCommandShape cmd = withNotationOptions(command);
    CalcArguments args;
    if (const auto status = parseArguments(cmd, argv, args, out, err)) return *status;
    ResolutionChoice resolution;
    if (const auto status = checkArguments(cmd, args, resolution, err)) return *status;

    // The workspace is shared. Its centroids flag is set per run, before the calculation starts.
    CalcWorkspace& ws = workspace();
    // Only the tidy formats write centroids; the file and the listing keep the plain passes.
    ws.centroids = isTidy(args.format);
    // The running total is shown only when standard error is a terminal, so redirected errors hold
    // only messages.
    const bool showProgress = args.progress && isatty(STDERR_FILENO);
    // Ctrl+C asks the running calculation to stop at its next level, as Cancel does; a second one
    // ends the whole calculation, so a two-part scan does not run its second part.
    std::optional<InterruptScope> interrupt;
    bool unwritable = false;
    CalcHooks hooks;
    if (gCallingThreadPoll) hooks.worker = WorkerThread::Calling;
    // Returning false here stops the run before any calculation. The output files are probed only
    // when a calculation is about to start.
    hooks.beforeRun = [&](CalcWorkspace& w) {
        if (gStopBeforeCalculation) return false;
        if (!outputsWritable(args, err)) {
            unwritable = true;
            return false;
        }
        attachInterruptGate(w);
        if (gCallingThreadPoll) {
            w.cancelPollHook = callingThreadPoll;
            w.cancelPollContext = &w;
        }
        interrupt.emplace(1, false);
        // Ctrl+C sets the workspace's cancelRequest, the same flag the workspace's cancel uses.
        InterruptScope::watch(0, &w.cancelRequest);
        return true;
    };
    hooks.partTwo = [&](CalcWorkspace& w) {
        // Called between the two parts of a two-part scan, where a second Ctrl+C keeps part two
        // from running.
        InterruptScope::cancelPartTwoAfterSecondPress(w.cancelRequest);
        if (showProgress) err << "\nPart Two\n" << std::flush;
    };
    if (showProgress)
        hooks.progress = [&](double total) {
            err << formatC("\rPresent Total Fractional Abundance: %.5f", total) << std::flush;
        };
    CalcOutcome outcome = runCalculation(args.request, ws, hooks);
    interrupt.reset();
    // A refusal ends with kExitRefused and writes nothing to out.
    if (outcome.refusal) {
        reportRefusal(outcome.messages, *outcome.refusal, args, err);
        return kExitRefused;
    }
    // Nothing ran because beforeRun declined. Unwritable outputs fail, and a stop requested
    // through gStopBeforeCalculation succeeds.
    if (!outcome.ran) return unwritable ? kExitFailure : kExitOk;
    // The progress line is cleared before the warnings, so they do not run onto it.
    if (showProgress) clearProgressLine(err);
    printWarnings(outcome.data, err);
    const int status = writeResult(outcome.data, outcome, args, resolution, out, err);
    // Only a complete write of a cancelled run reaches the notice below. A write failure keeps its
    // own status.
    if (status != kExitOk || !outcome.cancelled) return status;
    // A partial result looks complete in every format but JSON's: say so, and exit as Ctrl+C does.
    err << "marvolen-cli " << cmd.name << ": stopped by Ctrl+C; the results written are those reached\n";
    return kExitInterrupted;
}

}  // namespace mv::cli
