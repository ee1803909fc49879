// The device library with virtual devices in the same process, seen through
// the HID controller and the real JUCE message loop: discovery, hotplug,
// input routing, start and stop, the runtime-folder check and bad peers.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"
#include "HidTransport.h"
#include "device/HidCtrl.h"

#include <pwd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

using namespace devicetest;

namespace
{
    VirtualDeviceOptions deviceOfType (int type, int firmwareNumber = 0x0102)
    {
        VirtualDeviceOptions options;
        options.type = type;
        options.firmwareNumber = firmwareNumber;
        return options;
    }

    // A failed plug-in is recorded as a test failure, but the device is still returned, so callers
    // need no null check. The caller has to keep the pointer for as long as the device should
    // exist.
    std::unique_ptr<VirtualDevice> plugIn (VirtualDeviceOptions options)
    {
        auto device = std::make_unique<VirtualDevice> (std::move (options));
        std::string error;
        EXPECT_TRUE (device->plugIn (&error)) << error;
        return device;
    }

    // Counts the devices of every type that the library lists, including those the controller
    // passes over. It gives 0 when the library is not running, even with a device plugged in.
    int connectedDeviceCount()
    {
        std::int32_t numbers[128];
        return HID_EnumHIDno (numbers);
    }

    // Sends a state query through the controller and waits for its reply to
    // reach the handler.
    bool roundTrip (HidCtrl& ctrl, RecordingHandler& handler)
    {
        // Comparing with the count from before the write, not with a fixed number, lets a test
        // make several round trips with one handler.
        const int before = handler.inputs;
        const auto query = makeReport (0xF0, 0);
        return ctrl.write (query.data()) && pumpUntil ([&] { return handler.inputs > before; });
    }

    // Members are destroyed in reverse order: the controller first, then the handler it reports
    // to, and the runtime folder last. Moving ctrl above handler would leave the controller
    // holding a pointer to a destroyed handler.
    class DeviceLibrary : public ::testing::Test
    {
    protected:
        ScopedRuntimeFolder folder;
        RecordingHandler handler;
        HidCtrl ctrl;
    };
}

TEST_F (DeviceLibrary, OpensTheFirstDeviceOfTheWantedTypeAndIgnoresTheOthers)
{
    auto other = plugIn (deviceOfType (300));
    auto first = plugIn (deviceOfType (402, 0x0207));
    // The two devices of the wanted type differ in firmware number, so reading 0x0207 below shows
    // that the first was opened and 0x0999 would show the second.
    auto second = plugIn (deviceOfType (402, 0x0999));

    ASSERT_TRUE (ctrl.open (&handler));
    EXPECT_TRUE (ctrl.isConnected());
    EXPECT_EQ (ctrl.getFirmwareVersion(), 0x0207);

    ASSERT_TRUE (roundTrip (ctrl, handler));
    EXPECT_EQ (first->receivedReports().size(), 1u);
    EXPECT_TRUE (second->receivedReports().empty());
    EXPECT_TRUE (other->receivedReports().empty());
    EXPECT_EQ (ctrl.getReportBuffer()[1], 0x80);
    EXPECT_EQ (ctrl.getReportLength(), 64);

    // Pulling a device that is not the open one changes nothing.
    second->unplug();
    // Three devices less one leaves two. Waiting for that count proves that the library noticed
    // the unplugging, and the flush then delivers whatever it posted, so a removal count of 0 is a
    // result and not just an early look.
    ASSERT_TRUE (pumpUntil ([] { return connectedDeviceCount() == 2; }));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (handler.removed, 0);
    EXPECT_TRUE (ctrl.isConnected());
}

TEST_F (DeviceLibrary, ArrivalAfterStartIsNotifiedOnceAndLaterArrivalsAreIgnored)
{
    // With nothing plugged in, open returns false but leaves the library running with this
    // handler, which is why the arrival below is reported without a second open.
    EXPECT_FALSE (ctrl.open (&handler));
    EXPECT_FALSE (ctrl.isConnected());

    auto first = plugIn (deviceOfType (402));
    ASSERT_TRUE (pumpUntil ([&] { return handler.arrived == 1; }));
    EXPECT_TRUE (ctrl.isConnected());
    const int number = ctrl.getDeviceNumber();
    EXPECT_GE (number, 1);

    auto second = plugIn (deviceOfType (402));
    // The count shows that the library knows the second device. Without this wait, the checks
    // below could pass simply because its arrival had not been seen yet.
    ASSERT_TRUE (pumpUntil ([] { return connectedDeviceCount() == 2; }));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (handler.arrived, 1);
    EXPECT_EQ (ctrl.getDeviceNumber(), number);

    ASSERT_TRUE (roundTrip (ctrl, handler));
    EXPECT_EQ (first->receivedReports().size(), 1u);
    EXPECT_TRUE (second->receivedReports().empty());
}

