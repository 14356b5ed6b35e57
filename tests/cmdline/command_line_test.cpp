#include "cmdline/command_line.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrix::cmdline {
namespace {

enum class Afc { kOff, kNarrow };

// A small tool with one option of each kind the programs use.
struct Tool {
  std::optional<int> bar;
  double seconds = 2.0;
  std::optional<Afc> afc;
  bool invert = false;
  std::string file;
  std::unique_ptr<CLI::App> app;

  Tool() {
    ToolHelp help;
    help.usage = "Usage: tool [options] FILE\n";
    help.description = "Does a thing.\n";
    help.footer = "Exit status: 0 done, 2 bad command line.\n";
    app = MakeApp("tool", help);
    AddWholeNumber(*app, "--bar", bar, 1, 423, "tuning bar")->option_text("N");
    AddNumber(*app, "--seconds", seconds, 0.0, 60.0, "how long", true)->option_text("S");
    AddChoice(
        *app, "--afc", afc,
        std::vector<std::pair<std::string, Afc>>{{"off", Afc::kOff}, {"narrow", Afc::kNarrow}},
        "AFC")
        ->option_text("off|narrow");
    app->add_flag("--invert", invert, "key down clears the lines");
    app->add_option("FILE", file, "the recording")
        ->option_text("FILE|-")
        ->check(NotEmpty("a file name"));
  }
  Parsed Run(const std::vector<std::string>& args, std::string& error) {
    return Parse(*app, args, error);
  }
};

TEST(CommandLine, EveryOptionTakesItsValueEitherWayAndTheLastOneCounts) {
  Tool t;
  std::string error;
  ASSERT_EQ(
      t.Run({"--bar=12", "--afc", "narrow", "--seconds=0.5", "rec.wav", "--bar", "13", "--invert"},
            error),
      Parsed::kOk)
      << error;
  EXPECT_EQ(*t.bar, 13);
  EXPECT_EQ(*t.afc, Afc::kNarrow);
  EXPECT_DOUBLE_EQ(t.seconds, 0.5);
  EXPECT_TRUE(t.invert);
  EXPECT_EQ(t.file, "rec.wav");
}

TEST(CommandLine, ValuesAreWholeArgumentsInRangeAndErrorsAreOneLineNamingTheOption) {
  const struct {
    std::vector<std::string> args;
    const char* says;  // nullptr: accepted
  } cases[] = {
      {{"--bar", "423"}, nullptr},
      {{"--bar", "-7"}, "--bar: Value -7 not in range 1 to 423"},
      {{"--bar", "0x10"}, "not a whole number"},
      {{"--bar", "010"}, nullptr},  // decimal, not octal
      {{"--bar", "12x"}, "not a whole number"},
      {{"--bar", "99999999999999999999"}, "not in range"},
      {{"--bar"}, "--bar"},
      {{"--seconds", "1e1"}, nullptr},
      {{"--seconds", "0"}, "not in range above 0 to 60"},
      {{"--seconds", "14,5"}, "not a number"},  // never a decimal comma
      {{"--seconds", " 7"}, "not a number"},
      {{"--seconds", "nan"}, "not a number"},
      {{"--seconds", "inf"}, "not a number"},
      {{"--afc", "wide"}, "--afc: wide not in {off,narrow}"},
      {{"--afc="}, "--afc"},
      {{"--invert=yes"}, "invert"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"a.wav", "b.wav"}, "b.wav"},
      {{""}, "a file name"},
  };
  for (const auto& c : cases) {
    Tool t;
    std::string error;
    const Parsed got = t.Run(c.args, error);
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    if (c.says == nullptr) {
      EXPECT_EQ(got, Parsed::kOk) << error;
      continue;
    }
    EXPECT_EQ(got, Parsed::kError);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  Tool octal;
  std::string error;
  ASSERT_EQ(octal.Run({"--bar", "010"}, error), Parsed::kOk);
  EXPECT_EQ(*octal.bar, 10);
}

TEST(CommandLine, HelpListsUsageEveryOptionAndTheFooter) {
  Tool t;
  std::string error;
  EXPECT_EQ(t.Run({"--bar", "3", "--help"}, error), Parsed::kHelp);
  const std::string help = Help(*t.app);
  EXPECT_EQ(help.rfind("Usage: tool [options] FILE\n\nDoes a thing.\n", 0), 0u) << help;
  for (const char* name :
       {"--bar N", "--seconds S", "--afc off|narrow", "--invert", "FILE", "-h,--help"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_NE(help.find("\n  FILE|-  "), std::string::npos) << "positionals by their option text";
  EXPECT_EQ(help.find(" \n"), std::string::npos) << "no padding at the ends of lines";
  EXPECT_NE(help.find("Exit status: 0 done"), std::string::npos);
  std::ostringstream err;
  PrintUsageError(err, "tool", "--bar: Value 0 not in range 1 to 423");
  EXPECT_EQ(err.str(),
            "tool: --bar: Value 0 not in range 1 to 423\nRun with --help for more information.\n");
}

}  // namespace
}  // namespace kestrix::cmdline
