// marvolen-cli batch: one calculation per row of a TSV file whose header names the calculation
// commands' own options; the results as one tidy table with a row column, or as JSON lines.

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/interrupt_gate.h"
#include "cli/notation_options.h"
#include "cli/options.h"
#include "control/regular_rows.h"
#include "control/result_warnings.h"
#include "document/data_set_file.h"
#include "isodata/element_table.h"
#include "tidy/tidy.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace mv::cli {

namespace {

constexpr const char* kPrefix = "marvolen-cli batch: ";
constexpr int kMaxJobs = InterruptScope::kSlots;  // each job's calculation is watched for Ctrl+C

// The calculation commands a row's scan column names, by the commands' own names.
const CalcCommandShape& (*const kScans[])() = {regularCommandShape, precursorCommandShape, neutralLossCommandShape,
                                               productCommandShape, msnCommandShape};

// The options a row of scan may fill: the command's own and the notation's.
std::set<std::string> optionsOf(const CalcCommandShape& command) {
    std::set<std::string> names;
    for (const auto& o : command.options) names.insert(o.name);
    for (const auto& o : notationOptions()) names.insert(o.name);
    return names;
}

// optionsOf each scan of kScans, made once: building the sets for every row cost a small ion's row a
// tenth of its time.
const std::set<std::string>& allowedOptions(size_t scan) {
    static const auto sets = [] {
        std::vector<std::set<std::string>> all;
        for (const auto command : kScans) all.push_back(optionsOf(command()));
        return all;
    }();
    return sets[scan];
}

// Each scan of kScans with the notation's options, made once for the same reason.
const CalcCommandShape& commandOf(size_t scan) {
    static const auto commands = [] {
        std::vector<CalcCommandShape> all;
        for (const auto command : kScans) all.push_back(withNotationOptions(command()));
        return all;
    }();
    return commands[scan];
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \r") - first + 1);
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(trimmed(line.substr(start, tab - start)));
    cells.push_back(trimmed(line.substr(start)));
    return cells;
}

// A header name as the column it means: "stop-fa", "stop_fa", "--stop-fa" and "Stop-FA" are one.
std::string columnName(std::string text) {
    if (text.rfind("--", 0) == 0) text.erase(0, 2);
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '_') c = '-';
    }
    return text;
}

struct Row {
    int line = 0;    // in the file, from 1
    int number = 0;  // among the data rows, from 1: the output's row column
    std::vector<std::string> cells;
};

// Columns that name a row instead of setting an option: carried into each of its output rows.
constexpr const char* kKeyColumns[] = {"id", "name"};

struct Input {
    // Column names as options ("--charge"), or "scan", "formula", "id" and "name".
    std::vector<std::string> columns;
    std::vector<Row> rows;

    // The index of the column named name, if there is one.
    std::optional<size_t> column(const std::string& name) const {
        const auto it = std::find(columns.begin(), columns.end(), name);
        return it == columns.end() ? std::nullopt : std::optional(static_cast<size_t>(it - columns.begin()));
    }
    // The row's field of the column named name; empty when there is no such column.
    std::string field(const Row& row, const std::string& name) const {
        const auto c = column(name);
        return c && *c < row.cells.size() ? row.cells[*c] : std::string();
    }
};

bool isPlainColumn(const std::string& name) {
    return name == "scan" || name == "formula" ||
           std::find(std::begin(kKeyColumns), std::end(kKeyColumns), name) != std::end(kKeyColumns);
}

