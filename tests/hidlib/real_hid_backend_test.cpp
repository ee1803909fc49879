// The real-HID backend at its seam with hidapi: a small fake of the hidapi
// calls hands back what a real stack can (short and long reads, time-outs,
// errors, refused opens, devices that go and come back), and the backend's
// real device table shows what the ten functions would see. The end-to-end
// proof over a real kernel's HID stack is the qemu stage's.
#include <gtest/gtest.h>

#include "RealHidBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using namespace std::chrono_literals;

    // What the window would have been posted.
    struct Posted { unsigned message; int number; };
    // Guards the list below, which postToWindow fills from the backend's side while the test's
    // thread reads it.
    std::mutex postedLock;
    std::vector<Posted> posted;

    // Handed to the table in SetUp and counted by the tests. They must differ from each other, or
    // a removal would count as an arrival.
    constexpr unsigned inputMessage = 0x403, arrivalMessage = 0x402, removalMessage = 0x401;

    // Returns a copy, so callers can go through it without holding the lock while more messages
    // come in.
    std::vector<Posted> postedSoFar()
    {
        std::lock_guard<std::mutex> pl (postedLock);
        return posted;
    }

    // Both message and device number must match. That lets a test tell a device's messages from
    // those of the same device under an earlier number.
    int countPosted (unsigned message, int number)
    {
        const auto all = postedSoFar();
        return (int) std::count_if (all.begin(), all.end(), [&] (const Posted& p) { return p.message == message && p.number == number; });
    }

    // Tests the condition before the clock, so one that already holds succeeds whatever the limit,
    // and only a failing test spends the full time. The conditions used here take the fake's, the
    // table's or the posted list's mutex themselves; a caller holding the same one would deadlock,
    // as these mutexes are not recursive.
    bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for (2ms);
        }
        return true;
    }

    // One read as hidapi may return it: n bytes of data, 0 (nothing in time) or -1.
    struct ScriptedRead { int result; Bytes data; };

    // The fake's whole state, shared between the test and the handles it hands out.
    struct FakeHid
    {
        struct Device
        {
            std::uint16_t vendor = 0, product = 0, release = 0;
            // False hides the device from enumerate and open but keeps its entry, so it can come
            // back under the same path with its settings.
            bool present = true;
            std::string openError;      // not empty: open fails with it
            int writeResult = -2;       // -2: the length asked for
        };

        // Guards everything in this struct, including the devices' fields. Tests take it to change
        // a device or look at the records while the backend's threads run.
        std::mutex lock;
        std::condition_variable readable;
        std::map<std::string, Device> devices;
        std::map<std::string, std::deque<ScriptedRead>> reads;   // by path, for the next reader
        std::vector<std::pair<std::uint16_t, std::uint16_t>> enumerated;
        std::vector<std::string> opened;
        // The handle is kept as an address to compare with the readers, not to be used: the handle
        // itself belongs to the backend.
        struct Write { const void* handle; Bytes data; };
        std::vector<Write> writes;
        std::vector<const void*> readers;   // handles that were read from
        std::vector<std::size_t> readCapacities;
        bool ended = false;

        // All handles wait on one condition variable, so all are woken and each looks at the queue
        // of its own path. A read queued before anyone waits is kept for the next reader.
        void queueRead (const std::string& path, ScriptedRead read)
        {
            std::lock_guard<std::mutex> fl (lock);
            reads[path].push_back (std::move (read));
            readable.notify_all();
        }
    };

    class FakeHandle final : public HidHandle
    {
    public:
        FakeHandle (FakeHid& f, std::string p)  : fake (f), path (std::move (p)) {}

        int read (std::uint8_t* data, std::size_t capacity, int timeoutMs) override
        {
            std::unique_lock<std::mutex> fl (fake.lock);
            // Recorded before the wait, so a handle counts as a reader even if nothing ever
            // arrives on it.
            fake.readers.push_back (this);
            fake.readCapacities.push_back (capacity);
            // The wait below gives up the lock, and other paths may be added meanwhile; references
            // into a std::map stay valid through that.
            auto& queue = fake.reads[path];
            if (! fake.readable.wait_for (fl, std::chrono::milliseconds (timeoutMs), [&] { return ! queue.empty() || fake.ended; }))
                return 0;
            if (queue.empty())
                return 0;
            auto next = queue.front();
            queue.pop_front();
            if (next.result <= 0)
                return next.result;
            // Cuts to the caller's buffer as a real read would. With a capacity of 64, a scripted
            // read of 65 would come back as 64 and pass for a proper report, which is why a test
            // below checks the capacities. The script must supply at least as many bytes as its
            // result claims.
            const auto n = std::min<std::size_t> ((std::size_t) next.result, capacity);
            std::copy (next.data.begin(), next.data.begin() + (long) n, data);
            return (int) n;
        }

        int write (const std::uint8_t* data, std::size_t length) override
        {
            std::lock_guard<std::mutex> fl (fake.lock);
            // The bytes are recorded whatever result follows, so a write scripted to fail still
            // appears here.
            fake.writes.push_back ({ this, Bytes (data, data + length) });
            const int result = fake.devices[path].writeResult;
            return result == -2 ? (int) length : result;
        }

    private:
        FakeHid& fake;
        std::string path;
    };

    class FakeHidApi final : public HidApi
    {
    public:
        explicit FakeHidApi (FakeHid& f)  : fake (f) {}

        bool init() override   { return true; }

        // Notes the pair asked for, even when nothing matches, so a test can see which identities
        // were searched. A device that refuses to open is still listed, as a node without access
        // rights is. Unlike hidapi, 0 is no wildcard here.
        std::vector<HidFound> enumerate (std::uint16_t vendor, std::uint16_t product) override
        {
            std::lock_guard<std::mutex> fl (fake.lock);
            fake.enumerated.emplace_back (vendor, product);
            std::vector<HidFound> found;
            for (auto& d : fake.devices)
                if (d.second.present && d.second.vendor == vendor && d.second.product == product)
                    found.push_back ({ d.first, d.second.vendor, d.second.product, d.second.release });
            return found;
        }

        std::unique_ptr<HidHandle> open (const std::string& path, std::string& error) override
        {
            std::lock_guard<std::mutex> fl (fake.lock);
            // Noted before the checks, so refused attempts count as opens too.
            fake.opened.push_back (path);
            auto it = fake.devices.find (path);
            if (it == fake.devices.end() || ! it->second.present)
            {
                error = "No such device";
                return nullptr;
            }
            if (! it->second.openError.empty())
            {
                error = it->second.openError;
                return nullptr;
            }
            // Each open makes a new handle, even for the same path, so the address tells a reading
            // handle from a writing one.
            return std::make_unique<FakeHandle> (fake, path);
        }

    private:
        FakeHid& fake;
    };

    // Wakes the watcher when the test says devices changed.
    struct FakeWatchState
    {
        std::mutex lock;
        std::condition_variable changed;
        int pokes = 0;
        bool ended = false;
    };

    class FakeWatch final : public DeviceChangeWatch
    {
    public:
        explicit FakeWatch (FakeWatchState& s)  : state (s) {}

        // A negative time waits without limit. Pokes are counted, so one that comes before the
        // wait is not lost, but the count is cleared on waking: three pokes during one scan cause
        // one more wake, not three. A time-out also returns true; false means ended, and since
        // nothing clears that, later waits return false at once.
        bool wait (int timeoutMs) override
        {
            std::unique_lock<std::mutex> wl (state.lock);
            const auto ready = [&] { return state.pokes > 0 || state.ended; };
            if (timeoutMs < 0)
                state.changed.wait (wl, ready);
            else
                state.changed.wait_for (wl, std::chrono::milliseconds (timeoutMs), ready);
            state.pokes = 0;
            return ! state.ended;
        }

        void interrupt() override
        {
            std::lock_guard<std::mutex> wl (state.lock);
            state.ended = true;
            state.changed.notify_all();
        }

        void poke() override
        {
            std::lock_guard<std::mutex> wl (state.lock);
            ++state.pokes;
            state.changed.notify_all();
        }

    private:
        FakeWatchState& state;
    };

    const HidIdentity testIdentity { 0x1209, 0x0001, 402 };

    // Counts up from the first byte and wraps at 256: from 0xF0, byte 16 is 0x00. Reports with
    // different first bytes differ throughout, so a mix-up or a shift by one byte shows.
    Bytes reportBytes (std::uint8_t first, std::size_t size = KVL330HID_REPORT_SIZE)
    {
        Bytes bytes (size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = (std::uint8_t) (first + i);
        return bytes;
    }

    class RealHid : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            {
                // The list is global and outlives each test's fixture, so messages of the test
                // before would otherwise be counted. This lock is released before the table's is
                // taken.
                std::lock_guard<std::mutex> pl (postedLock);
                posted.clear();
            }
            std::lock_guard<std::mutex> tl (table.mutex());
            // The fixture's address merely serves as a window that is not null; postToWindow
            // ignores it.
            table.setWindow (this, inputMessage, arrivalMessage, removalMessage);
        }

        void TearDown() override
        {
            // The backend must stop while the fake and the table still exist, as its handles refer
            // to them.
            stop();
        }

        // Adds the device or updates the one at this path. An open error or write result set
        // earlier stays in force. The backend hears of the change only through a poke, or by
        // finding the device when it starts.
        void plug (const std::string& path, std::uint16_t vendor, std::uint16_t product, std::uint16_t release = 0x0105)
        {
            std::lock_guard<std::mutex> fl (fake.lock);
            auto& d = fake.devices[path];
            d.vendor = vendor;
            d.product = product;
            d.release = release;
            d.present = true;
        }

        void setPresent (const std::string& path, bool present)
        {
            std::lock_guard<std::mutex> fl (fake.lock);
            fake.devices[path].present = present;
        }

        bool start (std::vector<HidIdentity> identities = { testIdentity })
        {
            backend = std::make_unique<RealHidBackend> (table, std::move (identities),
                                                        std::make_unique<FakeHidApi> (fake), std::make_unique<FakeWatch> (watchState));
            // The table's mutex is held across start, just as it is across stop below.
            std::lock_guard<std::mutex> tl (table.mutex());
            return backend->start();
        }

        // May be called with no backend, or twice. The backend gets the lock object itself, so it
        // is able to release and retake it. The inner block ends before reset, so the backend is
        // not destroyed with the table's mutex held.
        void stop()
        {
            if (backend != nullptr)
            {
                std::unique_lock<std::mutex> tl (table.mutex());
                backend->stop (tl);
                table.clear();
            }
            backend.reset();
        }

        // Raises the count in the shared state directly, because the watch object itself belongs
        // to the backend.
        void poke()
        {
            std::lock_guard<std::mutex> wl (watchState.lock);
            ++watchState.pokes;
            watchState.changed.notify_all();
        }

        std::vector<std::int32_t> numbers()
        {
            std::int32_t list[KVL330HID_MAX_DEVICES];
            std::lock_guard<std::mutex> tl (table.mutex());
            const int n = table.enumerate (list);
            return std::vector<std::int32_t> (list, list + n);
        }

        // The length goes in as the buffer's size and comes back as the report's. Nothing is
        // returned when no input waits for this number.
        std::optional<Bytes> takeInput (int number)
        {
            std::uint8_t buffer[KVL330HID_REPORT_SIZE] {};
            std::int32_t length = KVL330HID_REPORT_SIZE;
            std::lock_guard<std::mutex> tl (table.mutex());
            if (table.takeInput (number, buffer, &length) == 0)
                return std::nullopt;
            return Bytes (buffer, buffer + length);
        }

        // The link is fetched under the table's mutex but written to after its release, so a slow
        // write does not hold up the table. The shared pointer keeps the link alive should the
        // device be removed in between. A number without a link gives false. The bytes must not
        // exceed a report; a shorter input is filled up with zeros.
        bool write (int number, const Bytes& bytes)
        {
            std::shared_ptr<DeviceLink> link;
            {
                std::lock_guard<std::mutex> tl (table.mutex());
                link = table.linkOf (number);
            }
            Report report {};
            std::copy (bytes.begin(), bytes.end(), report.begin());
            return link != nullptr && link->write (report);
        }

        FakeHid fake;
        FakeWatchState watchState;
        DeviceTable table;
        // Declared last and so destroyed first, before the table and the fakes it refers to.
        std::unique_ptr<RealHidBackend> backend;
    };
}

