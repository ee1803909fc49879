// Every error ID the updater can end on, each reached through the real
// component, device library and virtual KVL-330; and that a failed step never
// moves the update on.
#include <gtest/gtest.h>
#include "update/UpdateEngineTestAccess.h"

#include "engine_harness.h"
#include "update/ReportProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using engine_harness::UpdateRun;
using engine_harness::pumpUntil;

constexpr std::uint32_t imageDate = 0x20240315;

void mainImage (UpdateRun& run)      { run.addMainImage ("1.05", imageDate); }
// Leaves one region to write and causes no information query, so begin is the second report in
// these rows; a main image sends that query second instead.
void cymbalImage (UpdateRun& run)    { run.addDspImage (2); }

// Starts from a valid image and writes whatever change leaves behind. A change that does not call
// package::sealMainImage leaves the CRC stale, so a row aimed at a later content check has to seal
// again; main_crc skips that on purpose and ends on errFileCrc.
void changedMainImage (UpdateRun& run, const std::function<void (std::vector<std::uint8_t>&)>& change)
{
    auto image = package::makeMainImage ("1.05", imageDate);
    change (image);
    package::writeImage (run.file ("KVL330v105.bin"), image);
}

// The second press of a run: the test body makes the first, which takes the engine to statusReady.
void pressStart (UpdateRun& run)     { run.pressAdvance(); }

/** Presses Start with the DSP block cut to 124 bytes, so that each step is short. */
void startTinyBlock (UpdateRun& run)
{
    // 124 bytes are two data chunks of 62, which fixes the report numbers the table relies on:
    // state query 1, begin 2, block start 3, data 4 to 6, checksum 7, block status 8. Another size
    // would shift the numbers from the data onwards.
    UpdateEngineTestAccess::regions (run.engine())[6].size = 124;
    // The total has to follow the cut size, and both must change before the press that starts the
    // writing.
    UpdateEngineTestAccess::setTotalBytes (run.engine(), 124);
    run.pressAdvance();
}

/** Pulls the device once the update has reached status. */
std::function<void (UpdateRun&)> unplugAt (int status)
{
    // Captures status by value, because the returned function is kept in the table long after this
    // call has ended.
    return [status] (UpdateRun& run)
    {
        // The test calls this at statusReady, so that case pulls the device without pressing Start
        // and its report count stays at 1.
        if (status != statusReady)
            startTinyBlock (run);
        // Polling can miss a short step, so the rows stretch the one they aim at: a 50 ms reply
        // delay, or 1000 busy polls for the block status. A failed assertion leaves only this
        // lambda, and the test body carries on.
        ASSERT_TRUE (pumpUntil ([&] { return run.status() == status; }, 20000)) << status;
        run.device->unplug();
    };
}

// Ties the error to a command, wherever it comes in the run, while options such as wrongEchoAt and
// noReplyAt count reports from 1.
VirtualDeviceOptions failing (int command, int errorNumber, int busyPolls = 0)
{
    VirtualDeviceOptions options;
    options.errorForCommand[command] = errorNumber;
    options.busyPolls = busyPolls;
    return options;
}

// Lets a table row set single options in place and keep the defaults for the others.
VirtualDeviceOptions with (const std::function<void (VirtualDeviceOptions&)>& change)
{
    VirtualDeviceOptions options;
    change (options);
    return options;
}

// One row of the table: the device, the package and the action that together must end on one
// status.
struct ErrorCase
{
    const char* name;
    VirtualDeviceOptions options;
    // Without a device, the same invalid DSP file that otherwise gives errProtocol must give
    // errNotConnected.
    bool plugIn;
    // Runs after the connection is settled and before the first press.
    std::function<void (UpdateRun&)> package;
    // Not called when the first press already ends on an error, so pressStart is only a filler in
    // the package file rows.
    std::function<void (UpdateRun&)> atReady;   // what happens once status 1 is reached
    int expected;
    // The exact count shows where the update stopped: 0 means the fault was found before anything
    // was sent. Pulls in the middle of a block use -1, as the count then depends on timing.
    int reportsSent;                           // reports the device received; -1 = not checked
};

