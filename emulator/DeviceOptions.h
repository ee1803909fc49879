// The options of one virtual KVL-330 as words, the way kvl330-virtual takes
// them on its command line and on each line of a line file: one parser, so
// that a unit on a line means what the same options mean on the command line.
#pragma once

#include "VirtualDevice.h"

#include <string>
#include <vector>

/** Applies the words (option names and their values) on top of options.
    False with a message on a bad or unknown option. */
bool parseDeviceOptions (const std::vector<std::string>& words, VirtualDeviceOptions& options, std::string& error);
