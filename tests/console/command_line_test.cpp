// The console's command line as scripts rely on it: where a word may stand,
// which mistakes are named how, and that help and version win over a mistake.
#include <gtest/gtest.h>

#include "console/CommandLine.h"

namespace
{
// One command line and what CommandLine::parse must make of it. The test does not compare each
// field in each row: error is skipped when help or version is expected, command is compared only
// when error is empty, and folder only when it is not empty. The Command::none in an error row is
// therefore there for the reader and is not asserted.
struct LineCase
{
    std::vector<const char*> words;
    CommandLine::Command command;   // none when the line is an error
    const char* error;              // the error's text; empty when there is none (or for help, version)
    const char* folder;             // the folder's name, when one is given
};

// A missing value reads as empty text, which is why "watch --count" is refused with '' in the
// message. A lone "-" counts as a word, so it is an unknown command and not an unknown option. Two
// misplaced options are named together in one message. Help also wins over version: "--version -h"
// expects help.
const LineCase lineCases[] = {
    { { "check", "pkg" },                        CommandLine::Command::check,   "", "pkg" },
    { { "--json", "update", "pkg", "-y" },       CommandLine::Command::update,  "", "pkg" },
    { { "watch", "--count=2", "pkg" },           CommandLine::Command::watch,   "", "pkg" },
    { { "-" , "check" },                         CommandLine::Command::none,    "unknown command '-'", "" },
    { { "pkg", "check" },                        CommandLine::Command::none,    "unknown command 'pkg'", "" },
    { { "update", "a", "b" },                    CommandLine::Command::none,    "too many arguments for 'update'", "" },
    { { "devices", "a" },                        CommandLine::Command::none,    "too many arguments for 'devices'", "" },
    { { "history", "a" },                        CommandLine::Command::none,    "too many arguments for 'history'", "" },
    { { "check", "--bogus" },                    CommandLine::Command::none,    "unknown option '--bogus'", "" },
    { { "watch", "--count" },                    CommandLine::Command::none,    "--count takes a whole number of at least 1, not ''", "" },
    { { "watch", "--idle-timeout", "soon" },     CommandLine::Command::none,    "--idle-timeout takes a whole number of at least 1, not 'soon'", "" },
    { { "update", "--count", "3" },              CommandLine::Command::none,    "--count: only 'watch' takes it", "" },
    { { "check", "--idle-timeout=4", "--count", "2" }, CommandLine::Command::none, "--idle-timeout, --count: only 'watch' takes it", "" },
    { { "--language" },                          CommandLine::Command::none,    "unknown language '' (one of en, fr, de, es, it, nl, ru, pt, zh-Hans, zh-Hant, ko, ja)", "" },
    { { "devices", "--yes" },                    CommandLine::Command::none,    "--yes belongs to 'update' and 'watch'", "" },
    { { "update", "--force" },                   CommandLine::Command::none,    "--force belongs to 'update --all' and 'watch'", "" },
    { {},                                        CommandLine::Command::none,    "no command given", "" },
    { { "watch", "--count", "0", "--help" },     CommandLine::Command::help,    "", "" },
    { { "frobnicate", "--version" },             CommandLine::Command::version, "", "" },
    { { "--version", "-h" },                     CommandLine::Command::help,    "", "" },
    { { "help" },                                CommandLine::Command::help,    "", "" },
};

// Holds no state; TEST_P needs a fixture class to carry the row.
class ConsoleCommandLine : public ::testing::TestWithParam<LineCase> {};
}

// Calls the parser directly, so no program is started and no device or folder has to exist.
TEST_P (ConsoleCommandLine, TakesEachWordWhereItStands)
{
    const auto& c = GetParam();
    juce::StringArray words;
    for (const auto* word : c.words)
        words.add (word);

    const auto line = CommandLine::parse (words);
    // Help and version are answered whatever else the line holds.
    const bool answered = c.command == CommandLine::Command::help || c.command == CommandLine::Command::version;
    // "watch --count 0 --help" holds a bad count, yet only its command is judged. The parser may
    // leave an error text beside help or version without failing here.
    if (! answered)
        EXPECT_EQ (line.error, juce::String (c.error)) << words.joinIntoString (" ");
    // An empty text begins with its terminating zero, so this tests for a row without an error.
    if (*c.error == 0)
        EXPECT_EQ (line.command, c.command) << words.joinIntoString (" ");
    // Only the last part of the path is compared, so the result does not depend on the directory
    // against which "pkg" is resolved. An empty folder in a row means unchecked, not that parse
    // must leave it empty.
    if (*c.folder != 0)
        EXPECT_EQ (line.folder.getFileName(), juce::String (c.folder)) << words.joinIntoString (" ");
}

// Without a name generator the cases are numbered by their place in the table, so a row put in the
// middle renumbers those after it. The words printed on a failure identify the row.
INSTANTIATE_TEST_SUITE_P (Table, ConsoleCommandLine, ::testing::ValuesIn (lineCases));

TEST (ConsoleHelp, NamesEveryCommandFormAndOption)
{
    const auto help = CommandLine::helpText();
    // The line breaks and runs of spaces are part of the match: they pin where a line starts and
    // how the columns align. The language list also stands in the "--language" row of lineCases,
    // so a new language changes both.
    for (const auto* shown : { "usage: kvl330-update [--json] [--language CODE] COMMAND\n",
                               "\n  update --all [FOLDER] [--yes] [--force]\n                        write every",
                               "\n  watch [FOLDER] [--yes] [--force] [--count N] [--idle-timeout SECONDS]\n",
                               "\n  -y, --yes             update without asking\n",
                               "(en, fr, de, es, it, nl, ru, pt, zh-Hans, zh-Hant, ko, ja)",
                               "\nexit codes:\n" })
        EXPECT_TRUE (help.contains (shown)) << shown << "\n" << help;
}