// Reads the header and the rows; an error text when the file as a whole cannot be used.
std::string readInput(std::istream& in, Input& input) {
    std::set<std::string> known{std::begin(kKeyColumns), std::end(kKeyColumns)};
    known.insert({"scan", "formula"});
    for (const auto scan : kScans)
        for (const auto& name : optionsOf(scan())) known.insert(name.substr(2));
    std::string line;
    int lineNumber = 0;
    bool haveHeader = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        // A byte-order mark, as editors on some systems write one before UTF-8 text.
        if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (trimmed(line).empty() || line[0] == '#') continue;  // blank lines and comments
        std::vector<std::string> cells = splitTabs(line);
        if (!haveHeader) {
            std::set<std::string> seen;
            for (const std::string& cell : cells) {
                const std::string name = columnName(cell);
                if (!known.count(name))
                    return "line " + std::to_string(lineNumber) + ": '" + excerpt(cell) +
                           "' is no column: the header names scan, formula, id, name and the options of the "
                           "calculation commands without their dashes (charge, product, stop-fa, ...)";
                if (!seen.insert(name).second)
                    return "line " + std::to_string(lineNumber) + ": the column '" + name + "' is named twice";
                input.columns.push_back(isPlainColumn(name) ? name : "--" + name);
            }
            haveHeader = true;
            continue;
        }
        input.rows.push_back({lineNumber, static_cast<int>(input.rows.size()) + 1, std::move(cells)});
    }
    if (in.bad()) return "the input could not be read";
    if (!haveHeader) return "the input has no header line naming its columns (scan, formula, charge, ...)";
    return {};
}

// The field a refusal concerns, from the option the message names.
std::string fieldOf(const std::string& option) {
    if (option == "FORMULA") return "formula";
    return option.rfind("--", 0) == 0 ? option.substr(2) : option;
}

// Messages of the program, one line each, as one line of the batch's report.
std::string joinLines(const std::string& text, const std::string& dropPrefix) {
    std::string joined;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!dropPrefix.empty() && line.rfind(dropPrefix, 0) == 0) line.erase(0, dropPrefix.size());
        if (line.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return joined;
}

struct RowResult {
    bool ready = false;
    bool written = false;  // computed and to be written (not refused, not cancelled)
    std::string text;      // its output
    std::string report;    // its messages for standard error
    bool refused = false;
};

class BatchRun {
public:
    BatchRun(const Input& input, OutputFormat format, int jobs)
        : input_(input), format_(format), jobs_(jobs), results_(input.rows.size()) {}

    // Runs the rows on jobs threads, writing each result in input order through write (called by
    // one worker at a time); returns the number of rows that were neither written nor refused
    // because Ctrl+C stopped the run.
    size_t run(const std::function<void(const RowResult&)>& write) {
        write_ = &write;
        std::vector<std::thread> workers;
        workers.reserve(static_cast<size_t>(jobs_));
        for (int j = 0; j < jobs_; ++j) workers.emplace_back([this, j] { work(j); });
        for (auto& w : workers) w.join();
        return results_.size() - written_;
    }

private:
    // Writes the results that are due, in order, unless another worker is writing them already: the
    // worker that completes the next row writes it, so that no row waits for a thread of its own to
    // be woken (a hand-over per row cost a small ion's row a tenth of its time). The lock is let go
    // while writing; a result stored meanwhile is seen by the writing worker's next look.
    void deliver(std::unique_lock<std::mutex>& lock) {
        if (delivering_) return;
        delivering_ = true;
        while (written_ < results_.size() && results_[written_].ready) {
            RowResult result = std::move(results_[written_]);
            results_[written_] = RowResult{};
            ++written_;
            changed_.notify_all();  // the window moves on
            lock.unlock();
            (*write_)(result);
            lock.lock();
        }
        delivering_ = false;
    }

