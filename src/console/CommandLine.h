// The console program's command line: one command, an optional folder and
// the options, checked before anything touches the device. The commands and
// options are one table (CommandLine.cpp), which parses the line and writes
// the help.
#pragma once

#include <juce_core/juce_core.h>

struct CommandLine
{
    enum class Command { none, devices, check, update, watch, history, help, version };

    Command command = Command::none;
    juce::File folder;            // the package folder; the program's own unless given
    bool yes = false;             // write without asking
    bool all = false;             // update: every connected KVL-330 at once
    bool force = false;           // update --all, watch: write a unit that is up to date too
    int count = 0;                // watch: end after this many units updated; 0 for no limit
    int idleTimeoutSeconds = 0;   // watch: end after this long with no unit arriving; 0 for never
    bool json = false;            // one JSON object per line
    int language = -1;            // a catalogue language, or -1 for the system's
    juce::String error;           // why the line is not usable; empty when it is
    juce::String watchOptions;    // the watch-only options given, for the usage error elsewhere

    static CommandLine parse (const juce::StringArray& arguments);
    /** The help, written from the table of commands and options. LIBRARY,
        LOGFOLDER and STALL stand for what only the program knows; the
        language codes are filled in. */
    static juce::String helpText();
    /** The command's word, as typed ("update"); empty for none. */
    juce::String commandName() const;
};

/** The catalogue language for a code such as "ja" or "zh-Hant", or -1. */
int languageForCode (const juce::String& code);
/** The codes --language accepts, in catalogue order. */
juce::StringArray languageCodes();
