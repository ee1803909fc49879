// The sentences a front end shows for the update's state, in the current
// language: the window draws them, the console prints them on one line.
#pragma once

#include "lang/Catalogue.h"

#include <juce_core/juce_core.h>

/** A version line ("Current version: %s.%s"): the version text is digit "."
    digit digit, the major number, then the minor one. */
juce::String versionLine (TxtId format, const juce::String& version);

/** What the error screen says of an end status, with its line breaks and
    without the error ID; empty for an ID the program never sets. */
juce::String endMessage (int status);