// Stands outside the unnamed namespace so that the table's code can link to it. It takes the place
// of real window messages and records them in call order.
void postToWindow (void*, unsigned int message, int number)
{
    std::lock_guard<std::mutex> pl (postedLock);
    posted.push_back ({ message, number });
}

TEST_F (RealHid, WithNoIdentityListedNoHidDeviceIsLookedAtOrOpened)
{
    plug ("/dev/hidraw0", 0x1209, 0x0001);

    EXPECT_FALSE (start ({}));
    poke();
    // Leaves a wrongly started watcher time to act on the poke before the records are found empty.
    std::this_thread::sleep_for (50ms);

    std::lock_guard<std::mutex> fl (fake.lock);
    EXPECT_TRUE (fake.enumerated.empty());
    EXPECT_TRUE (fake.opened.empty());
    EXPECT_TRUE (numbers().empty());
}

TEST_F (RealHid, OpensOnlyTheListedIdentityWithItsTypeAndReleaseNumber)
{
    // The first and third devices each differ from the listed identity in one half, product or
    // vendor, so a match on only one of them would show up here.
    plug ("/dev/hidraw0", 0x1209, 0x0002);
    plug ("/dev/hidraw1", 0x1209, 0x0001, 0x0107);
    plug ("/dev/hidraw2", 0x0483, 0x0001);

    ASSERT_TRUE (start());

    // Present at start: in the table at once, and not announced.
    const auto listed = numbers();
    ASSERT_EQ (listed.size(), 1u);
    {
        std::lock_guard<std::mutex> tl (table.mutex());
        EXPECT_EQ (table.typeOf (listed[0]), 402);
        std::int32_t version[2] {};
        EXPECT_EQ (table.firmwareOfType (402, version), 1);
        // The release number the device was enumerated with, 0x0107, is what the table gives as
        // the firmware version.
        EXPECT_EQ (version[0], 0x0107);
    }
    EXPECT_TRUE (postedSoFar().empty());

    std::lock_guard<std::mutex> fl (fake.lock);
    EXPECT_EQ (fake.enumerated, (std::vector<std::pair<std::uint16_t, std::uint16_t>> { { 0x1209, 0x0001 } }));
    for (auto& path : fake.opened)
        EXPECT_EQ (path, "/dev/hidraw1");
}