TEST_F (DeviceLibrary, RemovalIsNotifiedAndTheReplugGetsANewNumber)
{
    auto device = plugIn (deviceOfType (402));
    ASSERT_TRUE (ctrl.open (&handler));
    const int firstNumber = ctrl.getDeviceNumber();

    device->unplug();
    ASSERT_TRUE (pumpUntil ([&] { return handler.removed == 1; }));
    EXPECT_FALSE (ctrl.isConnected());
    // After a removal the controller falls back to its unconnected state: number -1, firmware 0
    // and writes that return false.
    EXPECT_EQ (ctrl.getDeviceNumber(), -1);
    EXPECT_EQ (ctrl.getFirmwareVersion(), 0);
    const auto query = makeReport (0xF0, 0);
    EXPECT_FALSE (ctrl.write (query.data()));

    ASSERT_TRUE (device->plugIn());
    ASSERT_TRUE (pumpUntil ([&] { return handler.arrived == 1; }));
    EXPECT_TRUE (ctrl.isConnected());
    // The same virtual device comes back under a higher number, so a number kept from before the
    // removal cannot reach it by mistake.
    EXPECT_GT (ctrl.getDeviceNumber(), firstNumber);
    EXPECT_TRUE (roundTrip (ctrl, handler));
}

TEST_F (DeviceLibrary, InputOfAnotherDeviceIsIgnored)
{
    auto first = plugIn (deviceOfType (402));
    auto second = plugIn (deviceOfType (402));
    ASSERT_TRUE (ctrl.open (&handler));

    std::int32_t numbers[128];
    ASSERT_EQ (HID_EnumHIDno (numbers), 2);
    // The controller holds one of the two listed numbers, so the other belongs to the second
    // device. The exchange count below confirms it, as only that device has answered.
    const int otherNumber = numbers[0] == ctrl.getDeviceNumber() ? numbers[1] : numbers[0];

    // The other device answers a report written to it behind the controller's back.
    const auto query = makeReport (0xF0, 1);
    ASSERT_NE (HID_Write (otherNumber, query.data(), 64), 0);
    ASSERT_TRUE (waitUntil ([&] { return second->exchanges() == 1; }));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (handler.inputs, 0);
    // A length of 0 shows that the controller did not even read the other device's report into its
    // buffer; the handler count alone would not tell.
    EXPECT_EQ (ctrl.getReportLength(), 0);

    EXPECT_TRUE (roundTrip (ctrl, handler));
    EXPECT_EQ (handler.inputs, 1);
}

TEST_F (DeviceLibrary, AnInputMessageWithNothingToReadMakesNoCall)
{
    auto device = plugIn (deviceOfType (402));
    ASSERT_TRUE (ctrl.open (&handler));

    const auto query = makeReport (0xF0, 0);
    ASSERT_TRUE (ctrl.write (query.data()));
    ASSERT_TRUE (waitUntil ([&] { return device->exchanges() == 1; }));

    // Take the report before its message is delivered: the message then finds nothing.
    std::uint8_t stolen[64];
    std::int32_t length = 0;
    // The length is both the room offered and the size received, so it is set back to 64 before
    // each try. A value above 0 ends the wait with the report taken. Nothing between the write and
    // the flush may deliver the posted message, or the controller would read the report first.
    ASSERT_TRUE (waitUntil ([&] { length = 64; HID_Input (ctrl.getDeviceNumber(), stolen, &length); return length > 0; }));

    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (handler.inputs, 0);
    EXPECT_EQ (ctrl.getReportLength(), 0);
}

