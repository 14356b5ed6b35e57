// How every Kestrix program reads its command line: kestrix-decode, kestrix-send,
// kestrix-skim, kestrix-partner, kestrix-morsegen, the window's own options and the small
// tools. Each builds one CLI11 app through MakeApp, which sets the rules they share:
//
//   - "--name value" and "--name=value" are the same, for every option;
//   - given twice, an option's last value counts;
//   - a flag takes no value ("--invert=yes" is refused);
//   - numbers take the whole argument in C-locale syntax (a decimal point, never a comma),
//     are finite, and are checked against their range;
//   - a bad command line is one line naming the option, then a pointer to --help, and exit
//     status 2;
//   - -h/--help prints the usage lines, the description, the options group by group and the
//     footer (notes and exit statuses), and exit status 0.
//
// Called from main() only; nothing here keeps state between parses.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrix::cmdline {

inline constexpr int kExitUsage = 2;

struct ToolHelp {
  std::string usage;        // the usage lines, "Usage: kestrix-decode [options] FILE|-\n..."
  std::string description;  // what the program does, after the usage lines; may be empty
  std::string footer;       // after the options: notes and exit statuses; may be empty
  std::string helpGroup = "Options";  // the group -h/--help is listed in
  size_t column = 24;                 // where the options' descriptions start
};

// A CLI11 app for the program `name` with the rules above.
std::unique_ptr<CLI::App> MakeApp(const std::string& name, ToolHelp help);

enum class Parsed { kOk, kHelp, kError };

// Parses `args` (argv[1..]). kError leaves one line in `error`.
Parsed Parse(CLI::App& app, const std::vector<std::string>& args, std::string& error);

// The help text --help prints.
std::string Help(const CLI::App& app);

// What a program prints for a bad command line: "NAME: ERROR" and where to look.
void PrintUsageError(std::ostream& err, const std::string& name, const std::string& error);

// A finite number lo..hi, the whole argument (C locale); with `aboveLo`, lo itself is out.
CLI::Validator Number(double lo, double hi, bool aboveLo = false);
// A whole number lo..hi, the whole argument.
CLI::Validator WholeNumber(long long lo, long long hi);
// Anything but an empty argument; `what` names it ("a file name").
CLI::Validator NotEmpty(const std::string& what);

// The whole of `text` as a decimal int (an optional '-', digits, nothing else): for numbers
// inside an option's value ("100,150,100,100").
bool ParseInt(std::string_view text, int& out);
// The whole of `text` as a finite number in C-locale syntax.
bool ParseDouble(std::string_view text, double& out);

// An option whose value is one of `choices` (a name and what it stands for, listed in this
// order in messages); sets `out` to what the name stands for.
template <typename Out, typename T>
CLI::Option* AddChoice(CLI::App& app, const std::string& name, Out& out,
                       std::vector<std::pair<std::string, T>> choices,
                       const std::string& description) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  return app
      .add_option_function<std::string>(
          name,
          [&out, choices](const std::string& value) {
            for (const auto& choice : choices) {
              if (choice.first == value) out = choice.second;
            }
          },
          description)
      ->check(CLI::IsMember(names));
}

// Options with a number lo..hi (see Number and WholeNumber), stored in `out` (a number or an
// std::optional of one).
template <typename Out>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, Out& out, double lo, double hi,
                       const std::string& description, bool aboveLo = false) {
  return app
      .add_option_function<std::string>(
          name,
          [&out](const std::string& value) {
            double v = 0.0;
            ParseDouble(value, v);
            out = v;
          },
          description)
      ->check(Number(lo, hi, aboveLo));
}
template <typename Out>
CLI::Option* AddWholeNumber(CLI::App& app, const std::string& name, Out& out, int lo, int hi,
                            const std::string& description) {
  return app
      .add_option_function<std::string>(
          name,
          [&out](const std::string& value) {
            int v = 0;
            ParseInt(value, v);
            out = v;
          },
          description)
      ->check(WholeNumber(lo, hi));
}

}  // namespace kestrix::cmdline
