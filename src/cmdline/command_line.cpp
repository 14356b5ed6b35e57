#include "cmdline/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kestrix::cmdline {

namespace {

// The house layout: usage lines first, then the description, the positionals and the
// options by group, then the footer.
class HelpLayout final : public CLI::Formatter {
 public:
  explicit HelpLayout(std::string usage) : usage_(std::move(usage)) {}

  // A positional is shown by its option text ("FILE|-") when it has one, with no type.
  std::string make_option_name(const CLI::Option* opt, bool isPositional) const override {
    if (isPositional && !opt->get_option_text().empty()) return opt->get_option_text();
    return CLI::Formatter::make_option_name(opt, isPositional);
  }
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_positional() ? std::string() : CLI::Formatter::make_option_opts(opt);
  }
  // Without the padding CLI11 leaves after an option that has no description.
  std::string make_option(const CLI::Option* opt, bool isPositional) const override {
    std::string text = CLI::Formatter::make_option(opt, isPositional);
    std::string out;
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      std::string line = text.substr(lineStart, i - lineStart);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + '\n';
      lineStart = i + 1;
    }
    return out + text.substr(lineStart);
  }

  // Groups in the order their first option was added, one blank line apart.
  std::string Groups(const CLI::App* app) const {
    std::string out;
    for (const std::string& group : app->get_groups()) {
      const auto options = app->get_options([&group](const CLI::Option* opt) {
        return opt->get_group() == group && opt->nonpositional();
      });
      if (!group.empty() && !options.empty()) out += make_group(group, false, options);
    }
    return out;
  }

  std::string make_help(const CLI::App* app, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override {
    std::ostringstream out;
    out << usage_;
    if (!app->get_description().empty()) out << '\n' << app->get_description();
    out << make_positionals(app) << Groups(app);
    if (!app->get_footer().empty()) out << '\n' << app->get_footer();
    return out.str();
  }

 private:
  std::string usage_;
};

std::string Figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

std::unique_ptr<CLI::App> MakeApp(const std::string& name, ToolHelp help) {
  auto app = std::make_unique<CLI::App>(help.description, name);
  app->footer(help.footer);
  auto layout = std::make_shared<HelpLayout>(help.usage);
  layout->column_width(help.column);
  app->formatter(layout);
  app->set_help_flag("-h,--help", "show this text")->group(help.helpGroup);
  app->option_defaults()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->disable_flag_override();
  return app;
}

Parsed Parse(CLI::App& app, const std::vector<std::string>& args, std::string& error) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return Parsed::kHelp;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    for (char& c : error) {
      if (c == '\n') c = ' ';
    }
    return Parsed::kError;
  }
  return Parsed::kOk;
}

std::string Help(const CLI::App& app) {
  return app.help();
}

void PrintUsageError(std::ostream& err, const std::string& name, const std::string& error) {
  err << name << ": " << error << "\nRun with --help for more information.\n";
}

CLI::Validator Number(double lo, double hi, bool aboveLo) {
  const std::string range = (aboveLo ? "above " : "") + Figure(lo) + " to " + Figure(hi);
  return CLI::Validator(
      [lo, hi, aboveLo, range](std::string& text) -> std::string {
        double v = 0.0;
        if (!ParseDouble(text, v)) return "Value " + text + " is not a number";
        if (v < lo || v > hi || (aboveLo && v == lo)) {
          return "Value " + text + " not in range " + range;
        }
        return {};
      },
      "NUMBER in [" + range + "]");
}

CLI::Validator WholeNumber(long long lo, long long hi) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        long long v = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        if (ec == std::errc::result_out_of_range) return "Value " + text + " not in range " + range;
        if (ec != std::errc() || ptr != end || text.empty()) {
          return "Value " + text + " is not a whole number";
        }
        if (v < lo || v > hi) return "Value " + text + " not in range " + range;
        return {};
      },
      "INT in [" + range + "]");
}

CLI::Validator NotEmpty(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        return text.empty() ? "wants " + what + ", not an empty argument" : std::string();
      },
      what);
}

bool ParseInt(std::string_view text, int& out) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return false;
  out = value;
  return true;
}

bool ParseDouble(std::string_view text, double& out) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
  out = value;
  return true;
}

}  // namespace kestrix::cmdline