TEST_F (DeviceLibrary, ShutdownTwiceAndAfterARefusedStartLeavesTheLibraryAlone)
{
    auto device = plugIn (deviceOfType (402));
    ASSERT_TRUE (ctrl.open (&handler));

    {
        // Only one connection may be started per process; the refused one's
        // shutdown and destruction must not unhook the running one.
        RecordingHandler otherHandler;
        // The fixture's controller already has the connection, so this one's start returns false.
        // It is then shut down twice and destroyed, and the count of 1 and the round trip below
        // show that the running connection survived all three.
        HidUtil refused;
        EXPECT_FALSE (refused.initialiseHid (&otherHandler));
        refused.shutdownHid();
        refused.shutdownHid();
    }
    EXPECT_EQ (connectedDeviceCount(), 1);
    EXPECT_TRUE (roundTrip (ctrl, handler));

    ctrl.close();
    // Closing the owner clears the global pointer and stops the library, so the list is empty
    // although the device is still plugged in.
    EXPECT_EQ (theHidUtil, nullptr);
    EXPECT_EQ (connectedDeviceCount(), 0);

    {
        // A connection that did start gets the same double shutdown. It has found a device first,
        // so the -1 below shows that stopping also forgets the device.
        HidUtil stopped;
        ASSERT_TRUE (stopped.initialiseHid (&handler));
        ASSERT_TRUE (stopped.findDevice());
        stopped.shutdownHid();
        stopped.shutdownHid();
        EXPECT_EQ (stopped.getDeviceNumber(), -1);
    }

    // The library can be started again afterwards and finds the device.
    RecordingHandler laterHandler;
    HidCtrl later;
    EXPECT_TRUE (later.open (&laterHandler));
    EXPECT_TRUE (roundTrip (later, laterHandler));
}

//==============================================================================
namespace
{
    enum class FolderFault { openToAll, ownedByNobody, symbolicLink };

    class UnsafeRuntimeFolder : public DeviceLibrary, public ::testing::WithParamInterface<FolderFault> {};

    std::string folderFaultName (const ::testing::TestParamInfo<FolderFault>& fault)
    {
        // Indexed by the enumerator's value, so the names must stay in the order of FolderFault; a
        // new fault needs its name at the same place.
        const char* names[] = { "OpenToAll", "OwnedByNobody", "SymbolicLink" };
        return names[(int) fault.param];
    }
}

