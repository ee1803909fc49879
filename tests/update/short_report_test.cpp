// A reply shorter than a whole report: the bytes it does not carry read as
// zero, never as what the reply before it said, so a one-byte echo is not
// taken for the last reply's "written" or "OK".
#include <gtest/gtest.h>

#include "update/DeviceConversation.h"

#include <array>

namespace
{
struct ShortCase
{
    const char* name;
    int length;
};

class ShortReply : public ::testing::TestWithParam<ShortCase> {};

/** One exchange whose reply, taken the moment the request is sent, is the given bytes. */
DeviceConversation::Outcome exchangeAnsweredWith (DeviceConversation& conversation, const std::uint8_t* bytes, int length)
{
    conversation.request()[0] = 0xF6;
    conversation.request()[1] = protocol::cmdBlockStatus;
    conversation.setBeforeSend ([&] { conversation.takeReport (bytes, length, true); });
    const auto outcome = conversation.exchange ([] { return false; }, 2000);
    conversation.setBeforeSend ({});
    return outcome;
}
}

TEST_P (ShortReply, ReadsZeroPastItsLength)
{
    DeviceConversation conversation;

    // The reply before: a whole report, "written", every other byte 0xAA.
    std::array<std::uint8_t, protocol::reportSize> previous;
    previous.fill (0xAA);
    previous[0] = 0xF6;
    previous[1] = protocol::replyBlockWritten;
    ASSERT_EQ (exchangeAnsweredWith (conversation, previous.data(), protocol::reportSize),
               DeviceConversation::Outcome::replied);
    ASSERT_TRUE (conversation.reply().is (protocol::replyBlockWritten));

    // Now only the first length bytes of a report come: the echo, then 0x11s.
    std::array<std::uint8_t, protocol::reportSize> shortReply;
    shortReply.fill (0x11);
    shortReply[0] = 0xF6;
    const int length = GetParam().length;
    ASSERT_EQ (exchangeAnsweredWith (conversation, shortReply.data(), length), DeviceConversation::Outcome::replied);

    // What the reply should read as: its own bytes, then zeros.
    auto at = [&] (int i) -> std::uint32_t { return i < length ? shortReply[(size_t) i] : 0u; };
    EXPECT_FALSE (conversation.reply().is (protocol::replyBlockWritten));
    EXPECT_EQ (conversation.reply().code(), at (1));
    EXPECT_EQ (conversation.reply().errorNumber(), at (2));
    EXPECT_EQ (conversation.reply().dateCode(), at (2) << 24 | at (3) << 16 | at (4) << 8 | at (5));
}

INSTANTIATE_TEST_SUITE_P (Table, ShortReply,
                          ::testing::Values (ShortCase { "EchoOnly", 1 }, ShortCase { "EchoAndCode", 2 },
                                             ShortCase { "EchoCodeAndTwo", 4 }, ShortCase { "Whole", 64 }),
                          [] (const auto& info) { return std::string (info.param.name); });