    void work(int slot) {
        // Made for the first row that calculates: a workspace is large, and refused rows need none.
        std::unique_ptr<CalcWorkspace> ws;
        std::unique_ptr<RegularRows> rows;
        const auto workspace = [&]() -> RegularRows& {
            if (!ws) {
                ws = std::make_unique<CalcWorkspace>();
                // Every row is written as tidy output, with its peaks' centroids.
                ws->centroids = true;
                if (slot == 0) attachInterruptGate(*ws);  // the test seam parks the first worker
                rows = std::make_unique<RegularRows>(*ws);
            }
            InterruptScope::watch(slot, &ws->cancelRequest);
            return *rows;
        };
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Rows are taken at most a window ahead of the writer, so the results held stay few.
                changed_.wait(lock, [&] {
                    return taken_ >= results_.size() || taken_ < written_ + kWindow * jobs_ ||
                           InterruptScope::presses() > 0;
                });
                if (taken_ >= results_.size() || InterruptScope::presses() > 0) break;
                index = taken_++;
            }
            RowResult result = calculate(input_.rows[index], workspace);
            InterruptScope::watch(slot, nullptr);
            std::unique_lock<std::mutex> lock(mutex_);
            results_[index] = std::move(result);
            results_[index].ready = true;
            deliver(lock);
        }
    }

    // A report line's opening: where the row stands in the file, and which row of the output it is.
    std::string rowPlace(const Row& row) const {
        std::string place =
            kPrefix + std::string("line ") + std::to_string(row.line) + ", row " + std::to_string(row.number);
        if (const std::string id = input_.field(row, "id"); !id.empty()) place += ", id '" + excerpt(id) + "'";
        return place;
    }

    RowResult refuse(const Row& row, const std::string& field, const std::string& message) const {
        RowResult r;
        r.refused = true;
        r.report = rowPlace(row) + (field.empty() ? std::string() : ", field " + field) + ": " + message + '\n';
        return r;
    }

    // workspace: the worker's rows on its workspace, watched for Ctrl+C from the call on.
    RowResult calculate(const Row& row, const std::function<RegularRows&()>& workspace) const {
        // A missing field would silently leave its option at the default, a surplus one be lost.
        if (row.cells.size() != input_.columns.size())
            return refuse(row, "",
                          std::to_string(row.cells.size()) + (row.cells.size() == 1 ? " field" : " fields") +
                              ", but the header names " + std::to_string(input_.columns.size()));
        std::string scanName = "regular";
        for (size_t c = 0; c < row.cells.size(); ++c)
            if (input_.columns[c] == "scan" && !row.cells[c].empty()) scanName = columnName(row.cells[c]);
        size_t named = std::size(kScans);
        for (size_t k = 0; k < std::size(kScans); ++k)
            if (scanName == kScans[k]().name) named = k;
        if (named == std::size(kScans))
            return refuse(row, "scan",
                          "'" + excerpt(scanName) + "' is no scan: regular, precursor, neutral-loss, product or msn");
        const CalcCommandShape& command = kScans[named]();
        const std::set<std::string>& allowed = allowedOptions(named);

        // The row as the command's arguments: its options, then the formula after "--".
        std::vector<std::string> argv;
        std::optional<std::string> formula;
        std::vector<std::pair<std::string, std::string>> given;  // option, field
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const std::string& column = input_.columns[c];
            const std::string& value = row.cells[c];
            if (value.empty() || (isPlainColumn(column) && column != "formula")) continue;
            if (column == "formula") {
                formula = value;
                continue;
            }
            if (!allowed.count(column))
                return refuse(row, fieldOf(column), std::string(command.name) + " takes no " + column);
            if (column == "--user-element") {
                // Several user elements in one field, separated by ';'.
                std::istringstream items(value);
                for (std::string item; std::getline(items, item, ';');)
                    if (!trimmed(item).empty()) argv.insert(argv.end(), {column, trimmed(item)});
            } else {
                argv.insert(argv.end(), {column, value});
            }
            given.emplace_back(column, fieldOf(column));
        }
        if (formula) argv.insert(argv.end(), {"--", *formula});

        CalcArguments args;
        thread_local std::ostringstream why;  // one per worker: making one per row cost a row a tenth of its time
        why.str(std::string());
        why.clear();
        if (readNotationCalcArguments(commandOf(named), argv, args, why)) {
            const std::string message = joinLines(why.str(), "marvolen-cli " + std::string(command.name) + ": ");
            std::string field;
            for (const auto& [option, name] : given)
                if (message.find(option) != std::string::npos) {
                    field = name;
                    break;
                }
            if (field.empty() && message.find("formula") != std::string::npos) field = "formula";
            return refuse(row, field, message);
        }
        if (stopBeforeCalculation()) {
            RowResult accepted;
            accepted.written = true;
            return accepted;
        }
        CalcHooks hooks;
        hooks.worker = WorkerThread::Calling;  // this thread is a worker already
        // Part Two clears the cancel request; after a second Ctrl+C the second part is cancelled too.
        hooks.partTwo = [](CalcWorkspace& w) { InterruptScope::cancelPartTwoAfterSecondPress(w.cancelRequest); };
        RegularRows& rows = workspace();
        const CalcOutcome& outcome = rows.run(args.request, hooks);
        if (outcome.refusal) return refuseCalculation(row, outcome, args);
        if (!outcome.ran || outcome.cancelled) return {};  // a second Ctrl+C: nothing to write

        RowResult r;
        r.written = true;
        TidyResult tidy = tidyResult(outcome);
        for (const std::string& w : closingWarnings(outcome.data, relIntWarningOf(outcome.data)))
            r.report += rowPlace(row) + ": " + w + '\n';
        std::vector<std::pair<std::string, TidyValue>> keys{{"row", int64_t{row.number}}};
        if (input_.column("id")) keys.emplace_back("id", input_.field(row, "id"));
        if (format_ == OutputFormat::Json) {
            // The row's name names its data set, in the place of the file's own name.
            if (input_.column("name")) tidy.name = input_.field(row, "name");
            r.text = renderJson(tidy, keys);
        } else {
            if (input_.column("name")) keys.emplace_back("name", input_.field(row, "name"));
            std::string ion = input_.field(row, "formula");
            if (ion.empty()) ion = input_.field(row, "--peptide");
            std::vector<TidyValue> before;
            before.reserve(keys.size());
            for (auto& [key, value] : keys) before.push_back(std::move(value));
            appendTsvRows(r.text, tidy, before, {TidyValue(std::move(ion))});
        }
        return r;
    }

    RowResult refuseCalculation(const Row& row, const CalcOutcome& outcome, const CalcArguments& args) const {
        const CalcRefusal& refusal = *outcome.refusal;
        std::string message;
        for (const auto& m : outcome.messages) {
            if (!message.empty()) message += ' ';
            message += joinLines(m, "");
        }
        if (refusal.userElement >= 0) {
            const std::string symbol = ElementTable::symbol(refusal.userElement);
            if (refusal.message.empty())
                message =
                    missingIsotopeData(refusal, "in the user-element field as " + symbol + "=LIGHT[,HEAVY:FA]...");
            return refuse(row, "user-element", message);
        }
        std::string field;
        if (const auto argument = refusedArgument(refusal, args)) field = fieldOf(argument->first);
        if (field.empty() && message.find("charge") != std::string::npos)  // checks of the charges
            field = message.find("Product") != std::string::npos ? "product-charge" : "charge";
        if (!field.empty() && !refusal.value.empty()) message += " ('" + excerpt(refusal.value) + "')";
        return refuse(row, field, message);
    }

    static constexpr size_t kWindow = 64;
    const Input& input_;
    const OutputFormat format_;
    const int jobs_;
    std::vector<RowResult> results_;
    const std::function<void(const RowResult&)>* write_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t taken_ = 0;
    size_t written_ = 0;
    bool delivering_ = false;
};

