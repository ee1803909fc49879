// history.jsonl holds three kinds of line, each a JSON object:
// - an end line, the attempt as a whole (the only kind older versions wrote);
// - {"event":"start", "id", the attempt's facts}: written when it starts
//   writing the device;
// - {"event":"checkpoint", "id", where the transfer stood}.
// Start and checkpoint lines carry no "status", so older readers pass them
// over. An attempt whose start has no end line is in progress while its
// writer holds its mark (running/ID.lock), and interrupted once nobody does.
// Appends are whole lines under the file's lock (sharedLineFile); when the
// file is full it is rewritten, keeping the newest attempts, and the start
// and checkpoint lines of attempts that have ended are dropped then.
#include "UpdateHistory.h"

#include "platform/HeldMark.h"
#include "platform/SharedLineFile.h"
#include "status/StatusText.h"
#include "status/UpdateStatus.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace
{
/** "2026-12-15T20:03:04.123Z": the time in UTC, whatever the local zone and
    its summer time were then (days to a civil date, proleptic Gregorian). */
juce::String toUtcText (juce::Time time)
{
    const auto ms = time.toMilliseconds();
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder, put
    // right below. For -1 ms, days is 0 and inDay -1; they become -1 and 86399999, which is
    // 1969-12-31 23:59:59.999.
    auto days = ms / 86400000;
    auto inDay = ms % 86400000;

    if (inDay < 0)
    {
        inDay += 86400000;
        --days;
    }

    // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March the leap day is
    // the last of its year, so the month arithmetic needs no leap case.
    const auto z = days + 719468;
    // An era is 400 years, always 146097 days. The subtraction makes the division round down for
    // negative z as well.
    const auto era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. For 2026-12-15, days is 20802, z 740270, era
    // 5 and dayOfEra 9785; (9785 - 6) / 365 gives yearOfEra 26, and dayOfYear comes to 289.
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0; every five of them from March on span 153 days. Day 289
    // gives (1445 + 2) / 153 = 9, and the day 289 - 275 + 1 = 15.
    const auto mp = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // Here mp 9 becomes December, while 10 and 11 become January and February. Those two belong to
    // the next civil year, hence the 1 added to the year below.
    const auto month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return juce::String (year).paddedLeft ('0', 4) + "-" + two (month) + "-" + two (day)
         + "T" + two (inDay / 3600000) + ":" + two (inDay / 60000 % 60) + ":" + two (inDay / 1000 % 60)
         + "." + juce::String (inDay % 1000).paddedLeft ('0', 3) + "Z";
}

// Anything but a string gives the null time, 0 ms, which the callers treat as no time at all.
juce::Time fromUtcText (const juce::var& text)
{
    return text.isString() ? juce::Time::fromISO8601 (text.toString()) : juce::Time();
}

// Excludes text and booleans, which a var would otherwise convert to a number without complaint.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

enum class LineKind { end, start, checkpoint };

/** One readable line of the file, with its bytes as they stand. */
struct HistoryLine
{
    // Kept so that a rewrite copies the line exactly, including properties this code does not
    // know.
    std::string bytes;
    LineKind kind = LineKind::end;
    juce::String id;
    juce::var object;
};

/** The lines that are JSON objects; cut-short, binary or foreign lines are passed over. */
std::vector<HistoryLine> parseLines (const std::string& content)
{
    std::vector<HistoryLine> lines;
    size_t from = 0;

    // The last line counts even without its line break. Each pass moves `from` on before any test
    // can skip the line, so a bad line cannot stop the loop.
    while (from < content.size())
    {
        auto to = content.find ('\n', from);
        if (to == std::string::npos)
            to = content.size();

        auto length = to - from;
        if (length > 0 && content[from + length - 1] == '\r')
            --length;

        const char* text = content.data() + from;
        from = to + 1;

        // Checked on the raw bytes, before a string is made of them: a zero byte would end the
        // text early, and invalid UTF-8 must not reach the conversion.
        if (length == 0 || std::memchr (text, 0, length) != nullptr
            || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
            continue;

        juce::var parsed;
        if (juce::JSON::parse (juce::String::fromUTF8 (text, (int) length), parsed).failed() || ! parsed.isObject())
            continue;

        HistoryLine line;
        line.bytes.assign (text, length);
        line.id = parsed["id"].isString() ? parsed["id"].toString() : juce::String();
        line.object = parsed;

        // A line with no event, or an unknown one, keeps the kind `end`; assemble() still drops it
        // if UpdateAttempt::fromJson finds no valid time and status.
        const auto event = parsed["event"].toString();
        if (event == "start" || event == "checkpoint")
        {
            // Without an id there is no attempt to attach the line to.
            if (line.id.isEmpty())
                continue;
            line.kind = event == "start" ? LineKind::start : LineKind::checkpoint;
        }

        lines.push_back (std::move (line));
    }

    return lines;
}

juce::var pointToVar (const TransferPoint& point)
{
    auto* object = new juce::DynamicObject();
    // The var owns the reference-counted object from here on, so it is freed even if a later step
    // throws.
    const juce::var holder (object);
    object->setProperty ("region", point.region);
    object->setProperty ("regionSize", point.regionSize);
    object->setProperty ("blockOffset", point.blockOffset);
    object->setProperty ("bytesSent", point.bytesSent);
    object->setProperty ("totalBytes", point.totalBytes);
    // Named "step", not "status": recordCheckpoint copies these properties to the top level of its
    // line, where a "status" would let the line pass for an end.
    object->setProperty ("step", point.status);
    object->setProperty ("at", toUtcText (point.time));
    return holder;
}

TransferPoint pointFromVar (const juce::var& v)
{
    TransferPoint point;

    // A missing or non-numeric region gives the default point, whatever else the object holds.
    if (! v.isObject() || ! isNumber (v["region"]))
        return point;

    // The file may have been edited or damaged, so values are forced into range: a region of 9
    // becomes 6, and negative sizes become 0.
    point.region = juce::jlimit (-1, 6, (int) v["region"]);
    point.regionSize = juce::jmax ((juce::int64) 0, (juce::int64) v["regionSize"]);
    point.blockOffset = juce::jmax ((juce::int64) 0, (juce::int64) v["blockOffset"]);
    point.bytesSent = juce::jmax ((juce::int64) 0, (juce::int64) v["bytesSent"]);
    point.totalBytes = juce::jmax ((juce::int64) 0, (juce::int64) v["totalBytes"]);
    point.status = (int) v["step"];
    point.time = fromUtcText (v["at"]);
    return point;
}

/** The attempt a start line opens: its facts, no end yet. */
bool fromStartLine (const juce::var& object, UpdateAttempt& attempt)
{
    // A start without a readable time is refused. Its checkpoints then find no attempt and are
    // passed over too.
    const auto when = fromUtcText (object["time"]);

    if (when == juce::Time())
        return false;

    attempt.id = object["id"].toString();
    attempt.time = when;
    const auto& number = object["deviceNumber"];
    attempt.deviceNumber = number.isInt() || number.isInt64() ? juce::jmax (-1, (int) number) : -1;
    attempt.deviceVersionBefore = object["deviceVersion"].toString();
    attempt.deviceDateCode = object["deviceDateCode"].toString();
    attempt.updateVersion = object["updateVersion"].toString();
    attempt.packageKind = object["package"].toString();
    attempt.status = statusBegin;
    attempt.interrupted = true;   // until its end line says otherwise
    // The total is known from the start, so an attempt that broke off before its first checkpoint
    // can still say how much there was to send.
    attempt.stoodAt.totalBytes = juce::jmax ((juce::int64) 0, (juce::int64) object["totalBytes"]);
    attempt.stoodAt.status = statusBegin;
    attempt.stoodAt.time = when;
    return true;
}

/** The attempts of a file, in the order they began, and which of them have
    no end line yet (marked interrupted, with their last checkpoint). */
struct Assembled
{
    // Both vectors have the same length and order: open[i] belongs to attempts[i].
    std::vector<UpdateAttempt> attempts;
    std::vector<bool> open;
};

// Replays the lines in file order. An attempt takes its place at its first usable line, and later
// lines update it there through byId. Start A, start B, checkpoint A, end A gives A with its end,
// then B, with `open` false and true.
Assembled assemble (const std::vector<HistoryLine>& lines)
{
    std::vector<UpdateAttempt> attempts;
    std::map<juce::String, size_t> byId;
    std::set<juce::String> ended;

    for (const auto& line : lines)
    {
        const auto known = line.id.isNotEmpty() ? byId.find (line.id) : byId.end();

        switch (line.kind)
        {
            case LineKind::start:
            {
                UpdateAttempt attempt;
                // A repeated start is ignored, so it cannot wipe out the checkpoints or the end
                // already read.
                if (known == byId.end() && fromStartLine (line.object, attempt))
                {
                    byId[line.id] = attempts.size();
                    attempts.push_back (attempt);
                }
                break;
            }

            case LineKind::checkpoint:
                // A checkpoint counts only after its start and before its end; a late one must not
                // alter a finished attempt.
                if (known != byId.end() && ended.count (line.id) == 0)
                    if (auto point = pointFromVar (line.object); point.isKnown())
                    {
                        auto& attempt = attempts[known->second];
                        // A checkpoint without a total keeps the one from the start line.
                        if (point.totalBytes == 0)
                            point.totalBytes = attempt.stoodAt.totalBytes;
                        attempt.stoodAt = point;
                        attempt.status = point.status;
                        // The time up to the last checkpoint, the latest sign of life: a start at
                        // 20:03:04.000 and a checkpoint at 20:03:10.500 give 6500. A clock set
                        // back in between gives 0, not a negative duration.
                        if (point.time != juce::Time())
                            attempt.durationMs = juce::jmax ((juce::int64) 0, (point.time - attempt.time).inMilliseconds());
                    }
                break;

            case LineKind::end:
            {
                UpdateAttempt attempt;
                // Parsed again from the bytes so that end lines have a single reader, which also
                // refuses objects without a valid time or an integer status.
                if (! UpdateAttempt::fromJson (juce::String::fromUTF8 (line.bytes.data(), (int) line.bytes.size()), attempt))
                    break;

                // Without an id nothing can be matched, so each such line is an attempt of its
                // own.
                if (line.id.isEmpty())
                {
                    attempts.push_back (attempt);
                }
                else if (! ended.insert (line.id).second)
                {
                    // A second end is passed over, unless the attempt was taken
                    // for interrupted while its writer still ran (its mark could
                    // not be made): the writer's own end is the truth.
                    if (auto& earlier = attempts[byId[line.id]]; earlier.interrupted && ! attempt.interrupted)
                        earlier = attempt;
                }
                else
                {
                    if (known != byId.end())
                    {
                        // An end written by the next run keeps where the writer's own checkpoints left it.
                        if (attempt.interrupted && ! attempt.stoodAt.isKnown())
                            attempt.stoodAt = attempts[known->second].stoodAt;
                        // The whole entry is replaced, but its index stays, so attempts remain in
                        // the order they began.
                        attempts[known->second] = attempt;
                    }
                    else
                    {
                        // An end whose start is not in the file, as after trimmed() has dropped
                        // it, takes its place where the end line stands.
                        byId[line.id] = attempts.size();
                        attempts.push_back (attempt);
                    }
                }
                break;
            }
        }
    }

    Assembled result;
    // Attempts without an id are never open: they come from end lines alone and have no mark to
    // look for.
    for (const auto& attempt : attempts)
        result.open.push_back (attempt.id.isNotEmpty() && ended.count (attempt.id) == 0);
    result.attempts = std::move (attempts);
    return result;
}

// Ends each line with a single line feed, so a carriage return that parseLines cut off does not
// come back.
std::string joinLines (const std::vector<HistoryLine>& lines)
{
    std::string content;
    for (const auto& line : lines)
        content += line.bytes + "\n";
    return content;
}

/** The file once the end line `adding` of attempt `id` is added to it, when
    that must rewrite it: the start and checkpoint lines of ended attempts go,
    an open attempt keeps only its last checkpoint, and the oldest attempts go
    until maxEntries are left. */
std::optional<std::string> trimmed (const std::vector<HistoryLine>& lines, const std::string& adding,
                                    const juce::String& id, int maxEntries)
{
    // Counts lines, not attempts. Each attempt has at least one line, so a file within this bound
    // cannot hold too many attempts. With maxEntries 3, two lines need no rewrite and three do. A
    // rewrite also leaves out the lines parseLines passed over.
    if ((int) lines.size() + 1 <= maxEntries)
        return std::nullopt;

    std::set<juce::String> ended;
    std::map<juce::String, size_t> lastCheckpoint;

    // The attempt being ended counts as ended already, though its end line is not yet among
    // `lines`.
    if (id.isNotEmpty())
        ended.insert (id);

    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].kind == LineKind::end && lines[i].id.isNotEmpty())
            ended.insert (lines[i].id);
        // Later lines overwrite earlier ones, which leaves the index of the last checkpoint.
        if (lines[i].kind == LineKind::checkpoint)
            lastCheckpoint[lines[i].id] = i;
    }

    std::vector<HistoryLine> kept;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // An ended attempt is told by its end line alone; for an interrupted one toJson has put
        // the last known point into that line. Its place in the order is from now on that of the
        // end line, not of the start.
        if (line.kind != LineKind::end && ended.count (line.id) != 0)
            continue;
        if (line.kind == LineKind::checkpoint && lastCheckpoint[line.id] != i)
            continue;
        kept.push_back (line);
    }

    HistoryLine added;
    added.bytes = adding;
    added.id = id;
    kept.push_back (added);

    // Each attempt's lines, by the attempt; the oldest attempts go first.
    std::vector<juce::String> order;
    std::vector<int> attemptOf (kept.size());
    std::map<juce::String, int> index;

    for (size_t i = 0; i < kept.size(); ++i)
    {
        // A line without an id gets a key from its index, so that it counts as one attempt and is
        // not merged with the others that have none.
        const auto key = kept[i].id.isNotEmpty() ? kept[i].id : "#" + juce::String ((int) i);
        const auto found = index.find (key);

        if (found == index.end())
        {
            attemptOf[i] = (int) order.size();
            index[key] = (int) order.size();
            order.push_back (key);
        }
        else
        {
            attemptOf[i] = found->second;
        }
    }

    // Attempts are numbered by first appearance, so the oldest have the lowest numbers. With five
    // attempts and maxEntries 3, dropped is 2: numbers 0 and 1 go with all their lines, 2 to 4
    // stay. An attempt still open can be dropped like any other.
    const int dropped = juce::jmax (0, (int) order.size() - maxEntries);
    std::vector<HistoryLine> newest;

    for (size_t i = 0; i < kept.size(); ++i)
        if (attemptOf[i] >= dropped)
            newest.push_back (kept[i]);

    return joinLines (newest);
}
}

