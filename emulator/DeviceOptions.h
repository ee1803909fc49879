// The options of one virtual KVL-330 as words, the way kvl330-virtual takes
// them on its command line and on each line of a line file: one table, so
// that a unit on a line means what the same options mean on the command line.
#pragma once

#include "VirtualDevice.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

/** Adds the device's options to app, each writing into options as it is
    parsed (so that a later one wins, and faults add up in order). A bad value
    ends the parse with a CLI::ValidationError that says what is wrong. */
void addDeviceOptions (CLI::App& app, VirtualDeviceOptions& options);

/** The message for a parse error of app in the program's words: "missing value
    after --type", "unknown option --bogus". Empty for none. */
std::string optionError (const CLI::App& app, const CLI::ParseError* error);

/** Applies the words (option names and their values) on top of options.
    False with a message on a bad or unknown option. */
bool parseDeviceOptions (const std::vector<std::string>& words, VirtualDeviceOptions& options, std::string& error);

/** The options of app as "[--type N] [--version X.YY] ...", after first and
    wrapped to width, each further line indented as deep as first. */
std::string optionSynopsis (const CLI::App& app, const std::string& first, std::size_t width);
