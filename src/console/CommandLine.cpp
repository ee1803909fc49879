#include "CommandLine.h"

#include "lang/Catalogue.h"

namespace
{
// In catalogue order; a second spelling follows a comma.
const char* const codes[numLanguages] = { "en", "fr", "de", "es", "it", "nl", "ru", "pt",
                                          "zh-Hans,zh-CN", "zh-Hant,zh-TW", "ko", "ja" };
}

int languageForCode (const juce::String& code)
{
    for (int language = 0; language < numLanguages; ++language)
        for (const auto& spelling : juce::StringArray::fromTokens (codes[language], ",", ""))
            if (spelling.equalsIgnoreCase (code.replaceCharacter ('_', '-')))
                return language;
    return -1;
}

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
    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
            line.command = Command::help;
        else if (argument == "--version")
            line.command = line.command == Command::help ? Command::help : Command::version;
        else if (argument == "--yes" || argument == "-y")
            line.yes = true;
        else if (argument == "--json")
            line.json = true;
        else if (argument == "--all")
            line.all = true;
        else if (argument == "--force")
            line.force = true;
        else if (argument == "--count" || argument.startsWith ("--count=")
                 || argument == "--idle-timeout" || argument.startsWith ("--idle-timeout="))
        {
            const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
            const auto value = argument.contains ("=") ? argument.fromFirstOccurrenceOf ("=", false, false)
                                                       : (i + 1 < arguments.size() ? arguments[++i] : juce::String());
            const bool number = value.isNotEmpty() && value.containsOnly ("0123456789") && value.length() <= 9;
            if (! number || value.getIntValue() < 1)
                line.error = name + " takes a whole number of at least 1, not '" + value + "'";
            else
                (name == "--count" ? line.count : line.idleTimeoutSeconds) = value.getIntValue();
            line.watchOptions << name << " ";
        }
        else if (argument == "--language" || argument.startsWith ("--language="))
        {
            const auto code = argument.contains ("=") ? argument.fromFirstOccurrenceOf ("=", false, false)
                                                      : (i + 1 < arguments.size() ? arguments[++i] : juce::String());
            line.language = languageForCode (code);
            if (line.language < 0)
                line.error = "unknown language '" + code + "' (one of " + languageCodes().joinIntoString (", ") + ")";
        }
        else if (argument.startsWith ("-") && argument != "-")
            line.error = "unknown option '" + argument + "'";
        else
            positional.add (argument);
    }

    if (line.command == Command::help || line.command == Command::version)
        return line;

    if (! line.error.isEmpty())
        return line;

    if (positional.isEmpty())
    {
        line.error = "no command given";
        return line;
    }

    const auto name = positional[0];
    positional.remove (0);

    if (name == "devices")        line.command = Command::devices;
    else if (name == "check")     line.command = Command::check;
    else if (name == "update")    line.command = Command::update;
    else if (name == "watch")     line.command = Command::watch;
    else if (name == "history")   line.command = Command::history;
    else if (name == "help")      { line.command = Command::help; return line; }
    else
    {
        line.error = "unknown command '" + name + "'";
        return line;
    }

    const bool writes = line.command == Command::update || line.command == Command::watch;
    const bool takesFolder = line.command == Command::check || writes;

    if (positional.size() > (takesFolder ? 1 : 0))
        line.error = "too many arguments for '" + name + "'";
    else if (line.yes && ! writes)
        line.error = "--yes belongs to 'update' and 'watch'";
    else if (line.all && line.command != Command::update)
        line.error = "--all belongs to 'update'";
    else if (line.force && ! (line.all || line.command == Command::watch))
        line.error = "--force belongs to 'update --all' and 'watch'";
    else if (line.watchOptions.isNotEmpty() && line.command != Command::watch)
        line.error = line.watchOptions.trim().replace (" ", ", ") + ": only 'watch' takes it";
    else if (! positional.isEmpty())
        line.folder = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);

    return line;
}

juce::String CommandLine::commandName() const
{
    switch (command)
    {
        case Command::devices: return "devices";
        case Command::check:   return "check";
        case Command::update:  return "update";
        case Command::watch:   return "watch";
        case Command::history: return "history";
        case Command::none:
        case Command::help:
        case Command::version: break;
    }
    return {};
}