juce::String TransferPoint::describe() const
{
    // The total may be unknown here too, and is then left out instead of shown as 0.
    if (! isKnown())
        return totalBytes > 0 ? "before its first region, 0 of " + juce::String (totalBytes) + " bytes sent"
                              : juce::String ("before its first region");

    return "region " + juce::String (region) + ", block offset " + hexText (blockOffset, 6) + " of " + hexText (regionSize, 6)
         + ", " + juce::String (bytesSent) + " of " + juce::String (totalBytes) + " bytes sent";
}

bool UpdateAttempt::succeeded() const noexcept
{
    return status == statusDone;
}

juce::String UpdateAttempt::errorId() const
{
    return isError (status) ? errorIdText (status) : juce::String();
}

// Gives the end line of the attempt. Facts that are missing, such as an id or a device number
// below 0, are left out; fromJson turns their absence back into an empty string or -1.
juce::String UpdateAttempt::toJson() const
{
    auto* object = new juce::DynamicObject();
    const juce::var holder (object);

    if (id.isNotEmpty())
        object->setProperty ("id", id);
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

    if (interrupted || inProgress)
    {
        // inProgress wins if both flags are set. fromJson does not read it back, since only the
        // mark can tell whether a writer still runs.
        object->setProperty (inProgress ? "inProgress" : "interrupted", true);
        object->setProperty ("stoodAt", pointToVar (stoodAt));
    }

    object->setProperty ("durationMs", durationMs);
    // `true` puts the whole object on one line; the file depends on that, as parseLines splits it
    // at line breaks.
    return juce::JSON::toString (holder, true);
}

