// The plain texts of the status word and its companions, as the error screen,
// the console, the run log and the image tool show them: one spelling
// everywhere, so that a user's report, a log line and the README's table can
// be matched by eye.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** "0x" and at least `digits` upper-case hex digits: "0x0E36" for (0xE36, 4). */
juce::String hexText (juce::int64 value, int digits);

/** An error ID as the error screen shows it: "0x0E36". */
juce::String errorIdText (int status);

/** A date code as the eight hex digits it is written in: "20230115". */
juce::String dateCodeText (std::uint32_t code);

/** The status word in the run log's words: a step's name ("block data"), or the error ID. */
juce::String statusName (int status);