TEST_F (RealHid, AReportGoesOutAsReportIdZeroAndItsSixtyFourBytesOnItsOwnHandle)
{
    plug ("/dev/hidraw1", 0x1209, 0x0001);
    ASSERT_TRUE (start());
    const int number = numbers().at (0);

    const auto report = reportBytes (0xF0);
    ASSERT_TRUE (write (number, report));
    fake.queueRead ("/dev/hidraw1", { 64, reportBytes (0x10) });
    // Waiting for the message proves that the reading handle has been used, so the comparison of
    // handles below has a reader to look at.
    ASSERT_TRUE (waitUntil ([&] { return countPosted (inputMessage, number) == 1; }));

    std::lock_guard<std::mutex> fl (fake.lock);
    ASSERT_EQ (fake.writes.size(), 1u);
    const auto& sent = fake.writes[0].data;
    ASSERT_EQ (sent.size(), 65u);
    EXPECT_EQ (sent[0], 0) << "the report ID of a device without numbered reports";
    EXPECT_EQ (Bytes (sent.begin() + 1, sent.end()), report);

    // hidapi's handle is not safe from two threads: reads and writes use one each.
    ASSERT_FALSE (fake.readers.empty());
    for (auto* reader : fake.readers)
        EXPECT_NE (reader, fake.writes[0].handle);
}

