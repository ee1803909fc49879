/*
 * Turns the engine's notices about one run into log lines and a history attempt. Construction
 * opens or takes over the log, writes the first lines and registers as listener last; the
 * destructor unregisters first and then settles what no notice has told. In between, the scan
 * marks the run as an update, the first writing status opens the attempt, and region notices and a
 * timer add checkpoints. An end status closes the attempt. The flags scanRecorded and
 * attemptRecorded and the id attemptId hold this order, so a run without a scan opens no attempt
 * and checkpoints stop once the end is recorded.
 */
#include "RunRecorder.h"

#include "PackageFiles.h"
#include "ReportProtocol.h"
#include "status/StatusText.h"
#include "diagnostics/Sha256.h"
#include "platform/LoadedLibrary.h"

#include "device/DeviceLibraryCode.h"
#include "platform/HeldMark.h"

#include <cmath>

namespace
{
juce::String exchangeName (int command)
{
    switch (command)
    {
        case protocol::cmdStateQuery:      return "state query";
        case protocol::cmdInfoQuery:       return "information query";
        case protocol::cmdBlockStart:      return "block start";
        case protocol::cmdData:            return "data chunk";
        case protocol::cmdBlockChecksum:   return "block checksum";
        case protocol::cmdBlockStatus:     return "block status query";
        case protocol::cmdFinish:          return "finish";
        case protocol::cmdLastChunkLength: return "last chunk length";
        case protocol::cmdBeginUpdate:     return "begin update";
        default:                           return "none";
    }
}

/** The library the updater bound, and what may be shown of its folder. */
LoadedLibrary deviceLibrary()
{
    const void* code = deviceLibraryCode();
    return code != nullptr ? describeLoadedLibrary (code) : LoadedLibrary();
}

PathPrivacy privacyFor (const LoadedLibrary& library)
{
    juce::Array<juce::File> kept { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory() };
    // The program's own folder is kept in either case; a library that is not known has no path to
    // take a folder from.
    if (library.isKnown())
        kept.add (juce::File (juce::String::fromUTF8 (library.path.c_str())).getParentDirectory());
    return PathPrivacy (kept);
}

/** How often the position is looked at while the device is written, and the
    longest time between two checkpoints while the transfer moves. A
    checkpoint is one short line appended, not forced to the disk. */
constexpr int checkpointLookMs = 250;
constexpr juce::uint32 checkpointEveryMs = 5000;

// Logs one line for each attempt that closeInterrupted returns. Facts that were not recorded are
// left out, except that a missing device version shows as "?" and a missing update version is
// replaced by the package kind.
void noteInterruptedAttempts (RunLog& log, const LogFolder& folder)
{
    for (const auto& attempt : UpdateHistory (folder).closeInterrupted())
    {
        const auto when = [] (juce::Time t) { return t.formatted ("%Y-%m-%d %H:%M:%S"); };
        log.write ("interrupted attempt of " + when (attempt.time) + ": "
                   + (attempt.deviceNumber >= 0 ? "device " + juce::String (attempt.deviceNumber) + ", " : juce::String())
                   + "version " + (attempt.deviceVersionBefore.isNotEmpty() ? attempt.deviceVersionBefore : juce::String ("?"))
                   + (attempt.deviceDateCode.isNotEmpty() ? ", date code " + attempt.deviceDateCode : juce::String())
                   + " -> " + (attempt.updateVersion.isNotEmpty() ? attempt.updateVersion : attempt.packageKind)
                   + " (" + attempt.packageKind + "); it stood at " + attempt.stoodAt.describe()
                   + (attempt.stoodAt.time != juce::Time() ? ", at " + when (attempt.stoodAt.time) : juce::String())
                   + "; the update must be completed");
    }
}
}

// Static because the public constructor calls it before any member exists, and because the units
// of a bench share one log made in advance. The earlier attempts are noted here, before this run
// records a start of its own.
std::shared_ptr<RunLog> RunRecorder::openLog (const juce::String& frontEnd, const LogFolder& folder)
{
    const auto library = deviceLibrary();
    auto log = std::make_shared<RunLog> (folder, privacyFor (library));

    log->write ("front end: " + frontEnd);
    log->write ("device library: "
                + (library.isKnown() ? log->describePath (juce::File (juce::String::fromUTF8 (library.path.c_str())))
                                     : juce::String ("not found"))
                + ", version " + juce::String (library.version) + ", " + juce::String (library.bits) + "-bit");
    noteInterruptedAttempts (*log, folder);
    return log;
}

