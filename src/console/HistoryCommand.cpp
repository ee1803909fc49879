/*
 * Reads the recorded attempts and reports each one as a line for people and as an event for
 * scripts; ConsoleOutput lets through the form in use. A closing result event carries the count,
 * and an empty history is a success too.
 */
#include "HistoryCommand.h"

#include "ExitCodes.h"
#include "diagnostics/UpdateHistory.h"

int showHistory (ConsoleOutput& out)
{
    const UpdateHistory history;
    const auto attempts = history.read();

    if (attempts.empty())
        out.say ("No update attempts recorded.");

    for (const auto& attempt : attempts)
    {
        // The first case that holds wins, so only an attempt that fits none of the others is shown
        // as failed with its error ID.
        const auto result = attempt.succeeded()  ? juce::String ("done")
                           : attempt.inProgress  ? "in progress, at " + attempt.stoodAt.describe()
                           : attempt.interrupted ? "interrupted (the update must be completed), at " + attempt.stoodAt.describe()
                           : attempt.stopped     ? juce::String ("stopped by the user")
                                                 : "failed, Error ID: " + attempt.errorId();
        const auto before = attempt.deviceVersionBefore.isNotEmpty() ? attempt.deviceVersionBefore : juce::String ("?");
        const auto after = attempt.updateVersion.isNotEmpty() ? attempt.updateVersion : attempt.packageKind;

        const auto unit = attempt.deviceNumber >= 0 ? "device " + juce::String (attempt.deviceNumber) + "  " : juce::String();

        out.say (attempt.time.formatted ("%Y-%m-%d %H:%M:%S") + "  " + unit + before + " -> " + after + "  " + result + "  "
                 + juce::String ((double) attempt.durationMs / 1000.0, 1) + " s");

        // The attempt gives its JSON as text; parsing it lets the event carry the fields
        // themselves. Text that does not parse gives no event, though its plain line is still
        // said.
        juce::var parsed;
        if (juce::JSON::parse (attempt.toJson(), parsed).wasOk())
            out.event ("attempt", parsed);
    }

    auto* fields = new juce::DynamicObject();
    fields->setProperty ("ok", true);
    fields->setProperty ("attempts", (int) attempts.size());
    fields->setProperty ("exit_code", exitCode::done);
    out.event ("result", juce::var (fields));
    return exitCode::done;
}
