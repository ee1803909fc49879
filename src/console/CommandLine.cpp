/*
 * Turns the typed arguments into a CommandLine and lays out the help, both from one table of
 * commands. CLI11 splits the words and runs the option callbacks, which fill the line; parse()
 * then applies the program's own rules in a fixed order. Unknown words and options are let through
 * the parser on purpose, so that parse() can name them in its own wording. Help goes before
 * version, and both go before any error. The language functions share the list of codes, whose
 * positions are the language numbers.
 */
#include "CommandLine.h"

#include "lang/Catalogue.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace
{
// In catalogue order; a second spelling follows a comma.
const char* const codes[numLanguages] = { "en", "fr", "de", "es", "it", "nl", "ru", "pt",
                                          "zh-Hans,zh-CN", "zh-Hant,zh-TW", "ko", "ja" };

// Help texts are laid out in two columns; a longer name takes a line of its own.
constexpr int nameWidth = 22;

// One way to type a command. A command with two usages, such as update, has two forms under one
// name.
struct Form
{
    const char* synopsis;      // the command as typed, with what it takes
    const char* description;   // lines for the second column
};

// An entry here becomes a subcommand, a help row per form and the source of commandName(). Its
// first form's description also goes to the parser, so forms must not be empty.
struct CommandEntry
{
    const char* name;
    CommandLine::Command command;
    bool takesFolder;
    std::vector<Form> forms;
};

// The table is built once and lives until the program ends, so parse() can keep a pointer to an
// entry.
const std::vector<CommandEntry>& commandTable()
{
    static const std::vector<CommandEntry> table {
        { "devices", CommandLine::Command::devices, false,
          { { "devices", "show the connected KVL-330, its version and date code\n"
                         "(asks the device only; nothing is written)" } } },
        { "check", CommandLine::Command::check, true,
          { { "check [FOLDER]", "check the update files and the device, as the window's\n"
                                "OK does, and show what an update would write" } } },
        { "update", CommandLine::Command::update, true,
          { { "update [FOLDER] [--yes]", "write the update; asks once before writing unless --yes" },
            { "update --all [FOLDER] [--yes] [--force]", "write every KVL-330 connected now, all at once" } } },
        { "watch", CommandLine::Command::watch, true,
          { { "watch [FOLDER] [--yes] [--force] [--count N] [--idle-timeout SECONDS]",
              "write each KVL-330 as it is plugged in, several at once,\n"
              "until N are updated, no unit arrived for SECONDS while\n"
              "none was written, or Ctrl+C; an updated\n"
              "unit is written again only after it was unplugged" } } },
        { "history", CommandLine::Command::history, false,
          { { "history", "the update attempts made on this computer, oldest first" } } },
    };
    return table;
}

const char* const description = "Updates the firmware of a KVL-330 from the update files in a folder.";

const char* const footer =
    "Ctrl+C cancels before writing. While the device is written it is refused, as\n"
    "a half-written device must not be left; once the device has made no progress\n"
    "for STALL it stops the update.\n"
    "\n"
    "update --all and watch check the package once, at their start, and write\n"
    "that package to every unit, whatever the folder holds later. They print a\n"
    "line per unit (its device number, versions, time and result), then a tally.\n"
    "They exit with the code of the first unit that failed (by device number for\n"
    "--all, in the order they ended for watch), else 130 when Ctrl+C ended them,\n"
    "else 0.\n"
    "\n"
    "exit codes:\n"
    "  0    done, or nothing to do\n"
    "  1    the program could not run\n"
    "  2    usage error\n"
    "  3    update file error (Error ID 0x0E01-0x0E05, 0x0E32)\n"
    "  4    KVL-330 not connected (0x0E21)\n"
    "  5    the device reported an error (0x0E11, 0x0E31, 0x0E33-0x0E35)\n"
    "  6    transfer error (0x0E36, 0x0E37, 0x0E41)\n"
    "  7    the device library (LIBRARY) was not found\n"
    "  8    another updater is writing the KVL-330s; nothing was written\n"
    "  130  interrupted (Ctrl+C)\n"
    "\n"
    "Each run is written down for support in updater.log, and each update attempt\n"
    "in history.jsonl, in LOGFOLDER.\n";

// Options listed under "options:" in the help; the others are shown in the
// commands that take them.
const char* const listedGroup = "options";
const char* const commandGroup = "command options";
// The options the usage line shows before the command.
const char* const usageOptions[] = { "--json", "--language" };

/** Two columns: the name, then the description's lines below each other. */
std::string twoColumns (const std::string& name, const std::string& text)
{
    // The second column starts after 24 characters: two spaces and a name padded to 22. "check
    // [FOLDER]" has 14 characters and gets 8 spaces. A name of 21 still leaves one space; "update
    // [FOLDER] [--yes]" has 23, so its text starts on the next line, indented by 24.
    std::string out = "  " + name;
    if (name.size() + 2 > (size_t) nameWidth + 1)
        out += "\n" + std::string ((size_t) nameWidth + 2, ' ');
    else
        out += std::string ((size_t) nameWidth - name.size(), ' ');

    for (size_t start = 0;;)
    {
        // On the last line end is npos, and substr then takes the rest of the text.
        const auto end = text.find ('\n', start);
        out += text.substr (start, end - start) + "\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
        out += std::string ((size_t) nameWidth + 2, ' ');
    }
    return out;
}

/** The option as the help shows it: "-y, --yes", "--language CODE". */
std::string optionName (const CLI::Option& option)
{
    std::string names;
    for (const auto& s : option.get_snames())
        names += "-" + s + ", ";
    for (const auto& l : option.get_lnames())
        names += "--" + l + ", ";
    // Drops the last ", ". The option needs at least one dashed name, as the size would wrap below
    // zero otherwise; positionals such as FOLDER must not come here.
    names.resize (names.size() - 2);
    if (! option.get_option_text().empty())
        names += " " + option.get_option_text();
    return names;
}

// The help in our own layout, from the table of commands and the options' own texts.
class HelpLayout : public CLI::Formatter
{
public:
    // Replaces the library's layout as a whole, so an option appears only if it is in the listed
    // group or written into a form's synopsis. CODES is still a plain word in this text;
    // helpText() fills it in.
    std::string make_help (const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::string usage = "usage: " + app->get_name();
        for (const auto* name : usageOptions)
            usage += " [" + optionName (*app->get_option (name)) + "]";
        usage += " COMMAND\n";

        std::string text = usage + "\n" + app->get_description() + "\n\ncommands:\n";
        for (const auto& entry : commandTable())
            for (const auto& form : entry.forms)
                text += twoColumns (form.synopsis, form.description);

        text += "\nFOLDER defaults to the folder that holds this program.\n\noptions:\n";
        for (const auto* option : app->get_options ([] (const CLI::Option* o) { return o->get_group() == listedGroup; }))
            text += twoColumns (optionName (*option), option->get_description());

        return text + "\n" + app->get_footer();
    }
};

std::string lowered (std::string text)
{
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

/** The table as CLI11 takes it; what the options find goes into line, and a
    bad value into line.error (the last one given counts, as --help still
    gets the help). */
std::unique_ptr<CLI::App> makeParser (CommandLine& line, bool& help, bool& version)
{
    // The callbacks hold references to line, help and version, so these must outlive the parser
    // and stay where they are.
    auto app = std::make_unique<CLI::App> (description, "kvl330-update");
    app->formatter (std::make_shared<HelpLayout>());
    app->footer (footer);
    app->allow_extras();
    // Takes away CLI11's own help flag, which would end the parse by throwing. The -h added below
    // only sets a bool, so parse() decides what help outranks.
    app->set_help_flag();

    app->add_flag ("--json", line.json, "one JSON object per line: events, then the result")->group (listedGroup);
    app->add_option_function<std::string> ("--language", [&line] (const std::string& code)
    {
        // A bad code is stored and not thrown, so the parse goes on and a --help in the same
        // command can still be seen.
        line.language = languageForCode (juce::String::fromUTF8 (code.c_str()));
        if (line.language < 0)
            line.error = "unknown language '" + juce::String::fromUTF8 (code.c_str()) + "' (one of "
                       + languageCodes().joinIntoString (", ") + ")";
    }, "texts in this language (CODES); default: the system's")
        ->option_text ("CODE")->group (listedGroup)->trigger_on_parse()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    app->add_flag ("-y,--yes", line.yes, "update without asking")->group (listedGroup);
    app->add_flag ("--all", line.all, "every KVL-330 connected now")->group (commandGroup);
    app->add_flag ("--force", line.force, "with --all and watch: write a unit that already has the\n"
                                          "update's version and date code (skipped otherwise)")->group (listedGroup);

    for (const auto* name : { "--count", "--idle-timeout" })
    {
        // target refers to a member of line and name to a string literal, so both still hold when
        // the callback runs after this loop has ended.
        auto& target = std::string (name) == "--count" ? line.count : line.idleTimeoutSeconds;
        app->add_option_function<std::string> (name, [&line, &target, name] (const std::string& text)
        {
            const auto value = juce::String::fromUTF8 (text.c_str());
            // Nine digits at most keep the value within an int, as 999999999 is below 2147483647.
            // "-5" fails on the minus sign, "0" passes here and fails the test for at least 1, and
            // "007" gives 7.
            const bool number = value.isNotEmpty() && value.containsOnly ("0123456789") && value.length() <= 9;
            if (! number || value.getIntValue() < 1)
                line.error = juce::String (name) + " takes a whole number of at least 1, not '" + value + "'";
            else
                target = value.getIntValue();
            // Notes that the option was typed, as its value alone would not tell parse() to refuse
            // it for commands other than watch.
            line.watchOptions << name << " ";
        }, std::string (name) == "--count" ? "watch: end after N units updated" : "watch: end after SECONDS with no unit")
            ->option_text (std::string (name) == "--count" ? "N" : "SECONDS")->group (commandGroup)
            ->trigger_on_parse()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    }

    app->add_flag_callback ("-h,--help", [&help] { help = true; }, "this text")->group (listedGroup);
    app->add_flag_callback ("--version", [&version] { version = true; }, "the program's version")->group (listedGroup);

    for (const auto& entry : commandTable())
    {
        auto* sub = app->add_subcommand (entry.name, entry.forms.front().description);
        // The options belong to the app, so "update --yes" finds --yes only through fallthrough.
        // An option neither of them knows stays in the subcommand's remaining words for parse() to
        // report.
        sub->fallthrough()->allow_extras();
        // Every word after the command is the command's, for its own count.
        sub->add_option ("FOLDER", "the package folder")->expected (0, CLI::detail::expected_max_vector_size)->allow_extra_args();
    }
    // A word before the command is not one.
    app->add_option ("WORD", "a word before the command")->expected (0, CLI::detail::expected_max_vector_size)->allow_extra_args();
    app->add_subcommand ("help", "this text")->fallthrough()->allow_extras()->group ("");
    // No command at all is allowed here, so that parse() can report it after help and version have
    // had their turn.
    app->require_subcommand (0, 1);
    return app;
}

/** An error CLI11 found, in the words the program has always used. */
juce::String usageError (const CLI::ParseError& error)
{
    const std::string what = error.what();
    // The option's name is the message up to its first colon; without a colon it is the whole
    // message and matches none of the names below.
    const auto name = what.substr (0, what.find (':'));
    // An option typed without its value gets the same words as one with a bad value, shown as ''.
    // Other errors keep the library's text.
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&error) != nullptr)
    {
        if (name == "--language")
            return "unknown language '' (one of " + languageCodes().joinIntoString (", ") + ")";
        if (name == "--count" || name == "--idle-timeout")
            return juce::String (name) + " takes a whole number of at least 1, not ''";
    }
    return juce::String::fromUTF8 (what.c_str());
}
}

