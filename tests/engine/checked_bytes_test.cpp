// What reaches the device is what the package check passed: the image file
// changed, cut, replaced or removed between OK and Start never puts other
// bytes into the device's memory, and never ends "complete" with them.
#include <gtest/gtest.h>
#include "update/UpdateEngineTestAccess.h"

#include "engine_harness.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using engine_harness::UpdateRun;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t imageDate = 0x20240315;

Bytes slice (const Bytes& bytes, size_t offset, size_t length)
{
    return Bytes (bytes.begin() + (long) offset, bytes.begin() + (long) (offset + length));
}

struct ChangeCase
{
    const char* name;
    std::function<void (const juce::File&)> change;   // done to the image between OK and Start
};

const ChangeCase changeCases[] = {
    { "shortened_to_1_MiB", [] (const juce::File& f)
      { ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), 1 << 20), 0); } },
    { "rewritten_same_length", [] (const juce::File& f)
      { ASSERT_TRUE (package::writeImage (f, package::makeMainImage ("9.99", 0x20200101, 77))); } },
    { "replaced_by_fifo", [] (const juce::File& f)
      { ASSERT_TRUE (f.deleteFile()); ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
    { "deleted", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); } },
};

void PrintTo (const ChangeCase& c, std::ostream* os)   { *os << c.name; }

class EngineCheckedBytes : public ::testing::TestWithParam<ChangeCase> {};

TEST_P (EngineCheckedBytes, MainImageChangedAfterTheCheckWritesTheCheckedBytes)
{
    VirtualDeviceOptions options;
    options.dateCode = 0x20230101;
    UpdateRun run (options);
    const auto image = run.addMainImage ("1.05", imageDate);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    GetParam().change (run.file ("KVL330v105.bin"));

    run.pressAdvance();
    ASSERT_TRUE (run.waitForWorker());
    ASSERT_EQ (run.status(), statusDone);

    for (const auto& layout : package::mainRegions)
    {
        const auto memory = run.device->memory (layout.targetId);
        ASSERT_EQ ((juce::int64) memory.size(), layout.size);
        EXPECT_TRUE (memory == slice (image, (size_t) layout.fileOffset, (size_t) layout.size))
            << "target " << (int) layout.targetId;
    }
}

TEST_P (EngineCheckedBytes, DspImageChangedAfterTheCheckWritesTheCheckedBytes)
{
    UpdateRun run;
    const auto image = run.addDspImage (2);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    GetParam().change (run.file (package::dspImages[2].fileName));

    run.pressAdvance();
    ASSERT_TRUE (run.waitForWorker());
    ASSERT_EQ (run.status(), statusDone);
    EXPECT_TRUE (run.device->memory (246) == image);
}

INSTANTIATE_TEST_SUITE_P (Table, EngineCheckedBytes, ::testing::ValuesIn (changeCases),
                          [] (const auto& testParam) { return std::string (testParam.param.name); });

TEST (EngineCheckedBytesDirect, ARegionWithoutCheckedBytesIsAFileError)
{
    // Out of reach through the scan, which fills every region it marks good;
    // the worker still refuses to invent bytes for one that has none.
    UpdateRun run;
    run.addDspImage (2);
    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    UpdateEngineTestAccess::regions (run.engine())[6].bytes.reset();

    run.pressAdvance();
    ASSERT_TRUE (run.waitForWorker());
    EXPECT_EQ (run.status(), errFileOpen);

    const auto reports = run.reports();
    EXPECT_TRUE (std::none_of (reports.begin(), reports.end(), [] (const auto& r) { return r[1] == 3; }));
}
}