TEST_F (RealHid, AWriteThatDidNotGoOutWholeFails)
{
    plug ("/dev/hidraw1", 0x1209, 0x0001);
    ASSERT_TRUE (start());
    const int number = numbers().at (0);

    // The backend hands over 65 bytes, the report ID and 64 of data. So 64 is one byte short and
    // must fail just like an error or nothing written.
    for (int result : { -1, 0, 64 })
    {
        {
            std::lock_guard<std::mutex> fl (fake.lock);
            fake.devices["/dev/hidraw1"].writeResult = result;
        }
        EXPECT_FALSE (write (number, reportBytes (1))) << "hidapi wrote " << result;
    }
}

TEST_F (RealHid, OnlyAReadOfExactlySixtyFourBytesIsAReport)
{
    plug ("/dev/hidraw1", 0x1209, 0x0001);
    ASSERT_TRUE (start());
    const int number = numbers().at (0);

    // Short reads, nothing in time, a report carrying an ID byte (65), then two real reports.
    for (auto read : { ScriptedRead { 10, reportBytes (0xA0, 10) }, ScriptedRead { 0, {} },
                       ScriptedRead { 63, reportBytes (0xB0, 63) }, ScriptedRead { 65, reportBytes (0x00, 65) },
                       ScriptedRead { 1, reportBytes (0xC0, 1) }, ScriptedRead { 64, reportBytes (0x11) },
                       ScriptedRead { 64, reportBytes (0x22) } })
        fake.queueRead ("/dev/hidraw1", read);

    // The unwanted reads come first, so one wrongly posted could satisfy this wait early. Hence
    // the wait for an empty queue, and then a pause, as the last read may have left the queue
    // without being posted yet. Only then is the exact count of two checked.
    ASSERT_TRUE (waitUntil ([&] { return countPosted (inputMessage, number) >= 2; }));
    ASSERT_TRUE (waitUntil ([&] { std::lock_guard<std::mutex> fl (fake.lock); return fake.reads["/dev/hidraw1"].empty(); }));
    std::this_thread::sleep_for (50ms);

    EXPECT_EQ (countPosted (inputMessage, number), 2);
    EXPECT_EQ (takeInput (number), std::optional<Bytes> (reportBytes (0x11)));
    EXPECT_EQ (takeInput (number), std::optional<Bytes> (reportBytes (0x22)));
    EXPECT_EQ (takeInput (number), std::nullopt);

    std::lock_guard<std::mutex> fl (fake.lock);
    for (auto capacity : fake.readCapacities)
        EXPECT_GT (capacity, (std::size_t) KVL330HID_REPORT_SIZE) << "a 65-byte read must not be cut to a report";
}

