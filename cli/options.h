#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mv::cli {

// One option of a command: --name VALUE, --name=VALUE (or a short alias followed by VALUE), or a
// flag without a value.
struct OptionRow {
    const char* name;                 // "--charge"
    const char* valueName = nullptr;  // "Z"; nullptr for a flag
    // Takes the value; answers the complete refusal text, or an empty string when it is accepted.
    std::function<std::string(const std::string& value)> apply;
    const char* shortName = nullptr;  // "-o"
    bool repeatable = false;          // each use adds to the option (--user-element)
    std::string needs;                // what a missing value is asked as; default "a value " + valueName
};

// Why the arguments were not read. The command words the message.
struct OptionError {
    enum Kind {
        Unknown,       // an option no row names
        NeedsValue,    // the option's value is missing
        TakesNoValue,  // a flag given =VALUE
        Repeated,      // an option that may be given once was given again
        ExtraOperand,  // more operands than the command takes
        Rejected,      // the row's apply refused the value; text is the refusal
    };
    Kind kind;
    std::string typed;  // the option as typed (without =VALUE), or the extra operand
    std::string name;   // the row's name
    std::string text;   // Rejected: the refusal; NeedsValue: what the value is
};

struct ParsedOptions {
    bool help = false;                         // -h or --help came before anything was refused
    std::vector<std::string> operands;         // in order
    std::map<std::string, std::string> given;  // each option given by its row name, with its last value
};

// The one reading of every command's arguments. Options and operands may mix; "--" ends the
// options; an argument of '-' and a digit is an operand (a negative number). A value is taken
// from the next argument whatever it looks like. The first fault ends the reading.
std::optional<OptionError> parseOptions(const std::vector<OptionRow>& rows, const std::vector<std::string>& args,
                                        size_t maxOperands, ParsedOptions& parsed);

}  // namespace mv::cli