void printBatchHelp(std::ostream& out) {
    out << "Usage: marvolen-cli batch [FILE|-] [--format tsv|json] [-j N] [-o FILE]\n\n"
           "Runs one calculation per row of FILE (standard input when FILE is - or not given), a\n"
           "tab-separated table whose header line names its columns: scan (regular, precursor,\n"
           "neutral-loss, product or msn; regular when there is no such column), formula, and the\n"
           "options of the calculation commands without their dashes (charge, product, product-charge,\n"
           "stop-fa, max-precursor-peak, steps, precursor-peak, product1-peak, product2, components,\n"
           "max-ions, user-element, notation, ion, peptide, mods, ...). An empty field leaves its option\n"
           "out; a user-element field may hold several elements separated by ';'. Blank lines and lines\n"
           "starting with # are skipped; every other row has as many fields as the header. Columns id\n"
           "and name name a row: their text is carried into each of its output rows.\n\n"
           "Options:\n"
           "  --format tsv|json          tsv (default): one table for all rows, the rows of --format tsv\n"
           "                             with a first column row (the data row's number, from 1), then\n"
           "                             id and name if given, and a last column ion (the formula as\n"
           "                             entered); json: one line per row, the object of --format json\n"
           "                             with members row and id first, name the row's name if given\n"
           "  -j, --jobs N               run N calculations at once (1 to 64, default 1)\n"
           "  -o, --output FILE          write to FILE instead of standard output\n"
           "  --no-progress              accepted for the calculation commands' sake; batch shows none\n"
           "  -h, --help                 show this help\n\n"
           "Results come in the order of the rows. A refused row is reported on standard error with its\n"
           "line, row and field, the other rows are still calculated, and the exit status is 2. Ctrl+C stops\n"
           "taking rows: the rows under way finish and every row written stays (exit status 130); a\n"
           "second Ctrl+C also cancels the rows under way.\n";
}

