/*
 * Reads a command's arguments against a table of OptionRow entries in one left-to-right pass. Each
 * option is matched by long or short name, takes its value after '=' or from the next argument, is
 * checked for value and repeat rules and by the row's apply, and only then is recorded under the
 * row's long name. The first fault returns at once, leaving parsed with what was read before it.
 */
#include "cli/options.h"

namespace mv::cli {

namespace {

// A lone '-' is an operand because of the size test, as are '-5' and '-0.3'; '-x' and '--x' are
// options.
bool isOption(const std::string& a) { return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9'); }

const OptionRow* rowNamed(const std::vector<OptionRow>& rows, const std::string& name) {
    for (const auto& row : rows)
        if (name == row.name || (row.shortName && name == row.shortName)) return &row;
    return nullptr;
}

}  // namespace

std::optional<OptionError> parseOptions(const std::vector<OptionRow>& rows, const std::vector<std::string>& args,
                                        size_t maxOperands, ParsedOptions& parsed) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || !isOption(a)) {
            if (parsed.operands.size() == maxOperands) return OptionError{OptionError::ExtraOperand, a, "", ""};
            parsed.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            parsed.help = true;
            return std::nullopt;
        }
        std::string typed = a;
        std::optional<std::string> value;
        // Only arguments starting with "--" split at '=': "-o=x" stays whole and is looked up as
        // typed, so it is unknown unless a row has that name.
        if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            typed = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        const OptionRow* row = rowNamed(rows, typed);
        if (!row) return OptionError{OptionError::Unknown, typed, typed, ""};
        const std::string name = row->name;
        if (!row->valueName && value) return OptionError{OptionError::TakesNoValue, typed, name, ""};
        if (row->valueName && !value) {
            if (i + 1 >= args.size()) {
                const std::string needs = row->needs.empty() ? std::string("a value ") + row->valueName : row->needs;
                return OptionError{OptionError::NeedsValue, typed, name, needs};
            }
            value = args[++i];
        }
        // The repeat check comes before apply, so a second use is reported as Repeated even if
        // apply would refuse it; a repeatable option keeps only its last value in given.
        if (!row->repeatable && parsed.given.count(name)) return OptionError{OptionError::Repeated, typed, name, ""};
        if (row->apply)
            if (std::string refusal = row->apply(value.value_or("")); !refusal.empty())
                return OptionError{OptionError::Rejected, typed, name, std::move(refusal)};
        parsed.given[name] = value.value_or("");
    }
    return std::nullopt;
}

}  // namespace mv::cli