const ErrorCase errorCases[] = {
    // Package files: the worker never starts and nothing is sent.
    { "no_update_file", {}, true, [] (auto&) {}, pressStart, errNoUpdateFile, 0 },
    { "main_number_zero", {}, true, [] (auto& r) { r.addMainImage ("1.05", imageDate, "KVL330v000.bin"); },
      pressStart, errNoUpdateFile, 0 },
    { "main_is_fifo", {}, true,
      [] (auto& r) { ::mkfifo (r.file ("KVL330v105.bin").getFullPathName().toRawUTF8(), 0600); },
      pressStart, errFileRead, 0 },
    { "main_is_device_node", {}, true,
      [] (auto& r) { ::symlink ("/dev/zero", r.file ("KVL330v105.bin").getFullPathName().toRawUTF8()); },
      pressStart, errFileRead, 0 },
    { "main_one_byte_short", {}, true, [] (auto& r) { changedMainImage (r, [] (auto& b) { b.pop_back(); }); },
      pressStart, errFileSize, 0 },
    { "main_huge", {}, true,
      [] (auto& r)
      {
          mainImage (r);
          // Grows the valid file to 8 GiB without writing data. The ll matters, since 8 << 30 does
          // not fit an int, and the low 32 bits of this size are zero, so a size cut to 32 bits
          // would read as 0.
          ASSERT_EQ (::truncate (r.file ("KVL330v105.bin").getFullPathName().toRawUTF8(), 8ll << 30), 0);
      },
      pressStart, errFileSize, 0 },
    { "main_date_code", {}, true,
      [] (auto& r) { changedMainImage (r, [] (auto& b) { b[0x1DFFFF] = 0x32; package::sealMainImage (b); }); },
      pressStart, errFileContent, 0 },
    { "main_version_comma", {}, true,
      [] (auto& r) { changedMainImage (r, [] (auto& b) { b[0x1D0001] = ','; package::sealMainImage (b); }); },
      pressStart, errFileContent, 0 },
    { "main_crc", {}, true, [] (auto& r) { changedMainImage (r, [] (auto& b) { b[5] ^= 0x40; }); },
      pressStart, errFileCrc, 0 },
    { "dsp_all_invalid", {}, true, [] (auto& r) { package::writeImage (r.file ("kvlc1_dsp_data.bin"), { 1, 2, 3 }); },
      pressStart, errProtocol, 0 },
    { "dsp_folder_beside_main", {}, true,
      [] (auto& r) { mainImage (r); r.file ("kvlc1_dsp_data.bin").createDirectory(); },
      pressStart, errProtocol, 0 },
    { "dsp_all_invalid_no_device", {}, false,
      [] (auto& r) { package::writeImage (r.file ("kvlc1_dsp_data.bin"), { 1, 2, 3 }); },
      pressStart, errNotConnected, 0 },
    { "no_device", {}, false, mainImage, pressStart, errNotConnected, 0 },

    // Device information: the update stops after the information query.
    { "device_date_code", with ([] (auto& o) { o.dateCode = 0x20241301; }), true, mainImage, pressStart, errDeviceInfo, 2 },
    { "device_version_malformed", with ([] (auto& o) { o.version = "1,02"; }), true, mainImage, pressStart, errDeviceInfo, 2 },

    // Device error numbers.
    { "state_error_1", failing (protocol::cmdStateQuery, 1), true, cymbalImage, pressStart, errDevice1, 1 },
    { "state_error_2", failing (protocol::cmdStateQuery, 2), true, cymbalImage, pressStart, errDevice2, 1 },
    { "state_error_3", failing (protocol::cmdStateQuery, 3), true, cymbalImage, pressStart, errDevice3, 1 },
    { "state_error_4", failing (protocol::cmdStateQuery, 4), true, cymbalImage, pressStart, errDevice4, 1 },
    { "state_error_5", failing (protocol::cmdStateQuery, 5), true, mainImage, pressStart, errProtocol, 1 },
    { "state_error_6", failing (protocol::cmdStateQuery, 6), true, cymbalImage, pressStart, errProtocol, 1 },
    { "info_error", failing (protocol::cmdInfoQuery, 1), true, mainImage, pressStart, errProtocol, 2 },
    { "begin_error_5", failing (protocol::cmdBeginUpdate, 5), true, cymbalImage, pressStart, errProtocol, 2 },
    { "block_start_error", failing (protocol::cmdBlockStart, 1), true, cymbalImage, startTinyBlock, errProtocol, 3 },
    { "data_error", failing (protocol::cmdData, 1), true, cymbalImage, startTinyBlock, errProtocol, 6 },
    { "checksum_error_2", failing (protocol::cmdBlockChecksum, 2), true, cymbalImage, startTinyBlock, errDevice2, 7 },
    { "checksum_error_3", failing (protocol::cmdBlockChecksum, 3), true, cymbalImage, startTinyBlock, errProtocol, 7 },
    { "status_error_3", failing (protocol::cmdBlockStatus, 3), true, cymbalImage, startTinyBlock, errDevice3, 8 },
    { "status_error_4", failing (protocol::cmdBlockStatus, 4), true, cymbalImage, startTinyBlock, errDevice4, 8 },
    { "status_error_5", failing (protocol::cmdBlockStatus, 5), true, cymbalImage, startTinyBlock, errProtocol, 8 },

    // A bad echo ends the update where it happens.
    { "wrong_echo_state_query", with ([] (auto& o) { o.wrongEchoAt = 1; }), true, mainImage, pressStart, errProtocol, 1 },
    { "wrong_echo_begin", with ([] (auto& o) { o.wrongEchoAt = 2; }), true, cymbalImage, startTinyBlock, errProtocol, 2 },
    { "wrong_echo_block_start", with ([] (auto& o) { o.wrongEchoAt = 3; }), true, cymbalImage, startTinyBlock, errProtocol, 3 },
    { "wrong_echo_checksum", with ([] (auto& o) { o.wrongEchoAt = 7; }), true, cymbalImage, startTinyBlock, errProtocol, 7 },
    { "wrong_echo_status", with ([] (auto& o) { o.wrongEchoAt = 8; }), true, cymbalImage, startTinyBlock, errProtocol, 8 },
    { "garbage_replies", with ([] (auto& o) { o.garbage = true; }), true, cymbalImage, pressStart, errProtocol, 1 },

    // The device pulled during the update.
    { "unplug_at_ready", {}, true, cymbalImage, unplugAt (statusReady), errCancelled, 1 },
    { "unplug_at_block_start", with ([] (auto& o) { o.replyDelayUs = 50000; }), true, cymbalImage,
      unplugAt (statusBlockStart), errCancelled, -1 },
    { "unplug_at_block_data", with ([] (auto& o) { o.replyDelayUs = 50000; }), true, cymbalImage,
      unplugAt (statusBlockData), errCancelled, -1 },
    { "unplug_at_block_checksum", with ([] (auto& o) { o.replyDelayUs = 50000; }), true, cymbalImage,
      unplugAt (statusBlockChecksum), errCancelled, -1 },
    { "unplug_at_block_status", with ([] (auto& o) { o.busyPolls = 1000; }), true, cymbalImage,
      unplugAt (statusBlockStatus), errCancelled, -1 },

    // No reply within 10 s: a few cases only, each waits the full time.
    { "no_reply_state_query", with ([] (auto& o) { o.noReplyAt = 1; }), true, mainImage, pressStart, errNoReply, 1 },
    { "no_reply_data", with ([] (auto& o) { o.noReplyAt = 5; }), true, cymbalImage, startTinyBlock, errNoReply, 5 },
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ErrorCase; without
// it a failure would dump the raw bytes of the row.
void PrintTo (const ErrorCase& c, std::ostream* os)   { *os << c.name; }

class EngineErrors : public ::testing::TestWithParam<ErrorCase> {};

// Plays one row: connect, write the package, press once, act if statusReady is reached, then wait
// for the worker and check that the final status holds.
TEST_P (EngineErrors, EndsOnItsErrorId)
{
    const auto& c = GetParam();
    UpdateRun run (c.options, c.plugIn);
    ASSERT_EQ (run.connected(), c.plugIn);
    c.package (run);

    run.pressAdvance();
    // The result is ignored on purpose: a timeout shows up in the status check below. The limit
    // must exceed the 10 s reply wait, during which no_reply_state_query stays at statusIdle.
    pumpUntil ([&] { return run.status() != statusIdle; }, 30000);

    if (run.status() == statusReady)
        c.atReady (run);

    ASSERT_TRUE (run.waitForWorker (60000));
    EXPECT_EQ (run.status(), c.expected);

    // The worker has ended and the status stays final.
    EXPECT_FALSE (run.engine().isWorking());
    // The condition is never true, so the message loop runs for the full 150 ms and anything still
    // queued gets its chance to change the status.
    pumpUntil ([] { return false; }, 150);
    EXPECT_EQ (run.status(), c.expected);

    if (c.reportsSent >= 0)
    {
        EXPECT_EQ ((int) run.reports().size(), c.reportsSent);
    }

    // The finish command belongs to a completed update only, so no failing row may have sent it,
    // whatever its count.
    const auto reports = run.reports();
    EXPECT_TRUE (std::none_of (reports.begin(), reports.end(),
                               [] (const auto& r) { return r[1] == protocol::cmdFinish; }));
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Table, EngineErrors, ::testing::ValuesIn (errorCases),
                          [] (const auto& testParam) { return std::string (testParam.param.name); });

TEST (EngineErrorsDirect, NothingToWriteIsAProtocolError)
{
    // Out of reach end to end (every package leaves something to write once
    // the device answered), so the total is checked on its own.
    engine_harness::usePrivateRuntimeFolder();
    UpdateEngine engine;
    // Every region gets a size, so one counted in the wrong state would make the total non-zero.
    for (auto& region : UpdateEngineTestAccess::regions (engine))
    {
        region.state = regionChecked;
        region.size = 0x1000;
    }
    UpdateEngineTestAccess::regions (engine)[2].state = regionUpToDate;

    EXPECT_FALSE (UpdateEngineTestAccess::computeTotalBytes (engine));
    EXPECT_EQ (engine.getStatus(), errProtocol);

    // One of the sized regions is now to be written, so the total is its 0x1000 alone; adding the
    // checked ones too would give more.
    UpdateEngineTestAccess::regions (engine)[5].state = regionToWrite;
    EXPECT_TRUE (UpdateEngineTestAccess::computeTotalBytes (engine));
    EXPECT_EQ (engine.getTotalBytes(), 0x1000);
}

TEST (EngineErrorsDirect, BlankDeviceVersionReadsAsZero)
{
    VirtualDeviceOptions options;
    options.version = "";   // FF FF FF FF
    UpdateRun run (options);
    // Has to be a main image, as the device's information is not queried for a DSP package.
    run.addMainImage ("1.05", imageDate);

    // Reaching statusReady is half of the check: a malformed version such as "1,02" ends on
    // errDeviceInfo, a blank one must not.
    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    EXPECT_EQ (run.engine().getFacts().deviceVersion, "0.00");
}

TEST (EngineErrorsDirect, UnplugWhileQueryingIsNotACancel)
{
    // At status 0 a removal cancels nothing; the unanswered query runs out.
    VirtualDeviceOptions options;
    options.noReplyAt = 1;
    UpdateRun run (options);
    run.addMainImage ("1.05", imageDate);

    run.pressAdvance();
    // The pull has to come after the query went out, so that it lands inside the reply wait.
    ASSERT_TRUE (pumpUntil ([&] { return run.reports().size() == 1; }, 5000));
    run.device->unplug();
    // Pumps until the removal has been noticed; only then does the unchanged status below prove
    // that it cancelled nothing. The same pull at statusReady gives errCancelled.
    ASSERT_TRUE (pumpUntil ([&] { return ! run.connected(); }, 5000));
    EXPECT_EQ (run.status(), statusIdle);

    // Leaves room for the full 10 s reply limit, which the removal does not shorten.
    ASSERT_TRUE (run.waitForWorker (30000));
    EXPECT_EQ (run.status(), errNoReply);
}
}
