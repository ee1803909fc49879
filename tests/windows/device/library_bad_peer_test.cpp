// Pipe servers that claim a device slot but break the rules: the library
// refuses them without a crash or a hang and keeps serving good devices.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "HidTransport.h"
#include "PrivatePipe.h"
#include "VirtualDevice.h"

#include <sddl.h>
#include <thread>
#include <vector>

using namespace windevicetest;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    Bytes hello (std::uint32_t magic = kvlHelloMagic)
    {
        Bytes packet (kvlHelloSize);
        kvlEncodeHello (packet.data(), 402, 0x0102);
        packet[0] = (std::uint8_t) magic; packet[1] = (std::uint8_t) (magic >> 8);
        packet[2] = (std::uint8_t) (magic >> 16); packet[3] = (std::uint8_t) (magic >> 24);
        return packet;
    }

    /** A pipe server in a free slot that sends the given messages once a host connects. */
    class BadPeer
    {
    public:
        /** foreignOwner: the pipe's security descriptor names another owner (SDDL), as a pipe planted by another user would. */
        BadPeer (std::vector<Bytes> toSend, bool hangUp, const wchar_t* foreignOwner = nullptr)
            : messages (std::move (toSend)), closeAfterSending (hangUp)
        {
            SECURITY_ATTRIBUTES* attributes = security.attributes();
            SECURITY_ATTRIBUTES foreign { sizeof foreign, nullptr, FALSE };
            if (foreignOwner != nullptr
                 && ConvertStringSecurityDescriptorToSecurityDescriptorW (foreignOwner, SDDL_REVISION_1,
                                                                          &foreign.lpSecurityDescriptor, nullptr))
                attributes = &foreign;

            for (int slot = 1; slot <= kvlpipe::slotCount && mutex == nullptr; ++slot)
            {
                HANDLE m = CreateMutexW (nullptr, FALSE, kvlpipe::slotMutexName (slot).c_str());
                if (m != nullptr && GetLastError() == ERROR_ALREADY_EXISTS)
                    CloseHandle (m);
                else if (m != nullptr)
                {
                    mutex = m;
                    pipe = CreateNamedPipeW (kvlpipe::pipeName (slot).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, attributes);
                }
            }

            created = pipe != INVALID_HANDLE_VALUE && pipe != nullptr;
            if (foreign.lpSecurityDescriptor != nullptr)
                LocalFree (foreign.lpSecurityDescriptor);
            thread = std::thread ([this] { run(); });
            kvlpipe::announceArrival();
        }

        ~BadPeer()
        {
            SetEvent (stop);
            thread.join();
            kvlpipe::closeHandle (pipe);
            kvlpipe::closeHandle (mutex);
            kvlpipe::closeHandle (stop);
            kvlpipe::closeHandle (connectEvent);
            kvlpipe::closeHandle (writeEvent);
        }

        bool listening() const noexcept   { return created; }

    private:
        void run()
        {
            if (! created)
                return;

            OVERLAPPED overlapped {};
            overlapped.hEvent = connectEvent;
            if (! ConnectNamedPipe (pipe, &overlapped) && GetLastError() == ERROR_IO_PENDING)
            {
                HANDLE waits[] = { stop, connectEvent };
                if (WaitForMultipleObjects (2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
                {
                    DWORD n = 0;
                    CancelIoEx (pipe, &overlapped);
                    GetOverlappedResult (pipe, &overlapped, &n, TRUE);
                    return;
                }
            }

            // Sends as long as the host takes the messages; a host that stops reading ends it.
            for (auto& m : messages)
                if (! kvlpipe::writeMessage (pipe, writeEvent, m.data(), (DWORD) m.size(), 2000))
                    break;

            if (closeAfterSending)
                kvlpipe::closeHandle (pipe);

            WaitForSingleObject (stop, INFINITE);
        }

        // A peer of the same user, so that only what it sends can get it refused.
        kvlpipe::PrivateSecurity security;
        std::vector<Bytes> messages;
        bool closeAfterSending;
        HANDLE mutex = nullptr;
        HANDLE pipe = nullptr;
        bool created = false;      // the pipe exists; the peer thread may close it any time after
        HANDLE stop = kvlpipe::makeEvent();
        HANDLE connectEvent = kvlpipe::makeEvent();
        HANDLE writeEvent = kvlpipe::makeEvent();
        std::thread thread;
    };

    enum class Outcome
    {
        refused,                 // never announced
        arrivesThenRemoved,      // a good hello, then something that ends it
        goneEitherWay            // Windows may drop a hello that the peer closed the pipe behind
    };

    struct PeerCase
    {
        const char* name;
        std::vector<Bytes> messages;
        bool hangUp;
        Outcome outcome;
    };

    void PrintTo (const PeerCase& peerCase, std::ostream* out)
    {
        *out << peerCase.name;
    }

    class BadPeers : public ::testing::TestWithParam<PeerCase>
    {
    protected:
        ScopedDeviceScope scope;
        HiddenWindow window;
    };

    void expectAGoodDeviceStillArrives (HiddenWindow& window)
    {
        VirtualDevice good;
        ASSERT_TRUE (good.plugIn());
        const int before = window.count (arrivalMessage);
        ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == before + 1; }));
        const int number = (int) window.lastParam (arrivalMessage);
        EXPECT_EQ (HID_GetDeviceType (number), 402);
        EXPECT_EQ (HID_Write (number, makeReport (0xF0, 0).data(), 64), 1);
        ASSERT_TRUE (pumpUntil ([&] { return window.count (inputMessage) >= 1 && window.lastParam (inputMessage) == number; }));
    }
}