// All checks come before the first assignment, so a refused line leaves `attempt` as it was.
bool UpdateAttempt::fromJson (const juce::String& line, UpdateAttempt& attempt)
{
    juce::var parsed;

    if (juce::JSON::parse (line, parsed).failed() || ! parsed.isObject())
        return false;

    const auto& time = parsed["time"];
    const auto& status = parsed["status"];

    // The integer status is what sets an end line apart from start and checkpoint lines.
    if (! time.isString() || ! (status.isInt() || status.isInt64()))
        return false;

    const auto when = juce::Time::fromISO8601 (time.toString());

    if (when == juce::Time())
        return false;

    attempt.id = parsed["id"].isString() ? parsed["id"].toString() : juce::String();
    attempt.time = when;
    attempt.status = (int) status;
    attempt.stopped = (bool) parsed["stopped"];
    attempt.interrupted = (bool) parsed["interrupted"];
    attempt.inProgress = false;   // only ever true of an attempt just read
    // A stoodAt on a line not marked interrupted is ignored.
    attempt.stoodAt = attempt.interrupted ? pointFromVar (parsed["stoodAt"]) : TransferPoint();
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

juce::String UpdateHistory::makeId()
{
    // The text is 32 hexadecimal digits, so markFile keeps it unchanged.
    return juce::Uuid().toString();
}

juce::File UpdateHistory::markFile (const juce::String& id) const
{
    // Ids are made here, but a line of the file may hold anything.
    const auto safe = id.retainCharacters ("0123456789abcdefABCDEF-").substring (0, 64);
    // Only hexadecimal digits and hyphens survive, so an id cannot lead out of the running folder:
    // "../abc" gives abc.lock, and "../x" has nothing left and gives none.lock.
    return folder.getChildFile ("running").getChildFile ((safe.isNotEmpty() ? safe : juce::String ("none")) + ".lock");
}

// Take the mark before recordStart and keep the result until the end line is written. A start line
// whose mark nobody holds looks interrupted, and closeInterrupted in another process may end it.
// Null means that no mark could be held.
std::unique_ptr<HeldMark> UpdateHistory::holdWhileWriting (const juce::String& id) const
{
    try
    {
        const auto mark = markFile (id);

        if (! folder.prepare() || ! mark.getParentDirectory().createDirectory())
            return nullptr;

        auto held = std::make_unique<HeldMark> (mark.getFullPathName().toStdString());
        return held->isHeld() ? std::move (held) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

bool UpdateHistory::recordStart (const UpdateAttempt& attempt) const
{
    try
    {
        // parseLines would pass over a start without an id, so none is written.
        if (attempt.id.isEmpty() || ! folder.prepare())
            return false;

        auto* object = new juce::DynamicObject();
        const juce::var holder (object);
        object->setProperty ("event", "start");
        object->setProperty ("id", attempt.id);
        object->setProperty ("time", toUtcText (attempt.time));
        if (attempt.deviceNumber >= 0)
            object->setProperty ("deviceNumber", attempt.deviceNumber);
        object->setProperty ("deviceVersion", attempt.deviceVersionBefore);
        if (attempt.deviceDateCode.isNotEmpty())
            object->setProperty ("deviceDateCode", attempt.deviceDateCode);
        object->setProperty ("updateVersion", attempt.updateVersion);
        object->setProperty ("package", attempt.packageKind);
        // Stored at the top level, where fromStartLine looks for it, and not inside a stoodAt
        // object.
        object->setProperty ("totalBytes", attempt.stoodAt.totalBytes);

        return sharedLineFile::append (file.getFullPathName().toStdString(),
                                       juce::JSON::toString (holder, true).toStdString() + "\n", true);
    }
    catch (...)
    {
        return false;
    }
}

bool UpdateHistory::recordCheckpoint (const juce::String& id, const TransferPoint& point) const
{
    try
    {
        if (id.isEmpty() || ! folder.prepare())
            return false;

        auto* line = new juce::DynamicObject();
        const juce::var object (line);
        line->setProperty ("event", "checkpoint");
        line->setProperty ("id", id);
        const auto where = pointToVar (point);
        // Puts the point's properties beside event and id, since pointFromVar is later given the
        // whole line.
        for (const auto& property : where.getDynamicObject()->getProperties())
            line->setProperty (property.name, property.value);

        return sharedLineFile::append (file.getFullPathName().toStdString(),
                                       juce::JSON::toString (object, true).toStdString() + "\n", false);
    }
    catch (...)
    {
        return false;
    }
}

// Adds the end line and trims the file if needed. `alreadyEnded` tells the caller that the file
// was left alone because this attempt had its end, which the return value does not show.
bool UpdateHistory::appendEnd (const UpdateAttempt& attempt, bool& alreadyEnded) const
{
    alreadyEnded = false;

    try
    {
        if (! folder.prepare())
            return false;

        const auto line = attempt.toJson().toStdString();
        const auto limit = maxEntries;

        // The decision rests on the content handed to the callback, not on an earlier read, so an
        // end that another process added in the meantime is seen.
        return sharedLineFile::appendOrReplace (file.getFullPathName().toStdString(), line + "\n",
            [&] (const std::string& content) -> std::optional<std::string>
            {
                const auto lines = parseLines (content);

                // An existing end blocks the new one, except where the existing one says
                // interrupted and the new one does not. The writer's real result is then added,
                // and assemble() prefers it.
                if (attempt.id.isNotEmpty())
                    for (const auto& l : lines)
                        if (l.kind == LineKind::end && l.id == attempt.id
                            && (attempt.interrupted || ! (bool) l.object["interrupted"]))
                        {
                            // Another process ended it first: the file stays as it is.
                            alreadyEnded = true;
                            return content;
                        }

                return trimmed (lines, line, attempt.id, limit);
            },
            true);
    }
    catch (...)
    {
        return false;
    }
}

bool UpdateHistory::append (const UpdateAttempt& attempt) const
{
    bool alreadyEnded = false;
    // True only if this call added the line; false covers both a failed write and an attempt that
    // had already ended.
    return appendEnd (attempt, alreadyEnded) && ! alreadyEnded;
}

std::vector<UpdateAttempt> UpdateHistory::read() const
{
    try
    {
        // Not const, because the entries are adjusted below before they are returned.
        auto [attempts, open] = assemble (parseLines (sharedLineFile::read (file.getFullPathName().toStdString())));

        // assemble() calls each open attempt interrupted; a held mark corrects that. Ended
        // attempts are not looked up.
        for (size_t i = 0; i < attempts.size(); ++i)
            if (open[i] && HeldMark::isHeldByAnyone (markFile (attempts[i].id).getFullPathName().toStdString()))
            {
                attempts[i].interrupted = false;
                attempts[i].inProgress = true;
            }

        return attempts;
    }
    catch (...)
    {
        return {};
    }
}

// Gives each abandoned attempt an end line and returns those that this call closed, so of two
// processes starting together only one reports a given attempt.
std::vector<UpdateAttempt> UpdateHistory::closeInterrupted() const
{
    std::vector<UpdateAttempt> closed;

    try
    {
        const auto [attempts, open] = assemble (parseLines (sharedLineFile::read (file.getFullPathName().toStdString())));

        for (size_t i = 0; i < attempts.size(); ++i)
        {
            const auto mark = markFile (attempts[i].id).getFullPathName().toStdString();

            // Still written by a live process, or its mark could not be let go of.
            if (! open[i] || ! HeldMark::removeAbandoned (mark))
                continue;

            // The copy already has interrupted set by fromStartLine, so toJson writes the flag and
            // the last known point with it.
            auto attempt = attempts[i];
            // The end takes the status of the last checkpoint, or statusBegin if there was none.
            // In that case stoodAt.time is the start time and the duration comes to 0.
            attempt.status = attempt.stoodAt.status;
            attempt.durationMs = attempt.stoodAt.time != juce::Time()
                                     ? juce::jmax ((juce::int64) 0, (attempt.stoodAt.time - attempt.time).inMilliseconds())
                                     : 0;

            // If the line cannot be written, the attempt is not reported and stays open in the
            // file.
            if (bool alreadyEnded = false; appendEnd (attempt, alreadyEnded) && ! alreadyEnded)
                closed.push_back (attempt);
        }
    }
    catch (...)
    {
    }

    // After an exception this still returns the attempts closed before it, since their end lines
    // are already in the file.
    return closed;
}