// What the batch command's options say.
struct BatchOptions {
    OutputFormat format = OutputFormat::Tsv;
    std::string outputPath;  // -o FILE: the whole output written there at the end
    int jobs = 1;
    std::string inputPath = "-";
};

// Reads the options into options; nothing when the command may go on, else its exit status.
std::optional<int> readBatchOptions(const std::vector<std::string>& argv, BatchOptions& options, std::ostream& out,
                                    std::ostream& err) {
    std::string jobsText = "1";
    std::vector<OptionRow> rows;
    OptionRow formatRow{"--format", "tsv|json", [&](const std::string& v) {
                            const auto named = outputFormatNamed(v);
                            if (named && isTidy(*named)) options.format = *named;
                            return named && isTidy(*named)
                                       ? std::string()
                                       : kPrefix + std::string("--format is tsv or json, not '") + excerpt(v) + "'";
                        }};
    formatRow.needs = "a value tsv or json";
    rows.push_back(std::move(formatRow));
    OptionRow jobsRow{"--jobs", "N", [&](const std::string& v) {
                          jobsText = v;
                          return std::string();
                      }};
    jobsRow.shortName = "-j";
    rows.push_back(std::move(jobsRow));
    OptionRow output{"--output", "FILE", [&](const std::string& v) {
                         options.outputPath = v;
                         if (v.empty() || v.find('\0') != std::string::npos)
                             return kPrefix + std::string("-o needs a file name");
                         return std::string();
                     }};
    output.shortName = "-o";
    rows.push_back(std::move(output));
    rows.push_back({"--no-progress", nullptr, [](const std::string&) { return std::string(); }});

    ParsedOptions parsed;
    if (const auto error = parseOptions(rows, argv, 1, parsed)) {
        writeOptionError(err, kPrefix, *error, "input file");
        return kExitRefused;
    }
    if (parsed.help) {
        printBatchHelp(out);
        return kExitOk;
    }
    int jobs = 0;
    const auto [end, ec] = std::from_chars(jobsText.data(), jobsText.data() + jobsText.size(), jobs);
    if (ec != std::errc() || end != jobsText.data() + jobsText.size() || jobs < 1 || jobs > kMaxJobs) {
        err << kPrefix << "-j takes a number of calculations from 1 to " << kMaxJobs << ", not '" << excerpt(jobsText)
            << "'\n";
        return kExitRefused;
    }
    options.jobs = jobs;
    if (!parsed.operands.empty()) options.inputPath = parsed.operands.front();
    return std::nullopt;
}