// Each fault is set up around a device that is really there, so an empty list means that the
// folder was refused and not that there was nothing to find.
TEST_P (UnsafeRuntimeFolder, IsRefusedByTheLibraryAndTheDevice)
{
    const auto fault = GetParam();
    const auto deviceFolder = folder.deviceFolder();
    std::unique_ptr<VirtualDevice> device;

    if (fault == FolderFault::symbolicLink)
    {
        // The device sits in a proper folder elsewhere; the link points there.
        ScopedRuntimeFolder elsewhere;
        device = plugIn (deviceOfType (402));
        ::setenv ("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
        // The link takes the place of the device folder itself. That path is still free, as no
        // device has been plugged in under this fixture's folder yet.
        ASSERT_EQ (::symlink (elsewhere.deviceFolder().c_str(), deviceFolder.c_str()), 0);

        EXPECT_FALSE (ctrl.open (&handler));
        EXPECT_EQ (connectedDeviceCount(), 0);
        ctrl.close();
        // The device is declared outside this block and would otherwise outlive the folder it sits
        // in, which goes at the end of the block. The controller is closed before it for the same
        // reason.
        device.reset();
        return;
    }

    // Plugged in while the folder is still in order; the fault comes afterwards. The other way
    // round, the device itself would be refused, as the last check of this test shows.
    device = plugIn (deviceOfType (402));

    if (fault == FolderFault::openToAll)
    {
        ASSERT_EQ (::chmod (deviceFolder.c_str(), 0777), 0);
    }
    else
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "changing the owner needs root";
        auto* nobody = ::getpwnam ("nobody");
        ASSERT_NE (nobody, nullptr);
        ASSERT_EQ (::chown (deviceFolder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    EXPECT_FALSE (ctrl.open (&handler));
    EXPECT_EQ (connectedDeviceCount(), 0);

    // The device's side makes the same check as the library, and its error has to name the folder
    // so that a user knows which one to look at.
    VirtualDevice another (deviceOfType (402));
    std::string error;
    EXPECT_FALSE (another.plugIn (&error));
    EXPECT_NE (error.find (deviceFolder), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P (Faults, UnsafeRuntimeFolder,
                          ::testing::Values (FolderFault::openToAll, FolderFault::ownedByNobody, FolderFault::symbolicLink),
                          folderFaultName);

//==============================================================================
namespace
{
    enum class PeerFault { shortHello, noHello, shortReport };

    // A hand-made peer in the device folder that misbehaves on purpose.
    class RoguePeer
    {
    public:
        // The socket is bound and listening under a temporary name before it is renamed to
        // rogue.sock. The library can therefore not find it under that name at a moment when a
        // connection would be turned away.
        explicit RoguePeer (const std::string& folderPath)
        {
            // Sequenced packets keep their boundaries, so a send of ten bytes arrives as one
            // packet of ten bytes and not as the start of a longer one.
            listenFd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto temp = folderPath + "/.rogue";
            // A path too long for sun_path is cut but still ends in a zero. The rename below looks
            // for the full name, so it would then fail the test.
            std::snprintf (address.sun_path, sizeof address.sun_path, "%s", temp.c_str());
            EXPECT_EQ (::bind (listenFd, (const sockaddr*) &address, sizeof address), 0);
            EXPECT_EQ (::listen (listenFd, 4), 0);
            EXPECT_EQ (std::rename (temp.c_str(), (folderPath + "/rogue.sock").c_str()), 0);
        }

        ~RoguePeer()
        {
            // Still -1 if no connection was ever accepted.
            if (hostFd >= 0) ::close (hostFd);
            ::close (listenFd);
        }

        /** Waits for the library to connect, running the message loop meanwhile. */
        bool accept()
        {
            const bool connecting = pumpUntil ([this]
            {
                // A timeout of 0 makes this a glance and not a wait, so the message loop keeps
                // running between tries. Once it reports a connection, the accept below has one to
                // take.
                pollfd p { listenFd, POLLIN, 0 };
                return ::poll (&p, 1, 0) == 1;
            });
            if (! connecting)
                return false;
            hostFd = ::accept (listenFd, nullptr, nullptr);
            return hostFd >= 0;
        }

        // If the host has already hung up, MSG_NOSIGNAL turns the write into an error that the
        // check reports; otherwise SIGPIPE could end the whole test process.
        void send (const void* bytes, size_t size)   { EXPECT_EQ (::send (hostFd, bytes, size, MSG_NOSIGNAL), (ssize_t) size); }

        /** True once the host has closed the connection. The message loop
            runs meanwhile: the library reads its sockets on that thread. */
        bool waitForHangUp()
        {
            return pumpUntil ([this]
            {
                pollfd p { hostFd, POLLIN, 0 };
                char byte;
                // A hang-up shows as readable with 0 bytes to receive. A packet from the host
                // would give 1 here, be used up, and let the wait go on.
                return ::poll (&p, 1, 0) == 1 && ::recv (hostFd, &byte, 1, MSG_DONTWAIT) == 0;
            });
        }

    private:
        int listenFd = -1;
        int hostFd = -1;
    };

    class MisbehavingPeer : public DeviceLibrary, public ::testing::WithParamInterface<PeerFault> {};

    std::string peerFaultName (const ::testing::TestParamInfo<PeerFault>& fault)
    {
        // The order must follow PeerFault, whose values index this list.
        const char* names[] = { "ShortHello", "NoHello", "ShortReport" };
        return names[(int) fault.param];
    }
}

TEST_P (MisbehavingPeer, IsDroppedWhileTheGoodDeviceKeepsWorking)
{
    auto device = plugIn (deviceOfType (402));
    // The good device is opened before the peer appears, so the checks at the end are about a
    // connection that was already in use when the peer misbehaved.
    ASSERT_TRUE (ctrl.open (&handler));

    RoguePeer peer (folder.deviceFolder());
    ASSERT_TRUE (peer.accept());

    const std::uint8_t tenBytes[10] = {};
    switch (GetParam())
    {
        case PeerFault::shortHello:
            peer.send (tenBytes, sizeof tenBytes);
            break;
        // Nothing is sent, so the hang-up awaited below has to come from the library giving up on
        // a silent peer.
        case PeerFault::noHello:
            break;
        case PeerFault::shortReport:
        {
            std::uint8_t hello[kvlHelloSize];
            kvlEncodeHello (hello, 402, 1);
            peer.send (hello, sizeof hello);
            // The count of 2 proves that the hello was accepted and the peer listed. Only then
            // does the short report go out, so the hang-up is the answer to the report, and the
            // count must fall back to 1.
            ASSERT_TRUE (pumpUntil ([] { return connectedDeviceCount() == 2; }));
            peer.send (tenBytes, sizeof tenBytes);
            break;
        }
    }

    EXPECT_TRUE (peer.waitForHangUp());
    EXPECT_EQ (connectedDeviceCount(), 1);
    ASSERT_TRUE (flushPostedMessages());
    // The peer dropped after a good hello had the wanted type, 402, yet it was not the open
    // device, so the handler must hear of no removal.
    EXPECT_EQ (handler.removed, 0);
    EXPECT_TRUE (ctrl.isConnected());
    EXPECT_TRUE (roundTrip (ctrl, handler));
}

INSTANTIATE_TEST_SUITE_P (Faults, MisbehavingPeer,
                          ::testing::Values (PeerFault::shortHello, PeerFault::noHello, PeerFault::shortReport),
                          peerFaultName);

TEST_F (DeviceLibrary, AWriteTakesAsLongAsTheDeviceAskedAndThenReachesIt)
{
    // A real full-speed device's write waits for the bus; a virtual one asks
    // for the same in its hello. 30 ms, so that it stands out from a busy
    // machine's scheduling.
    auto options = deviceOfType (402);
    options.writeCostUs = 30000;
    auto slow = plugIn (options);
    ASSERT_TRUE (ctrl.open (&handler));

    for (int i = 0; i < 3; ++i)
    {
        const int before = handler.inputs;
        const auto query = makeReport (0xF0, 0);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE (ctrl.write (query.data()));
        const auto held = std::chrono::steady_clock::now() - start;
        // Only a lower bound is checked, as a busy machine can make the write longer but not
        // shorter. The clock stops before the wait for the reply, so the reply's own delay cannot
        // make up the 30 ms.
        EXPECT_GE (held, std::chrono::milliseconds (30)) << "write " << i << " returned at once";
        ASSERT_TRUE (pumpUntil ([&] { return handler.inputs > before; })) << "no reply to write " << i;
    }
    EXPECT_EQ (slow->receivedReports().size(), 3u);
}

namespace
{
    struct HelloCase
    {
        const char* name;
        std::vector<std::uint8_t> packet;
        bool valid;
        // The cost expected after bounding, not the one asked for; 0 for a packet that is not
        // valid.
        std::uint32_t writeCostUs;
    };

    // Type 402 and firmware 0x0102 are the values the test looks for after decoding, here and in
    // plainHello, so the three places must change together.
    std::vector<std::uint8_t> helloWithCost (std::uint32_t cost)
    {
        std::vector<std::uint8_t> packet (kvlHelloWithWriteCostSize);
        kvlEncodeHelloWithWriteCost (packet.data(), 402, 0x0102, cost);
        return packet;
    }

    std::vector<std::uint8_t> plainHello()
    {
        std::vector<std::uint8_t> packet (kvlHelloSize);
        kvlEncodeHello (packet.data(), 402, 0x0102);
        return packet;
    }
}

TEST (HelloPacket, CarriesAWriteCostThatIsBoundedAndOptional)
{
    auto badMagic = helloWithCost (1000);
    // Flipping every bit gives a wrong byte whatever the right one is.
    badMagic[0] ^= 0xFF;
    auto oneByteLonger = helloWithCost (1000);
    oneByteLonger.push_back (0);

    const HelloCase cases[] = {
        { "plain hello: instant writes", plainHello(), true, 0 },
        { "full-speed frame", helloWithCost (1000), true, 1000 },
        { "zero asked", helloWithCost (0), true, 0 },
        { "the most a device may ask", helloWithCost (KVL_MAX_WRITE_COST_US), true, KVL_MAX_WRITE_COST_US },
        // A device cannot stall its writer for longer than the bound.
        { "beyond the bound", helloWithCost (0xFFFFFFFFu), true, KVL_MAX_WRITE_COST_US },
        { "bad magic", badMagic, false, 0 },
        { "a byte too long", oneByteLonger, false, 0 },
    };

    for (const auto& c : cases)
    {
        // Set to 0 for each case, so that values left from the one before cannot make a decode
        // that wrote nothing look right.
        std::int32_t type = 0, firmware = 0;
        EXPECT_EQ (kvlDecodeHello (c.packet.data(), c.packet.size(), &type, &firmware) != 0, c.valid) << c.name;
        // Checked for invalid packets too: a cost of 1000 sits in the one with the bad magic, but
        // it must be read as 0.
        EXPECT_EQ (kvlHelloWriteCostUs (c.packet.data(), c.packet.size()), c.writeCostUs) << c.name;
        if (c.valid)
            EXPECT_TRUE (type == 402 && firmware == 0x0102) << c.name;
    }
}