RunRecorder::RunRecorder (UpdateEngine& engineToFollow, const juce::String& frontEnd, const LogFolder& folder)
    : RunRecorder (engineToFollow, openLog (frontEnd, folder), folder, false)
{
}

RunRecorder::RunRecorder (UpdateEngine& engineToFollow, std::shared_ptr<RunLog> benchLog, const LogFolder& folder)
    : RunRecorder (engineToFollow, std::move (benchLog), folder, true)
{
}

RunRecorder::RunRecorder (UpdateEngine& engineToFollow, std::shared_ptr<RunLog> runLog, const LogFolder& folder, bool onBench)
    : engine (engineToFollow), log (std::move (runLog)), history (folder)
{
    // The number is read first because note() heads each line with the prefix made from it.
    deviceNumber = engine.getDeviceNumber();
    if (onBench)
        linePrefix = "device " + juce::String (deviceNumber) + ": ";

    note ("package folder: " + log->describePath (engine.getPackageFolder()));
    note (juce::String ("device: ") + (engine.isDeviceConnected() ? "connected, number " + juce::String (deviceNumber)
                                                                  : juce::String ("not connected")));

    // Registered last, so that the first notice finds the prefix set and the opening lines
    // written.
    engine.addListener (this);
}

RunRecorder::~RunRecorder()
{
    engine.removeListener (this);
    stopTimer();

    const int status = engine.getStatus();

    // The last notice may still be on its way when a front end ends.
    if (status != lastStatus && (status == statusDone || isError (status)))
        recordEnd (status);

    // A run closed while the device was written (a stalled transfer left by
    // the user), or while it waited for the device's answer, is the user's
    // stop: an attempt too, and not a finished one.
    const auto where = engine.getTransferPosition();
    const juce::String waited = engine.wasStoppedInReplyWait() ? "waiting for the reply to the " : "at the ";

    // The engine's status is asked directly here, not lastStatus, so a stop is recognised even if
    // the notice of the writing status never arrived. An attempt already closed by recordEnd is
    // not recorded twice.
    if (isWritingDevice (status) && ! attemptRecorded)
    {
        note ("stopped by the user while writing, " + waited + exchangeName (where.lastCommand) + " of region "
                    + juce::String (where.region) + ", block offset " + hexText (where.blockOffset, 6));
        recordAttempt (status, true);
    }
    else if (engine.wasStoppedInReplyWait() && status != statusDone && ! isError (status) && ! attemptRecorded)
    {
        note ("stopped by the user while " + waited + exchangeName (where.lastCommand));
        // A stop during a run that only queries the device leaves the line above but no attempt in
        // the history.
        if (scanRecorded)
            recordAttempt (status, true);
    }

    note ("closed, status " + statusName (status));
}

void RunRecorder::note (const juce::String& line)
{
    log->write (linePrefix + line);
}

void RunRecorder::noteLanguage (const juce::String& languageName)
{
    note ("language: " + languageName);
}

void RunRecorder::statusChanged (int status)
{
    // Only the step into the writing states counts: block start to block data is writing on both
    // sides and passes by. The comparison needs the previous status, so lastStatus is updated
    // after it.
    if (isWritingDevice (status) && ! isWritingDevice (lastStatus))
    {
        writingStartMs = juce::Time::getMillisecondCounter();
        note ("start: writing " + juce::String (engine.getTotalBytes()) + " bytes");
        recordStart();
    }

    lastStatus = status;

    if (status == statusDone || isError (status))
        recordEnd (status);
}

void RunRecorder::regionChanged (int region)
{
    note ("writing region " + juce::String (region));
    // A new region is recorded at once, without the test for movement; while no attempt is open
    // the call does nothing.
    recordCheckpoint (false);
}

void RunRecorder::timerCallback()
{
    recordCheckpoint (true);
}

