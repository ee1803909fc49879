// Layouts of the output reports and the byte sum.
#include <gtest/gtest.h>

#include "update/ReportProtocol.h"

#include <vector>

namespace
{
using namespace protocol;
using Bytes = std::vector<std::uint8_t>;

// Runs one builder on a raw buffer and returns a copy of all reportSize bytes. The comparison
// therefore also covers the tail that the builder does not name.
Bytes report (const std::function<void (std::uint8_t*)>& build)
{
    std::uint8_t r[reportSize];
    std::fill (std::begin (r), std::end (r), std::uint8_t { 0xAA });   // builders must clear it
    build (r);
    return Bytes (std::begin (r), std::end (r));
}

// Pads head with zeros to a whole report. The copy has no bounds check, so head must not be longer
// than reportSize.
Bytes expected (std::initializer_list<std::uint8_t> head)
{
    Bytes r (reportSize, 0);
    std::copy (head.begin(), head.end(), r.begin());
    return r;
}

TEST (UpdateProtocol, ReportLayouts)
{
    struct Case { const char* name; Bytes actual; Bytes wanted; };
    const std::uint8_t data[3] = { 9, 8, 7 };

    // Numbers go out low byte first. In "block start" 0x12345678 becomes 78 56 34 12 at bytes 2 to
    // 5, byte 6 is 0xFF, and 0x20000 becomes 00 00 02 00 at bytes 7 to 10. Region 0 gives 0x1D0000
    // and 0x10000 in the same places, region 1 gives 0x1D0000 and 0x1000, and region 6 gives zero
    // for both.
    const Case cases[] = {
        { "state query", report ([] (auto* r) { buildStateQuery (r); }), expected ({ 0xF0, 0 }) },
        { "info query", report ([] (auto* r) { buildInfoQuery (r); }), expected ({ 0xF0, 1 }) },
        { "finish", report ([] (auto* r) { buildFinish (r); }), expected ({ 0xF0, 6 }) },
        { "block start", report ([] (auto* r) { buildBlockStart (r, 243, 0x12345678, 0x20000); }),
          expected ({ 243, 2, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x00, 0x00, 0x02, 0x00 }) },
        { "data", report ([&] (auto* r) { buildData (r, 241, data, 3); }), expected ({ 241, 3, 9, 8, 7 }) },
        { "last chunk length", report ([] (auto* r) { buildLastChunkLength (r, 247, 62); }), expected ({ 247, 7, 62 }) },
        { "checksum", report ([] (auto* r) { buildBlockChecksum (r, 245, 0xA1B2C3D4); }),
          expected ({ 245, 4, 0xD4, 0xC3, 0xB2, 0xA1 }) },
        { "status", report ([] (auto* r) { buildBlockStatus (r, 244); }), expected ({ 244, 5 }) },
        { "begin from region 0", report ([] (auto* r) { buildBeginUpdate (r, 241, 0); }),
          expected ({ 241, 8, 0x00, 0x00, 0x1D, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00 }) },
        { "begin from region 1", report ([] (auto* r) { buildBeginUpdate (r, 242, 1); }),
          expected ({ 242, 8, 0x00, 0x00, 0x1D, 0x00, 0xFF, 0x00, 0x10, 0x00, 0x00 }) },
        { "begin from a DSP region", report ([] (auto* r) { buildBeginUpdate (r, 246, 6); }),
          expected ({ 246, 8, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0 }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.wanted) << c.name;
}

TEST (UpdateProtocol, FullDataChunkFillsTheReport)
{
    Bytes chunk (chunkSize);
    // Counting bytes make a shifted, lost or swapped byte show up, which a constant fill would
    // hide.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = (std::uint8_t) (i + 1);

    const auto r = report ([&] (auto* out) { buildData (out, 242, chunk.data(), chunk.size()); });
    EXPECT_EQ (r[0], 242);
    EXPECT_EQ (r[1], cmdData);
    // Vectors are equal only at equal length, so this also requires chunkSize to be reportSize -
    // 2.
    EXPECT_EQ (Bytes (r.begin() + 2, r.end()), chunk);
}

TEST (UpdateProtocol, ByteSumWrapsAtThirtyTwoBits)
{
    // 255 + 1 + 128 = 384 = 0x180, so the sum must not be cut to a byte, and 0x80 must count as
    // +128, not as a negative char.
    const Bytes small { 0xFF, 0x01, 0x80 };
    EXPECT_EQ (byteSum (small.data(), small.size()), 0x180u);
    EXPECT_EQ (byteSum (small.data(), 0), 0u);

    // 0x1010102 bytes of 0xFF sum past 2^32 by 0xFE.
    const Bytes big (0x1010102, 0xFF);
    // 0x1010102 * 0xFF = 0x1000000FE, of which the low 32 bits are 0xFE.
    EXPECT_EQ (byteSum (big.data(), big.size()), 0xFEu);
}
}
