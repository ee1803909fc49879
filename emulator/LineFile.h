// A production line for kvl330-virtual --line: one unit per line of a text
// file, each described with the program's own options (--flash-dir,
// --version, --date-code, faults), added to those of the command line. Blank
// lines and lines that start with # are skipped. Words are split at spaces and
// tabs; there is no quoting.
#pragma once

#include "VirtualDevice.h"

#include <string>
#include <vector>

/** The units of the line in order, each to be unplugged after its finish
    report. False, with the file and line number in error, when the file
    cannot be read, has no unit or a line has a bad option. */
bool readLineFile (const std::string& path, const VirtualDeviceOptions& common,
                   std::vector<VirtualDeviceOptions>& units, std::string& error);