// Gives the position in codes, or -1. Case and underscores do not matter: "ZH_cn" is compared as
// "ZH-cn", matches the second spelling in the ninth entry and gives 8. A region is not cut off, so
// "fr-CA" gives -1.
int languageForCode (const juce::String& code)
{
    for (int language = 0; language < numLanguages; ++language)
        for (const auto& spelling : juce::StringArray::fromTokens (codes[language], ",", ""))
            if (spelling.equalsIgnoreCase (code.replaceCharacter ('_', '-')))
                return language;
    return -1;
}

// Only the first spelling is listed: zh-CN is accepted as a language but shown as zh-Hans.
juce::StringArray languageCodes()
{
    juce::StringArray list;
    for (const auto* code : codes)
        list.add (juce::String (code).upToFirstOccurrenceOf (",", false, false));
    return list;
}

CommandLine CommandLine::parse (const juce::StringArray& arguments)
{
    CommandLine line;
    bool help = false, version = false;
    const auto app = makeParser (line, help, version);

    std::vector<std::string> words;
    // CLI11 takes a vector of words from its end, so they go in last first: "check", "dir" is
    // handed over as "dir", "check".
    for (int i = arguments.size(); --i >= 0;)
        words.push_back (arguments[i].toStdString());

    juce::String thrown;
    try
    {
        app->parse (words);
    }
    catch (const CLI::ParseError& error)
    {
        thrown = usageError (error);
    }

    // Help is settled before any error is looked at; line.error may already hold a bad value's
    // text when this returns.
    if (help || app->got_subcommand ("help"))
    {
        line.command = Command::help;
        return line;
    }
    if (version)
    {
        line.command = Command::version;
        return line;
    }
    if (thrown.isNotEmpty())
    {
        // An error from the parser replaces one stored by a callback, and the rules below are not
        // reached, as the words may be only partly sorted.
        line.error = thrown;
        return line;
    }

    // What no option claimed, before and after the command word.
    const CommandEntry* chosen = nullptr;
    // The app's remaining words do not include those of its subcommands, so the chosen command's
    // are added below.
    std::vector<std::string> left = app->remaining();
    for (const auto& entry : commandTable())
    {
        const auto* sub = app->get_subcommand (entry.name);
        if (! sub->parsed())
            continue;
        chosen = &entry;
        for (const auto& word : sub->remaining())
            left.push_back (word);
    }

    // A lone "-" is not taken for an option. Each unknown option overwrites the error, so the last
    // one is named, even over a bad value stored earlier.
    for (const auto& word : left)
        if (word.size() > 1 && word[0] == '-')
            line.error = "unknown option '" + juce::String::fromUTF8 (word.c_str()) + "'";
    if (line.error.isNotEmpty())
        return line;

    // Checked before the missing command, so "foo" alone is reported as an unknown command and not
    // as none given.
    const auto& before = app->get_option ("WORD")->results();
    if (! before.empty())
    {
        line.error = "unknown command '" + juce::String::fromUTF8 (before.front().c_str()) + "'";
        return line;
    }
    if (chosen == nullptr)
    {
        line.error = "no command given";
        return line;
    }

    // The command is set before the rules below run, so it can be valid while error is not empty;
    // callers must look at error first.
    line.command = chosen->command;
    const juce::String name (chosen->name);
    juce::StringArray folders;
    for (const auto& word : app->get_subcommand (chosen->name)->get_option ("FOLDER")->results())
        folders.add (juce::String::fromUTF8 (word.c_str()));

    const bool writes = line.command == Command::update || line.command == Command::watch;

    // The first rule broken gives the message. "history x" has one word where none is allowed, and
    // "check a b" has two where one is. The watch option names were stored with a space after
    // each, so "--count --idle-timeout " becomes "--count, --idle-timeout".
    if (folders.size() > (chosen->takesFolder ? 1 : 0))
        line.error = "too many arguments for '" + name + "'";
    else if (line.yes && ! writes)
        line.error = "--yes belongs to 'update' and 'watch'";
    else if (line.all && line.command != Command::update)
        line.error = "--all belongs to 'update'";
    else if (line.force && ! (line.all || line.command == Command::watch))
        line.error = "--force belongs to 'update --all' and 'watch'";
    else if (line.watchOptions.isNotEmpty() && line.command != Command::watch)
        line.error = line.watchOptions.trim().replace (" ", ", ") + ": only 'watch' takes it";
    else if (! folders.isEmpty())
        line.folder = juce::File::getCurrentWorkingDirectory().getChildFile (folders[0]);

    // With no folder word, line.folder keeps its initial value. A relative path is resolved
    // against the current directory, and an absolute one is used as it is.
    return line;
}

juce::String CommandLine::helpText()
{
    CommandLine line;
    bool help = false, version = false;
    const auto app = makeParser (line, help, version);
    // The replacement is case-sensitive, so the heading "exit codes:" and the CODE after
    // --language stay as they are. LIBRARY, STALL and LOGFOLDER are still plain words in the text
    // returned.
    return juce::String::fromUTF8 (app->help().c_str()).replace ("CODES", languageCodes().joinIntoString (", "));
}

juce::String CommandLine::commandName() const
{
    for (const auto& entry : commandTable())
        if (entry.command == command)
            return entry.name;
    // Help and version are not in the table, so they give an empty name.
    return {};
}