TEST_F (RealHid, AFailedReadRemovesTheDeviceAndItComesBackUnderANewNumber)
{
    plug ("/dev/hidraw1", 0x1209, 0x0001);
    ASSERT_TRUE (start());
    const int first = numbers().at (0);

    fake.queueRead ("/dev/hidraw1", { -1, {} });
    ASSERT_TRUE (waitUntil ([&] { return countPosted (removalMessage, first) == 1; }));
    EXPECT_EQ (countPosted (inputMessage, first), 0);

    // Still enumerated: opened again after the retry delay, never under its old number.
    ASSERT_TRUE (waitUntil ([&] { return numbers().size() == 1; }, 5000ms));
    const int second = numbers().at (0);
    // Numbers only go up, so a caller still holding the old one cannot reach the returned device
    // by mistake; the write to the old number below fails.
    EXPECT_GT (second, first);
    // Checked without waiting, so the arrival must have been posted by the time the table lists
    // the device.
    EXPECT_EQ (countPosted (arrivalMessage, second), 1);
    EXPECT_FALSE (write (first, reportBytes (1)));
    EXPECT_TRUE (write (second, reportBytes (1)));
}

TEST_F (RealHid, ADeviceThatGoesAndComesBackIsFoundAgain)
{
    // With an identity listed, start succeeds even when no such device is present, and the backend
    // goes on watching for one.
    ASSERT_TRUE (start());
    EXPECT_TRUE (numbers().empty());

    plug ("/dev/hidraw1", 0x1209, 0x0001);
    poke();
    ASSERT_TRUE (waitUntil ([&] { return numbers().size() == 1; }));
    const int first = numbers().at (0);
    EXPECT_EQ (countPosted (arrivalMessage, first), 1);

    // The state changes before the poke, as the poke sets off the new look at the devices; the
    // other way round the change could be missed. No failing read is queued, so the removal has to
    // come from the enumeration.
    setPresent ("/dev/hidraw1", false);
    poke();
    ASSERT_TRUE (waitUntil ([&] { return numbers().empty(); }));
    EXPECT_EQ (countPosted (removalMessage, first), 1);

    // The same node name again, as the kernel reuses hidrawN.
    setPresent ("/dev/hidraw1", true);
    poke();
    ASSERT_TRUE (waitUntil ([&] { return numbers().size() == 1; }));
    const int second = numbers().at (0);
    EXPECT_NE (second, first);
    EXPECT_EQ (countPosted (arrivalMessage, second), 1);

    fake.queueRead ("/dev/hidraw1", { 64, reportBytes (0x33) });
    ASSERT_TRUE (waitUntil ([&] { return countPosted (inputMessage, second) == 1; }));
    EXPECT_EQ (countPosted (inputMessage, first), 0);
}