TransferPoint RunRecorder::whereTheTransferStands() const
{
    const auto where = engine.getTransferPosition();
    TransferPoint point;
    // The clamped region is an index into regionSizes, which recordStart copied from the engine.
    point.region = juce::jlimit (0, numRegions - 1, where.region);
    point.regionSize = regionSizes[(size_t) point.region];
    point.blockOffset = where.blockOffset;
    point.totalBytes = engine.getTotalBytes();
    // Progress is a fraction of the total, so 0.25 of 400000 bytes gives 100000. The limits keep
    // the rounded count between zero and the total, and a total of zero gives zero.
    point.bytesSent = juce::jlimit ((juce::int64) 0, point.totalBytes,
                                    (juce::int64) std::llround (engine.getProgress().load() * (double) point.totalBytes));
    point.status = engine.getStatus();
    point.time = juce::Time::getCurrentTime();
    return point;
}

void RunRecorder::recordStart()
{
    // One run opens at most one attempt, and only after a scan.
    if (attemptId.isNotEmpty() || ! scanRecorded)
        return;

    // The queries have set the regions; the worker only reads them from here on.
    const auto& regions = engine.getRegions();
    for (size_t i = 0; i < regionSizes.size(); ++i)
        regionSizes[i] = regions[i].size;

    attemptId = UpdateHistory::makeId();
    // Held before the start is written, so that no reader takes it for interrupted.
    writingMark = history.holdWhileWriting (attemptId);

    auto attempt = attemptFacts();
    attempt.stoodAt.totalBytes = engine.getTotalBytes();

    // A history that cannot be written is only noted: the id stays set, so the checkpoints and the
    // end are still attempted.
    if (! history.recordStart (attempt))
        note ("history: start not written");

    // A blank last point with the present time makes the clock for checkpoints within a block run
    // from the start of writing.
    lastCheckpoint = TransferPoint();
    lastCheckpointMs = juce::Time::getMillisecondCounter();
    startTimer (checkpointLookMs);
}

void RunRecorder::recordCheckpoint (bool whenMoved)
{
    // The engine may have left the writing states before its notice arrives, so its present status
    // is checked as well as the recorder's own flags.
    if (attemptId.isEmpty() || attemptRecorded || ! isWritingDevice (engine.getStatus()))
        return;

    const auto point = whereTheTransferStands();
    const auto now = juce::Time::getMillisecondCounter();
    const bool newBlock = point.region != lastCheckpoint.region || point.blockOffset != lastCheckpoint.blockOffset;
    const bool moved = point.bytesSent != lastCheckpoint.bytesSent;

    // The timer looks every 250 ms. A new region or block is recorded at the next look; within one
    // block the count must have moved and 5000 ms have passed, about every twentieth look. A
    // stalled transfer therefore adds nothing. The unsigned difference stays right when the
    // millisecond counter wraps.
    if (whenMoved && ! newBlock && ! (moved && now - lastCheckpointMs >= checkpointEveryMs))
        return;

    lastCheckpoint = point;
    lastCheckpointMs = now;
    history.recordCheckpoint (attemptId, point);
}

void RunRecorder::packageScanned (int status)
{
    // From here on the run counts as an update attempt, and scanTime becomes both its time and the
    // start of its duration.
    scanRecorded = true;
    scanTime = juce::Time::getCurrentTime();
    const auto checked = engine.getCheckedFiles();
    const auto found = engine.getFilesFound();

    if (found.isEmpty())
        note ("scan: no update file found");

    for (const auto& file : found)
    {
        juce::String line = "file " + file.getFileName() + ": ";

        // A found file is matched with the checked ones by its path; the bytes then come from
        // memory, as they were checked, and the file is not read again.
        const auto passed = std::find_if (checked.begin(), checked.end(), [&] (const auto& c) { return c.file == file; });

        if (passed != checked.end())
        {
            const auto& bytes = *passed->bytes;
            line << (juce::int64) bytes.size() << " bytes, checked";

            // A main image is told by its length alone. Its line shows the CRC stored in the
            // image, while for other images the CRC is calculated over all their bytes.
            if (bytes.size() == (size_t) package::mainImageLength)
            {
                const auto facts = engine.getFacts();
                line << ", version " << facts.fileVersion << ", date code " << dateCodeText (facts.fileDateCode)
                     << ", CRC " << hexText (package::storedCrc (bytes), 4);
            }
            else
            {
                line << ", CRC " << hexText (package::imageCrc (bytes.size(), bytes.data()), 4);
            }

            line << ", SHA-256 " << sha256::ofBytes (bytes.data(), bytes.size());
        }
        else
        {
            // Not passed by the check: what the file is, as far as it can be
            // read. A file far larger than any image is not read through: a
            // wrong file of gigabytes must not hold the program up.
            const bool regular = file.existsAsFile();
            line << (regular ? juce::String (file.getSize()) + " bytes" : juce::String ("not a regular file"))
                 << ", not passed";
            // A file one byte longer than a main image still gets a checksum, one two bytes longer
            // does not. An empty checksum adds nothing to the line.
            if (regular && file.getSize() > package::mainImageLength + 1)
                line << ", too large for a checksum";
            else if (const auto sum = sha256::ofFile (file); sum.isNotEmpty())
                line << ", SHA-256 " << sum;
        }

        note (line);
    }

    note ("scan: " + (isFileError (status) ? "file error " + errorIdText (status)
                                                 : juce::String ("package ") + package::packageKindText (engine.getFacts().packageFlags)));
}