// Reads the rows from the file named, or from in for "-"; nothing when they are read, else the
// exit status, the reason having gone to err.
std::optional<int> readBatchInput(const std::string& path, std::istream& in, Input& input, std::ostream& err) {
    std::string problem;
    if (path == "-") {
        problem = readInput(in, input);
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            err << kPrefix << "cannot read '" << excerpt(path) << "'\n";
            return kExitRefused;
        }
        problem = readInput(file, input);
    }
    if (!problem.empty()) {
        err << kPrefix << problem << '\n';
        return kExitRefused;
    }
    return std::nullopt;
}

// The TSV header: row, the key columns the input has, the result's columns and the ion.
std::string tsvHeader(const Input& input) {
    std::vector<std::string> columns{"row"};
    for (const char* key : kKeyColumns)
        if (input.column(key)) columns.emplace_back(key);
    const TidyTable empty = tidyTable(TidyResult{});
    columns.insert(columns.end(), empty.columns.begin(), empty.columns.end());
    columns.emplace_back("ion");
    return renderTsv({columns, {}});
}

}  // namespace

int batchCommand(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    return batchCommand(argv, std::cin, out, err);
}

int batchCommand(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& err) {
    BatchOptions options;
    if (const auto status = readBatchOptions(argv, options, out, err)) return *status;

    // The output file is written at the end; that it can be is known before the first row runs.
    const std::string& outputPath = options.outputPath;
    if (!outputPath.empty())
        if (const auto failure = checkWritable(outputPath)) {
            err << *failure << '\n';
            return kExitFailure;
        }

    Input input;
    if (const auto status = readBatchInput(options.inputPath, in, input, err)) return *status;

    std::string held;  // with -o, the whole output, written at the end
    bool outputFailed = false;
    const auto put = [&](const std::string& text, bool flush) {
        if (!outputPath.empty()) {
            held += text;
            return;
        }
        out << text;
        if (flush) out << std::flush;
        if (!out && !outputFailed) {
            err << "marvolen-cli: could not write to standard output\n";
            outputFailed = true;
        }
    };
    if (options.format == OutputFormat::Tsv) put(tsvHeader(input), true);

    bool refused = false;
    size_t stopped = 0;
    {
        // Ctrl+C: the first stops taking rows (the rows under way finish and are written); the
        // second also cancels the rows under way, which are then not written.
        const InterruptScope interrupt(2, true);
        BatchRun batch(input, options.format, options.jobs);
        // Rows reach the output every 100 ms instead of one write each (a write per row cost a small
        // ion's row about a tenth of its time), and before a report, which keeps its place among them.
        auto flushed = std::chrono::steady_clock::now();
        stopped += batch.run([&](const RowResult& r) {
            if (!r.report.empty()) {
                put("", true);
                err << r.report << std::flush;
            }
            refused = refused || r.refused;
            if (r.written) {
                const auto now = std::chrono::steady_clock::now();
                const bool flush = now - flushed >= std::chrono::milliseconds(100);
                if (flush) flushed = now;
                put(r.text, flush);
            }
            if (!r.written && !r.refused) ++stopped;  // cancelled by a second Ctrl+C
        });
    }
    put("", true);
    if (!outputPath.empty() && emit(held, outputPath, out, err) != kExitOk) return kExitFailure;
    if (outputFailed) return kExitFailure;
    if (stopped > 0 || InterruptScope::presses() > 0) {
        err << kPrefix << "stopped by Ctrl+C; " << stopped << " of " << input.rows.size()
            << " rows were not calculated\n";
        return kExitInterrupted;
    }
    return refused ? kExitRefused : kExitOk;
}

}  // namespace mv::cli
