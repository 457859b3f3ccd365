#pragma once

#include "base/scan_type.h"
#include "cli/options.h"
#include "control/calculation.h"
#include "control/notation_entry.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mv::cli {

// What a calculation command prints: the data-set file, the listing as the view shows it, or the
// results as data (TSV, JSON).
enum class OutputFormat { Data, Listing, Tsv, Json };

// The format a --format value names ("data", "listing", "tsv", "json"), if any.
std::optional<OutputFormat> outputFormatNamed(const std::string& name);
// The value that names format.
const char* outputFormatName(OutputFormat format);
// Whether format is one of the tidy formats, which carry every number in full and the centroids.
constexpr bool isTidy(OutputFormat format) { return format == OutputFormat::Tsv || format == OutputFormat::Json; }

// What a calculation command's arguments say: the request they make, and how to run and print it.
struct CalcArguments {
    CalcRequest request;
    // Option name of each request entry, to say which argument a refusal concerns.
    std::map<FormParam, std::string> optionOf;
    std::map<int, std::string> userElementArgument;  // --user-element value by element
    bool progress = true;
    std::string outputPath;                    // -o FILE: write there instead of standard output
    OutputFormat format = OutputFormat::Data;  // --format
    std::string spectrum;                      // --spectrum: empty, "unit" or a resolution; prints the spectrum file
    std::string exportPath;                    // --export FILE: also writes the plot as a picture
    std::map<std::string, std::string> given;  // each option given, with its value
};

// One option of a calculation command.
struct CalcOption {
    const char* name;       // e.g. "--charge"
    const char* valueName;  // e.g. "Z"; nullptr for a flag
    std::string help;
    // Puts the value into args; returns an error text, or an empty string when accepted.
    std::function<std::string(const std::string& value, CalcArguments& args)> apply;
    bool required = false;
    bool repeatable = false;
};

// A calculation command's description, used for both parsing and --help.
struct CalcCommandShape {
    const char* name;      // "regular"
    const char* synopsis;  // usage line after the command name
    const char* summary;   // one paragraph
    ScanType scan;
    std::vector<CalcOption> options;
    // Checks of the options given taken together, once all are read: an error text or empty.
    std::function<std::string(const CalcArguments&)> check;
};

// Parses the arguments, runs the calculation and prints the data-set file on out. Refusals print
// their message on err and answer kExitRefused.
int runCalcCommand(const CalcCommandShape& cmd, const std::vector<std::string>& argv, std::ostream& out,
                   std::ostream& err);

// Reads a calculation command's arguments as the command itself does (its options, the extended
// notation, the checks of the options taken together) without calculating. Nothing when they are
// accepted; else the exit status, the reason having gone to err. The batch command runs rows so.
std::optional<int> readCalcArguments(const CalcCommandShape& cmd, const std::vector<std::string>& argv,
                                     CalcArguments& args, std::ostream& err);

// The command with the extended notation's options, which every calculation command reads.
CalcCommandShape withNotationOptions(const CalcCommandShape& cmd);

// readCalcArguments for a command that has the notation's options already (withNotationOptions),
// for a caller that reads many rows of one command: copying its options cost a row more than
// reading them.
std::optional<int> readNotationCalcArguments(const CalcCommandShape& cmd, const std::vector<std::string>& argv,
                                             CalcArguments& args, std::ostream& err);

// The calculation commands' descriptions.
const CalcCommandShape& regularCommandShape();
const CalcCommandShape& precursorCommandShape();
const CalcCommandShape& neutralLossCommandShape();
const CalcCommandShape& productCommandShape();
const CalcCommandShape& msnCommandShape();

// The MSn commands' generation options (--product1-peak, --product2, ...) against --steps: an error
// text, or empty when they match.
std::string checkMsnGenerations(const CalcArguments& args);

// Tests and fuzzers only: while set, runCalcCommand answers kExitOk once every parameter has been
// accepted, just before the calculation would start, and writes nothing.
void setStopBeforeCalculation(bool stop);
// Whether it is set: batch then takes a row whose arguments are accepted as written, with no output.
bool stopBeforeCalculation();

// Hosts that cannot start a thread (the browser build, whose page runs it in a worker of its own):
// while poll is set, runCalcCommand runs the calculation on the calling thread and calls poll with
// the workspace at every cancel poll of the engines, before the cancel byte is read, so that it can
// report the running total and set the cancel request.
void setCallingThreadHost(void (*poll)(CalcWorkspace& ws));

// Writes a command's result to outputPath, or to out when it is empty; a failed write is reported
// on err with the file's name and answers kExitFailure.
int emit(const std::string& bytes, const std::string& outputPath, std::ostream& out, std::ostream& err);

// Option table entries. A field option puts its value into the request's entry for param.
CalcOption fieldOption(const char* name, const char* valueName, std::string help, FormParam param,
                       bool required = false);
CalcOption chargeOption();
CalcOption stopOption();
// --components FIRST:LAST ticks the listing check box and fills the range fields.
CalcOption componentsOption(const char* help);
CalcOption maxIonsOption();
// --user-element; componentsPossible tells whether the command may list components, where HEAVY is
// an exact mass instead of a mass-number increment.
CalcOption userElementOption(const char* where, bool componentsPossible);

// A refused calculation as the calculation commands and batch word it, beside missingIsotopeData.
// The option a refusal concerns and the value given for it, when it names one: the user element's
// --user-element argument, or the option of the refused field.
std::optional<std::pair<std::string, std::string>> refusedArgument(const CalcRefusal& refusal,
                                                                   const CalcArguments& args);

// A refused request on err: the program's messages as the dialogs showed them, then which argument
// it was (or how to give a user element's missing isotope data), and a hint when the plain notation
// refused a formula the extended notation reads.
void reportRefusal(const std::vector<std::string>& messages, const CalcRefusal& refusal, const CalcArguments& args,
                   std::ostream& err, const char* exactMassReason = "components are listed");

// A refused argument's message line as the calculation commands and batch write it, behind prefix;
// operand names what the command takes one of ("formula", "input file").
void writeOptionError(std::ostream& err, const std::string& prefix, const OptionError& error, const char* operand);

}  // namespace mv::cli
