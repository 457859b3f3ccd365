#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace mv::cli {

// Exit statuses of marvolen-cli.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a write failed
constexpr int kExitRefused = 2;  // the input was refused; its message went to stderr
// Ctrl+C stopped the calculation, as a shell reports a program it ends: what was reached is written.
constexpr int kExitInterrupted = 130;

// Runs one marvolen-cli invocation; args exclude the program name. Everything the program prints
// goes to out (results) and err (messages, progress).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The commands, each given the arguments after its name.
int formulaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int regularCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int precursorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int neutralLossCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int productCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int msnCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int fineCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int batchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// batch with in in the place of standard input.
int batchCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// The most isotopologues the fine command lists before refusing (5,000,000); the fuzz target lowers
// it so that each of its runs stays short.
void setFineSpeciesLimit(size_t limit);

}  // namespace mv::cli
