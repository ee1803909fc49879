// The device side of the report protocol without any transport: one request
// in, at most one reply out, and one memory per target. VirtualDevice puts it
// behind a socket; tests may drive it directly.
//
// It restates the protocol on its own, sharing no code with the updater's
// (src/update), on purpose: it is an independent check on the updater, so a
// mistake in the updater's reading of the protocol shows up as a failed
// exchange here instead of being agreed with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "HidReport.h"

/** What a request is, as far as a fault plan tells requests apart. */
enum class RequestKind
{
    stateQuery, infoQuery, begin, blockStart,
    firstData,        // the first data report of a block
    middleData,       // any other data report but the last
    lastChunkLength,
    lastData,         // the data report after the last-chunk length
    checksum, blockStatus, finish, other
};

/** A way for the device to misbehave on one request. */
enum class ReplyFault
{
    none,
    noReply,        // the request is taken, the reply lost
    wrongEcho,      // byte 0 of the reply is not that of the request
    deviceError,    // refused with 0x81 and FaultRule::errorNumber
    garbage,        // 64 bytes of noise that do not echo the request
    shortReport,    // the reply is cut to 32 bytes
    unplug,         // the device is pulled instead of answering
    staysBusy,      // 0x83 in place of the reply; a block status stays busy from then on
    duplicate,      // the reply is sent twice
    late            // the reply comes FaultRule::lateMs after the request
};

/** The fault to put on the occurrence-th request (from 1) of a kind. */
struct FaultRule
{
    RequestKind kind = RequestKind::other;
    int occurrence = 1;
    ReplyFault fault = ReplyFault::none;
    int errorNumber = 0;
    int lateMs = 0;
};

/** A reply dictated from outside (the fuzzer) in place of the device's own.
    The device still acts on the request; only what it answers changes. */
struct ScriptedReply
{
    enum Mode { own, withCode, withError, none, raw } mode = own;
    std::uint8_t value = 0;              // the reply code, or the error number
    HidReport bytes {};   // the whole reply for raw
};

const char* requestKindName (RequestKind kind);
const char* replyFaultName (ReplyFault fault);

class DeviceModel
{
public:
    using Report = HidReport;

    /** What the transport is to do with one request. */
    struct Response
    {
        std::optional<Report> report;   // none: nothing is sent back
        std::size_t length = KVL330HID_REPORT_SIZE;   // bytes of report to send
        int copies = 1;
        int delayMs = 0;                // before the reply goes out
        bool unplug = false;            // pull the device after this request
    };

    static constexpr int firstTarget = 241;
    static constexpr int lastTarget = 247;
    static constexpr int systemTarget = 0xF0;
    static constexpr std::uint32_t maxBlockLength = 0x20000;

    // Device error numbers of this device (see VirtualDevice.h).
    static constexpr int errorChecksum = 2;
    static constexpr int errorRefused = 5;

    DeviceModel (int busyPolls, std::map<int, int> errorForCommand);

    /** Answers one request; no value for the finish command, which has no reply. */
    std::optional<Report> handle (const Report& request);

    /** Answers one request as handle does, with the faults of the plan applied. */
    Response respond (const Report& request);

    void setFaults (std::vector<FaultRule> rules)   { faults = std::move (rules); }

    /** Replies to the next requests, one each, before the device answers for itself again. */
    void setScript (std::vector<ScriptedReply> replies)   { script = std::move (replies); scriptPosition = 0; }

    /** True once a scripted reply said something else than the device would have. */
    bool wasForged() const noexcept   { return forged; }

    /** The kind of a request, judged by the block now open. */
    RequestKind classify (const Report& request) const;

    /** Memory of a target, null outside 241..247. */
    std::vector<std::uint8_t>* memory (int target);
    const std::vector<std::uint8_t>* memory (int target) const;

    std::uint64_t blocksWritten() const noexcept   { return committedBlocks; }
    /** Target of the block committed last, 0 when none yet. */
    int lastWrittenTarget() const noexcept         { return lastCommittedTarget; }

private:
    struct Block
    {
        int target = 0;
        std::uint32_t offset = 0;        // in the target's memory
        std::uint32_t length = 0;
        std::vector<std::uint8_t> data;
        int pendingLastChunk = 0;        // announced length of the next data report
        bool summed = false;
        bool written = false;
        int busyLeft = 0;
        int busyAnswers = 0;
    };

    Report reply (const Report& request, int code, int errorNumber = 0) const;
    Report infoReply (const Report& request) const;
    Report handleRegionCommand (const Report& request, int target, int command);

    int busyPolls;
    std::map<int, int> errorForCommand;
    std::vector<FaultRule> faults;
    std::map<RequestKind, int> kindCounts;
    bool busyForever = false;
    std::vector<ScriptedReply> script;
    std::size_t scriptPosition = 0;
    bool forged = false;
    std::map<int, std::vector<std::uint8_t>> memories;
    std::optional<Block> block;
    std::uint64_t committedBlocks = 0;
    int lastCommittedTarget = 0;
};

/** Size and device address of a target's memory; 0 for a target outside 241..247. */
int virtualTargetSize (int target);
std::uint32_t virtualTargetAddress (int target);
