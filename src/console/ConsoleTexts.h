// What the console's commands say alike: the model's name, an end status as
// one line with its error ID, and a JSON object built from fields.
#pragma once

#include "ConsoleOutput.h"
#include "lang/Catalogue.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace consoleTexts
{
juce::String modelName();
/** The catalogue's text in the language chosen. */
const juce::String& text (TxtId id);
/** The window's message for an end status, on one line, with its error ID. */
juce::String errorMessage (int status);
/** A bench unit as the texts name it: "device 3". */
juce::String unitName (int deviceNumber);
/** Why a write that would ask first ends without a terminal to ask on. */
juce::String notATerminal();
/** The end of a run stopped before anything was written. */
juce::String cancelledNothingWritten();
/** A stall limit as the console's texts give it: "30 s". */
juce::String stallTime (int milliseconds);
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields);
/** Says an end status that is an error, on stderr and as the JSON result,
    and gives its exit code; a package folder that is not there is named. */
int endOnError (ConsoleOutput& out, int status, const juce::File& packageFolder);
}
