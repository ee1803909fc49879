// The fault sweep: every kind of exchange meets every way a device can
// misbehave, one whole update per pair, through the real component, device
// library and virtual KVL-330. Each update must end on the error ID its fault
// calls for (or complete where the fault is harmless), in bounded time, with
// the message loop never stalled, never "complete" unless the device's memory
// equals the image, and the close path must end it at any moment.
#include <gtest/gtest.h>
#include "update/UpdateEngineTestAccess.h"

#include "engine_harness.h"

#include <iomanip>
#include <sstream>

namespace
{
using engine_harness::UpdateRun;
using engine_harness::pumpUntil;

constexpr std::uint32_t imageDate = 0x20240315;
// Short blocks keep each update to a few dozen exchanges: first, middle and
// last data chunk all occur in 186 bytes (three chunks of 62).
constexpr juce::int64 sweepBlock = 186;
// Missing replies are waited for this long here; the 10 s of the real
// program are covered by the error-ID tests.
constexpr int sweepTimeoutMs = 600;
constexpr int stillPolling = -1;

const RequestKind kinds[] = {
    RequestKind::stateQuery, RequestKind::infoQuery, RequestKind::begin, RequestKind::blockStart,
    RequestKind::firstData, RequestKind::middleData, RequestKind::lastChunkLength, RequestKind::lastData,
    RequestKind::checksum, RequestKind::blockStatus,
};

struct SweepFault
{
    const char* label;
    ReplyFault fault;
    int errorNumber;
};

const SweepFault faults[] = {
    { "silent", ReplyFault::noReply, 0 },
    { "late",  ReplyFault::late, 0 },
    { "short", ReplyFault::shortReport, 0 },
    { "pulled", ReplyFault::unplug, 0 },
    { "echo",  ReplyFault::wrongEcho, 0 },
    { "noise", ReplyFault::garbage, 0 },
    { "err1",  ReplyFault::deviceError, 1 },
    { "err2",  ReplyFault::deviceError, 2 },
    { "err3",  ReplyFault::deviceError, 3 },
    { "err4",  ReplyFault::deviceError, 4 },
    { "err5",  ReplyFault::deviceError, 5 },
    { "busy",  ReplyFault::staysBusy, 0 },
    { "twice", ReplyFault::duplicate, 0 },
};

/** The status each pair must end on, as the update's rules give it. */
std::vector<int> expectedStatuses (RequestKind kind, const SweepFault& f)
{
    const bool querying = kind == RequestKind::stateQuery || kind == RequestKind::infoQuery;

    switch (f.fault)
    {
        case ReplyFault::noReply:
        case ReplyFault::late:
            return { errNoReply };

        // A short report ends the connection like a pull. While the first
        // queries run a removal cancels nothing, so the reply wait runs out.
        case ReplyFault::shortReport:
        case ReplyFault::unplug:
            return { querying ? errNoReply : errCancelled };

        case ReplyFault::wrongEcho:
        case ReplyFault::garbage:
            return { errProtocol };

        case ReplyFault::deviceError:
            if (kind == RequestKind::stateQuery)
            {
                const int byNumber[] = { 0, errDevice1, errDevice2, errDevice3, errDevice4, errProtocol };
                return { byNumber[f.errorNumber] };
            }
            if (kind == RequestKind::checksum && f.errorNumber == 2)
                return { errDevice2 };
            if (kind == RequestKind::blockStatus && (f.errorNumber == 3 || f.errorNumber == 4))
                return { f.errorNumber == 3 ? errDevice3 : errDevice4 };
            return { errProtocol };

        // Busy is an answer only to a block status, which is then asked again without end.
        case ReplyFault::staysBusy:
            return { kind == RequestKind::blockStatus ? stillPolling : errProtocol };

        // A second copy of a reply is dropped when the next report goes out; if it
        // slips past that, the next step sees a reply it did not ask for.
        case ReplyFault::duplicate:
            return { statusDone, errProtocol };

        case ReplyFault::none:
            break;
    }

    return { statusDone };
}

/** Records the longest time the message loop went without running a timer. */
struct StallProbe : juce::Timer
{
    StallProbe()   { last = juce::Time::getMillisecondCounterHiRes(); startTimer (5); }
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = std::max (longest, now - last);
        last = now;
    }
    double last = 0, longest = 0;
};

struct Outcome
{
    int status = 0;
    juce::String cell;
};