TEST_F (RealHid, ADeviceWithoutAccessRightsIsOneClearLogLineUntilItMayBeOpened)
{
    plug ("/dev/hidraw1", 0x1209, 0x0001);
    {
        std::lock_guard<std::mutex> fl (fake.lock);
        fake.devices["/dev/hidraw1"].openError = "Failed to open a device with path '/dev/hidraw1': Permission denied";
    }

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE (start());
    // The pauses let each poke cause an attempt of its own; sent together, they would merge into
    // one wake.
    for (int i = 0; i < 3; ++i)
    {
        poke();
        std::this_thread::sleep_for (20ms);
    }
    EXPECT_TRUE (numbers().empty());

    // udev gives access (an attribute change of the node): opened at the next change.
    {
        std::lock_guard<std::mutex> fl (fake.lock);
        fake.devices["/dev/hidraw1"].openError.clear();
    }
    poke();
    // Kept in a variable and checked later: a failed assertion here would leave the test with
    // stderr still captured.
    const bool opened = waitUntil ([&] { return numbers().size() == 1; });
    const auto log = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE (opened);
    const std::string line = "kvl330hid: cannot open /dev/hidraw1 (1209:0001, type 402): Failed to open a device with path '/dev/hidraw1': Permission denied";
    EXPECT_NE (log.find (line), std::string::npos) << log;
    // A single line break in the whole capture shows that neither the repeated refusals nor the
    // successful open added a line.
    EXPECT_EQ (std::count (log.begin(), log.end(), '\n'), 1) << log;
}
