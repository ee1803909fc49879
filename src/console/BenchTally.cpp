/*
 * Keeps one list of how units ended and derives the exit code, the text line and the JSON fields
 * from it when asked. add() only appends, so the other methods can run at any time, and a unit
 * added twice counts twice. Both outputs take their failures in list order, while the exit code
 * can also go by device number.
 */
#include "BenchTally.h"

#include "ConsoleTexts.h"
#include "ExitCodes.h"
#include "status/StatusText.h"

#include <algorithm>

namespace
{
// A unit added while still pending is counted as not written, so it does not drop out of the
// tally.
bool isNotWritten (BenchUnit::Result result)
{
    return result == BenchUnit::Result::notWritten || result == BenchUnit::Result::pending;
}
}

void BenchTally::add (int deviceNumber, BenchUnit::Result result, int status)
{
    ended.push_back ({ deviceNumber, result, status });
}

int BenchTally::count (BenchUnit::Result result) const
{
    return (int) std::count_if (ended.begin(), ended.end(), [result] (const Ended& e)
    {
        return isNotWritten (result) ? isNotWritten (e.result) : e.result == result;
    });
}

int BenchTally::exitCode (bool byDeviceNumber, bool endedByInterrupt) const
{
    // Sorting a copy leaves the order of ending intact for line() and resultFields(). If device 5
    // failed before device 2, the code is device 2's by number and device 5's otherwise.
    auto order = ended;
    if (byDeviceNumber)
        std::stable_sort (order.begin(), order.end(), [] (const Ended& a, const Ended& b) { return a.deviceNumber < b.deviceNumber; });
    // A failure outranks Ctrl+C: the interrupt code is given only when no unit failed.
    for (const auto& unit : order)
        if (unit.result == BenchUnit::Result::failed)
            return exitCode::forStatus (unit.status);
    return endedByInterrupt ? exitCode::interrupted : exitCode::done;
}

juce::String BenchTally::line() const
{
    juce::StringArray failureTexts;
    for (const auto& unit : ended)
        if (unit.result == BenchUnit::Result::failed)
            failureTexts.add ("device " + juce::String (unit.deviceNumber) + " " + errorIdText (unit.status));

    juce::String text;
    text << "updated: " << count (BenchUnit::Result::updated) << ", up to date: " << count (BenchUnit::Result::upToDate)
         << ", failed: " << failureTexts.size();
    if (! failureTexts.isEmpty())
        text << " (" << failureTexts.joinIntoString (", ") << ")";
    if (const int notWritten = count (BenchUnit::Result::notWritten); notWritten > 0)
        text << ", not written: " << notWritten;
    return text;
}

juce::var BenchTally::resultFields (int code) const
{
    juce::Array<juce::var> failures;
    for (const auto& unit : ended)
        if (unit.result == BenchUnit::Result::failed)
            failures.add (consoleTexts::object ({ { "device", unit.deviceNumber }, { "error_id", errorIdText (unit.status) } }));

    return consoleTexts::object ({ { "ok", code == exitCode::done }, { "updated", count (BenchUnit::Result::updated) },
                                   { "up_to_date", count (BenchUnit::Result::upToDate) }, { "failed", failures },
                                   { "not_written", count (BenchUnit::Result::notWritten) }, { "exit_code", code } });
}