void RunRecorder::deviceAnswered()
{
    const auto facts = engine.getFacts();
    // Kept now, before anything is written, so that the attempt's end still names the version the
    // device had at the start.
    deviceVersionBefore = facts.deviceVersion;
    deviceDateCode = dateCodeText (facts.deviceDateCode);
    // The window's device may have arrived after the recorder began.
    if (const int number = engine.getDeviceNumber(); number >= 0)
        deviceNumber = number;
    note ("device: version " + facts.deviceVersion + ", date code " + dateCodeText (facts.deviceDateCode));

    // A run that only asks the device never adds up its total, so there is no byte count to show.
    if (! engine.isAskingDeviceOnly())
        note ("ready: " + juce::String (engine.getTotalBytes()) + " bytes to write");
}

void RunRecorder::recordEnd (int status)
{
    if (attemptRecorded)
        return;

    if (status == statusDone)
    {
        // The time counts from the first writing status, not from the scan: 83460 ms shows as 83.5
        // s.
        note ("done in " + juce::String ((juce::Time::getMillisecondCounter() - writingStartMs) / 1000.0, 1) + " s");
    }
    else
    {
        juce::String line = "ended on " + errorIdText (status);
        const auto where = engine.getTransferPosition();

        // A negative command means none was sent. The two queries have codes 0 and 1 and name no
        // region by themselves; higher codes add it, as in "at the data chunk, region 2, block
        // offset 0x040000".
        if (where.lastCommand >= 0 && status != errNotConnected && ! isFileError (status))
            line << " at the " << exchangeName (where.lastCommand)
                 << (isWritingDevice (lastStatus) || where.lastCommand > protocol::cmdInfoQuery
                         ? ", region " + juce::String (where.region) + ", block offset " + hexText (where.blockOffset, 6)
                         : juce::String());

        note (line);
    }

    // The device's own queries ("devices") are no update attempt.
    if (scanRecorded)
        recordAttempt (status);
}

UpdateAttempt RunRecorder::attemptFacts() const
{
    // What the start and the end of an attempt both say of it.
    const auto facts = engine.getFacts();
    UpdateAttempt attempt;
    // Empty when the run ended before it began to write the device.
    attempt.id = attemptId;
    attempt.time = scanTime;
    attempt.deviceNumber = deviceNumber;
    attempt.deviceVersionBefore = deviceVersionBefore;
    attempt.deviceDateCode = deviceDateCode;
    attempt.updateVersion = facts.fileVersion;
    attempt.packageKind = package::packageKindText (facts.packageFlags);
    return attempt;
}

void RunRecorder::recordAttempt (int status, bool stopped)
{
    // Set first, together with stopping the timer, so that no checkpoint or second end can follow
    // this one.
    attemptRecorded = true;
    stopTimer();

    auto attempt = attemptFacts();
    attempt.stopped = stopped;
    attempt.status = status;
    // Measured from the scan, so it includes the wait for the user's start, unlike the time in the
    // "done in" line.
    attempt.durationMs = (juce::Time::getCurrentTime() - scanTime).inMilliseconds();

    if (! history.append (attempt))
        note ("history: not written");

    // Let go only after the end is appended; released earlier, the attempt would for a moment have
    // a start, no end and no holder, and a reader could take it for interrupted.
    writingMark.reset();
}
