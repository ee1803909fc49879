// history.jsonl: appended in place while it is within its bound, rewritten
// through a temporary file (so that a crash leaves the old one) when the
// oldest lines must go.
#include "UpdateHistory.h"

#include "status/StatusText.h"
#include "status/UpdateStatus.h"

namespace
{
juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;

    if (file.existsAsFile())
        lines.addLines (file.loadFileAsString());

    lines.removeEmptyStrings();
    return lines;
}

/** "2026-12-15T20:03:04.123Z": the time in UTC, whatever the local zone and
    its summer time were then (days to a civil date, proleptic Gregorian). */
juce::String toUtcText (juce::Time time)
{
    const auto ms = time.toMilliseconds();
    auto days = ms / 86400000;
    auto inDay = ms % 86400000;

    if (inDay < 0)
    {
        inDay += 86400000;
        --days;
    }

    const auto z = days + 719468;
    const auto era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = z - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto mp = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const auto month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return juce::String (year).paddedLeft ('0', 4) + "-" + two (month) + "-" + two (day)
         + "T" + two (inDay / 3600000) + ":" + two (inDay / 60000 % 60) + ":" + two (inDay / 1000 % 60)
         + "." + juce::String (inDay % 1000).paddedLeft ('0', 3) + "Z";
}
}

bool UpdateAttempt::succeeded() const noexcept
{
    return status == statusDone;
}

juce::String UpdateAttempt::errorId() const
{
    return isError (status) ? errorIdText (status) : juce::String();
}

juce::String UpdateAttempt::toJson() const
{
    auto* object = new juce::DynamicObject();
    const juce::var holder (object);

    object->setProperty ("time", toUtcText (time));
    if (deviceNumber >= 0)
        object->setProperty ("deviceNumber", deviceNumber);
    object->setProperty ("deviceVersion", deviceVersionBefore);
    if (deviceDateCode.isNotEmpty())
        object->setProperty ("deviceDateCode", deviceDateCode);
    object->setProperty ("updateVersion", updateVersion);
    object->setProperty ("package", packageKind);
    object->setProperty ("status", status);

    if (isError (status))
        object->setProperty ("errorId", errorId());

    if (stopped)
        object->setProperty ("stopped", true);

    object->setProperty ("durationMs", durationMs);
    return juce::JSON::toString (holder, true);
}

bool UpdateAttempt::fromJson (const juce::String& line, UpdateAttempt& attempt)
{
    juce::var parsed;

    if (juce::JSON::parse (line, parsed).failed() || ! parsed.isObject())
        return false;

    const auto& time = parsed["time"];
    const auto& status = parsed["status"];

    if (! time.isString() || ! (status.isInt() || status.isInt64()))
        return false;

    const auto when = juce::Time::fromISO8601 (time.toString());

    if (when == juce::Time())
        return false;

    attempt.time = when;
    attempt.status = (int) status;
    attempt.stopped = (bool) parsed["stopped"];
    const auto& number = parsed["deviceNumber"];
    attempt.deviceNumber = number.isInt() || number.isInt64() ? juce::jmax (-1, (int) number) : -1;
    attempt.deviceVersionBefore = parsed["deviceVersion"].toString();
    attempt.deviceDateCode = parsed["deviceDateCode"].toString();
    attempt.updateVersion = parsed["updateVersion"].toString();
    attempt.packageKind = parsed["package"].toString();
    attempt.durationMs = (juce::int64) parsed["durationMs"];
    return true;
}

UpdateHistory::UpdateHistory (const LogFolder& logFolder, int maxCount)
    : folder (logFolder), file (logFolder.getChildFile ("history.jsonl")), maxEntries (juce::jmax (1, maxCount))
{
}

bool UpdateHistory::append (const UpdateAttempt& attempt) const
{
    try
    {
        if (! folder.prepare())
            return false;

        const auto line = attempt.toJson();
        auto lines = readLines (file);

        if (lines.size() < maxEntries)
        {
            // A last line cut short by a crash keeps its own line.
            const auto size = file.getSize();
            bool endsWithBreak = size == 0;

            if (size > 0)
                if (juce::FileInputStream in (file); in.openedOk() && in.setPosition (size - 1))
                    endsWithBreak = in.readByte() == '\n';

            juce::FileOutputStream out (file);
            return out.openedOk() && out.writeText ((endsWithBreak ? "" : "\n") + line + "\n", false, false, nullptr)
                && (out.flush(), out.getStatus().wasOk());
        }

        lines.removeRange (0, lines.size() - (maxEntries - 1));
        lines.add (line);

        juce::TemporaryFile replacement (file);
        return replacement.getFile().replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, nullptr)
            && replacement.overwriteTargetFileWithTemporary();
    }
    catch (...)
    {
        return false;
    }
}

std::vector<UpdateAttempt> UpdateHistory::read() const
{
    std::vector<UpdateAttempt> attempts;

    try
    {
        for (const auto& line : readLines (file))
        {
            UpdateAttempt attempt;

            if (UpdateAttempt::fromJson (line, attempt))
                attempts.push_back (attempt);
        }
    }
    catch (...)
    {
    }

    return attempts;
}