TEST_P (BadPeers, AreRefusedAndTheLibraryGoesOn)
{
    const auto& peerCase = GetParam();
    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());
    {
        BadPeer peer (peerCase.messages, peerCase.hangUp);
        ASSERT_TRUE (peer.listening());

        if (peerCase.outcome == Outcome::arrivesThenRemoved)
        {
            ASSERT_TRUE (pumpUntil ([&] { return window.count (removalMessage) == 1; }));
            EXPECT_EQ (window.count (arrivalMessage), 1);
            EXPECT_EQ (window.lastParam (removalMessage), window.lastParam (arrivalMessage));
        }
        else
        {
            // A silent peer is given up after the hello time (one second).
            pumpFor (1500);
            if (peerCase.outcome == Outcome::refused)
                EXPECT_EQ (window.count (arrivalMessage), 0);
            EXPECT_EQ (window.count (removalMessage), window.count (arrivalMessage));
        }
        EXPECT_TRUE (deviceNumbers().empty());
        EXPECT_EQ (window.count (inputMessage), 0);
    }

    expectAGoodDeviceStillArrives (window);
}

INSTANTIATE_TEST_SUITE_P (Peers, BadPeers, ::testing::Values (
    PeerCase { "WrongMagic",        { hello (0x12345678) },        false, Outcome::refused },
    PeerCase { "ShortHello",        { Bytes (4, 0x4B) },           false, Outcome::refused },
    PeerCase { "LongHello",         { Bytes (300, 0x4B) },         false, Outcome::refused },
    PeerCase { "ReportForHello",    { Bytes (64, 0) },             false, Outcome::refused },
    PeerCase { "Silent",            {},                            false, Outcome::refused },
    PeerCase { "HangsUpAtOnce",     {},                            true,  Outcome::refused },
    PeerCase { "ShortReport",       { hello(), Bytes (10, 1) },    false, Outcome::arrivesThenRemoved },
    PeerCase { "LongReport",        { hello(), Bytes (65, 1) },    false, Outcome::arrivesThenRemoved },
    PeerCase { "HugeReport",        { hello(), Bytes (3000, 1) },  false, Outcome::arrivesThenRemoved },
    PeerCase { "HangsUpAfterHello", { hello() },                   true,  Outcome::goneEitherWay }),
    [] (const ::testing::TestParamInfo<PeerCase>& info) { return std::string (info.param.name); });

TEST (BadPeerFlood, ADeviceThatNeverStopsSendingCannotFloodTheWindow)
{
    ScopedDeviceScope scope;
    HiddenWindow window;
    LibrarySession session (window.handle());

    std::vector<Bytes> messages { hello() };
    messages.insert (messages.end(), 2000, Bytes (64, 0x80));
    {
        BadPeer peer (messages, false);
        ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
        pumpFor (1000);
        // The queue holds 256 reports; what comes after is shed and never announced.
        EXPECT_EQ (window.count (inputMessage), 256);

        std::uint8_t reply[64];
        std::int32_t length = 64;
        HID_Input ((int) window.lastParam (arrivalMessage), reply, &length);
        EXPECT_EQ (length, 64);
        EXPECT_EQ (reply[0], 0x80);
    }
    ASSERT_TRUE (pumpUntil ([&] { return window.count (removalMessage) == 1; }));
}

TEST (BadPeerOwner, APipeOwnedBySomeoneElseIsRefused)
{
    ScopedDeviceScope scope;
    HiddenWindow window;
    LibrarySession session (window.handle());

    // Owned by the local system. Windows lets no ordinary user create that;
    // Wine does, so there the library's owner check is what refuses it.
    BadPeer planted ({ hello() }, false, L"O:SYD:(A;;GA;;;WD)");
    if (! planted.listening())
        GTEST_SKIP() << "this system does not let the test plant a pipe of another owner";

    pumpFor (1500);
    EXPECT_EQ (window.count (arrivalMessage), 0);
    EXPECT_TRUE (deviceNumbers().empty());
}