Outcome runPair (RequestKind kind, const SweepFault& f)
{
    const auto name = juce::String (requestKindName (kind)) + " x " + f.label;
    SCOPED_TRACE (name.toStdString());

    VirtualDeviceOptions options;
    options.dateCode = 0x20230101;   // every main region is written
    options.busyPolls = 1;
    options.faults.push_back ({ kind, 1, f.fault, f.errorNumber, sweepTimeoutMs + 300 });

    UpdateRun run (options);
    EXPECT_TRUE (run.connected());
    run.engine().setReplyTimeoutMs (sweepTimeoutMs);

    // Only a main image is asked for its information; the one-region cymbal
    // package keeps every other pair short.
    if (kind == RequestKind::infoQuery)
        run.addMainImage ("1.05", imageDate);
    else
        run.addDspImage (2);

    // The first refresh resolves the fonts, once per process; the probe
    // watches the update, not that.
    run.component->refreshScreen();
    StallProbe probe;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    run.pressAdvance();
    pumpUntil ([&] { return run.status() != statusIdle; }, 10000);

    if (run.status() == statusReady)
    {
        auto& component = *run.component;
        UpdateEngineTestAccess::setTotalBytes (component.getEngine(), 0);

        for (auto& region : UpdateEngineTestAccess::regions (component.getEngine()))
            if (region.state == regionToWrite)
            {
                region.size = std::min (region.size, sweepBlock);
                UpdateEngineTestAccess::setTotalBytes (component.getEngine(), component.getEngine().getTotalBytes() + region.size);
            }

        run.pressAdvance();
    }

    const bool ended = pumpUntil ([&] { return ! run.engine().isWorking(); },
                                  f.fault == ReplyFault::staysBusy && kind == RequestKind::blockStatus ? 1500 : 20000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    Outcome outcome;
    outcome.status = ended ? run.status() : stillPolling;

    if (! ended)
    {
        EXPECT_EQ (run.status(), statusBlockStatus);
        EXPECT_GT (run.reports().size(), 10u);
    }

    // The close path ends the program at this moment, whatever it was doing.
    const auto closeStart = juce::Time::getMillisecondCounterHiRes();
    run.component->closeApplication();
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closeStart;
    EXPECT_LT (closeMs, 5000.0);
    EXPECT_FALSE (run.engine().isWorking());
    EXPECT_TRUE (run.component->wasQuitRequested());

    // Generous for sanitizer builds; the removal handler's own pause is 100 ms.
    EXPECT_LT (probe.longest, 2000.0) << "message loop stalled";
    EXPECT_LT (elapsed, 20000.0);

    // The finish report needs no reply, so the worker may end before the device has read it.
    if (outcome.status == statusDone)
        pumpUntil ([&] { const auto r = run.reports(); return ! r.empty() && r.back()[1] == 6; }, 2000);

    const auto reports = run.reports();
    const bool finishSent = std::any_of (reports.begin(), reports.end(), [] (const auto& r) { return r[1] == 6; });
    EXPECT_EQ (finishSent, outcome.status == statusDone);

    // "Complete" only with the image in the device, region by region.
    if (outcome.status == statusDone)
    {
        for (const auto& region : run.engine().getRegions())
        {
            if (region.state != regionToWrite)
                continue;

            const auto memory = run.device->memory (region.targetId);
            const auto from = region.bytes->begin() + (long) region.fileOffset;
            EXPECT_TRUE (std::equal (from, from + region.size, memory.begin())) << "target " << (int) region.targetId;
        }
    }

    const auto allowed = expectedStatuses (kind, f);
    EXPECT_TRUE (std::find (allowed.begin(), allowed.end(), outcome.status) != allowed.end())
        << "ended on " << outcome.status;

    outcome.cell = outcome.status == statusDone ? "done"
                 : outcome.status == stillPolling ? "poll"
                 : juce::String::toHexString (outcome.status).toUpperCase().paddedLeft ('0', 4);
    return outcome;
}

TEST (EngineFaultSweep, EveryExchangeKindMeetsEveryFault)
{
    std::ostringstream table;
    table << std::left << std::setw (14) << "kind \\ fault";
    for (const auto& f : faults)
        table << std::setw (8) << f.label;
    table << "\n";

    for (const auto kind : kinds)
    {
        table << std::setw (14) << requestKindName (kind);
        for (const auto& f : faults)
            table << std::setw (8) << runPair (kind, f).cell;
        table << "\n";
    }

    std::cout << "\nFault sweep (status each whole update ended on; poll = still polling a busy block when closed):\n"
              << table.str() << std::flush;
}
}
