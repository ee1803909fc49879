// The package checks and the scan's choice of package, against real files in
// a temporary folder.
#include <gtest/gtest.h>

#include "ImageMaker.h"
#include "update/PackageFiles.h"
#include "status/UpdateStatus.h"

#include <sys/stat.h>

namespace
{
using namespace package;

// Tests the package functions from the bottom up: the CRC and the date and version rules on plain
// values, then validateImageFile on one file, then the choice of a main image and
// scanPackageFolder on a whole folder. TempFolder lives as long as its scope, so each test or scan
// case starts with an empty folder and removes it at the end. Images come from makeMainImage and
// makeDspImage, and a case damages them as needed. A single file is accepted with 1, while a scan
// succeeds with 0 and leaves its findings in the Package's regions and flags.
struct TempFolder
{
    TempFolder()  { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder = juce::File::createTempFile ("update-package");
};

// Single characters instead of a string literal, so that sizeof gives 9 and no closing zero enters
// the CRC.
const std::uint8_t checkInput[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };

TEST (UpdatePackage, CrcHasTheXmodemCheckValue)
{
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits. The register
    // starts at 0, so an empty input gives 0.
    EXPECT_EQ (imageCrc (sizeof (checkInput), checkInput), 0x31C3);
    EXPECT_EQ (imageCrc (0, checkInput), 0);
}

TEST (UpdatePackage, CrcMatchesTheBitwiseDefinition)
{
    // The 24-bit register form: bytes shifted in most significant bit first,
    // two zero bytes at the end, XOR 0x1102100 whenever bit 24 is set.
    const auto bitwise = [] (const std::vector<std::uint8_t>& bytes)
    {
        // Bits 8 to 23 hold the remainder, bits 0 to 7 the incoming byte, and bit 24 catches what
        // is shifted out. A lone byte 0x01 reaches bit 24 on the last shift of the second zero
        // byte; the XOR leaves 0x102100, so the result is 0x1021.
        std::uint32_t reg = 0;
        auto shiftIn = [&reg] (std::uint8_t byte)
        {
            // The OR is enough: eight shifts have emptied the low byte, and the XOR constant ends
            // in 00.
            reg |= byte;
            for (int bit = 0; bit < 8; ++bit)
            {
                reg <<= 1;
                if ((reg & 0x1000000) != 0)
                    reg ^= 0x1102100;
            }
        };
        for (auto b : bytes)
            shiftIn (b);
        // The two zero bytes push the last 16 message bits through the register; without them the
        // last two bytes would not be fully divided.
        shiftIn (0);
        shiftIn (0);
        return static_cast<std::uint16_t> (reg >> 8);
    };

    const auto bytes = makeDspImage (1, 7);
    const std::vector<std::uint8_t> part (bytes.begin(), bytes.begin() + 1000);
    EXPECT_EQ (imageCrc (part.size(), part.data()), bitwise (part));
}

TEST (UpdatePackage, DateCodeBounds)
{
    struct Case { std::uint32_t code; bool valid; };
    // The hex digits read as year, month and day: 0x20241301 fails on month 13 and 0x20240132 on
    // day 32. All zeros pass, and between 0x20501231 and 0x20510000 lies the upper limit of the
    // year.
    const Case cases[] = {
        { 0x20240315, true },  { 0x00000000, true },  { 0x20501231, true },
        { 0x21000000, false }, { 0x20510000, false }, { 0x20241301, false },
        { 0x20240132, false }, { 0xFFFFFFFF, false }, { 0x19501231, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isDateCodeValid (c.code), c.valid) << std::hex << c.code;
}

TEST (UpdatePackage, VersionTextForm)
{
    struct Case { const char* text; bool valid; };
    // A digit, a point and two digits must come first; what follows is ignored, so "9.99x" passes.
    // "1.0" is too short, and "10.5" has its point one place too late.
    const Case cases[] = {
        { "1.05", true }, { "0.00", true }, { "9.99x", true },
        { "1,05", false }, { "a.05", false }, { "1.0", false }, { "10.5", false },
        { "1.0a", false }, { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isVersionTextValid (c.text), c.valid) << c.text;
}

TEST (UpdatePackage, ValidateImageFileResults)
{
    TempFolder temp;
    const auto good = makeMainImage ("1.05", 0x20240315);

    struct Case
    {
        const char* name;
        // Edits a copy of the good image before it is written.
        std::function<void (std::vector<std::uint8_t>&)> change;
        int expected;
    };

    // The date and version cases seal the image again after the edit, so the content error can't
    // be hidden by a wrong CRC. "bad crc" flips one bit and leaves the seal as it was.
    const Case cases[] = {
        { "good",          [] (auto&) {}, 1 },
        { "one short",     [] (auto& b) { b.pop_back(); }, errFileSize },
        { "one long",      [] (auto& b) { b.push_back (0); }, errFileSize },
        { "date day 0x32", [] (auto& b) { b[(size_t) dateCodeOffset + 3] = 0x32; sealMainImage (b); }, errFileContent },
        { "comma version", [] (auto& b) { b[(size_t) versionOffset + 1] = ','; sealMainImage (b); }, errFileContent },
        { "bad crc",       [] (auto& b) { b[100] ^= 1; }, errFileCrc },
    };

    for (const auto& c : cases)
    {
        // A fresh copy for each case, so that one case's damage doesn't carry over to the next.
        auto bytes = good;
        c.change (bytes);
        const auto file = temp.file ("KVL330v105.bin");
        ASSERT_TRUE (writeImage (file, bytes));

        std::uint32_t dateCode = 0;
        juce::String version;
        EXPECT_EQ (validateImageFile (file, mainImageLength, &dateCode, &version), c.expected) << c.name;

        // The date code and version are compared only for an accepted file; a refused one makes no
        // promise about them here.
        if (c.expected == 1)
        {
            EXPECT_EQ (dateCode, 0x20240315u);
            EXPECT_EQ (version, "1.05");
        }
    }
}

TEST (UpdatePackage, ValidateRefusesWhatIsNotARegularFile)
{
    TempFolder temp;
    // A missing path and an empty juce::File both count as no update file, whereas something that
    // exists but is no regular file gives the read error below.
    EXPECT_EQ (validateImageFile (temp.file ("missing.bin"), mainImageLength), errNoUpdateFile);
    EXPECT_EQ (validateImageFile (juce::File(), mainImageLength), errNoUpdateFile);

    temp.file ("dir.bin").createDirectory();
    EXPECT_EQ (validateImageFile (temp.file ("dir.bin"), mainImageLength), errFileRead);

    // Neither a FIFO without a writer nor an endless device may stall the check.
    ASSERT_EQ (::mkfifo (temp.file ("fifo.bin").getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
    // an end. The test has no timeout of its own, so a check that opened and read them blindly
    // would hang here.
    EXPECT_EQ (validateImageFile (temp.file ("fifo.bin"), mainImageLength), errFileRead);
    EXPECT_EQ (validateImageFile (juce::File ("/dev/zero"), mainImageLength), errFileRead);
}

TEST (UpdatePackage, DspImagesAreCheckedByLengthOnly)
{
    TempFolder temp;

    for (const auto& dsp : dspImages)
    {
        // Zeros hold no valid version text, so they can pass only if the content is not looked at.
        std::vector<std::uint8_t> zeros ((size_t) dsp.layout.size, 0);
        ASSERT_TRUE (writeImage (temp.file (dsp.fileName), zeros));
        EXPECT_EQ (validateImageFile (temp.file (dsp.fileName), dsp.layout.size), 1) << dsp.fileName;

        zeros.pop_back();
        ASSERT_TRUE (writeImage (temp.file (dsp.fileName), zeros));
        EXPECT_EQ (validateImageFile (temp.file (dsp.fileName), dsp.layout.size), errFileSize) << dsp.fileName;
    }

    // The DSP exemption goes by the exact name.
    std::vector<std::uint8_t> zeros (0x20000, 0);
    // Differs from kvlc1_dsp_data.bin only in case, yet gets the content check, which zeros fail.
    ASSERT_TRUE (writeImage (temp.file ("KVLC1_DSP_DATA.bin"), zeros));
    EXPECT_EQ (validateImageFile (temp.file ("KVLC1_DSP_DATA.bin"), 0x20000), errFileContent);
}

TEST (UpdatePackage, CandidateChoice)
{
    struct Case { std::vector<const char*> names; const char* expected; };
    // The highest number after the "v" wins, whatever the order of the list. On a tie the first
    // name stays: "12a" and "012" both count as 12. Leading blanks and trailing text don't matter,
    // so " 7x" is 7, while zero and negative numbers are never picked.
    const Case cases[] = {
        { { "KVL330v103.bin", "KVL330v099.bin" }, "KVL330v103.bin" },
        { { "KVL330v099.bin", "KVL330v103.bin" }, "KVL330v103.bin" },
        { { "KVL330v103.bin", "KVL330v103_old.bin" }, "KVL330v103.bin" },
        { { "KVL330v103.bin", "kvl330v104.bin", "KVL330v099.bin" }, "kvl330v104.bin" },
        { { "KVL330v000.bin" }, "" },
        { { "KVL330v-12.bin" }, "" },
        { { "KVL330v 7x.bin" }, "KVL330v 7x.bin" },
        { { "KVL330v12a.bin", "KVL330v012.bin" }, "KVL330v12a.bin" },
        { {}, "" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray names;
        for (auto* n : c.names)
            names.add (n);
        EXPECT_EQ (pickMainCandidate (names), juce::String (c.expected)) << names.joinIntoString (",");
    }
}

TEST (UpdatePackage, CandidateListingIgnoresCaseAndFolders)
{
    TempFolder temp;
    // "KVL330v.bin" has no number but is still listed; weighing the numbers is left to
    // pickMainCandidate.
    for (auto* name : { "KVL330v103.bin", "kvl330v104.BIN", "KVL330v103_old.bin", "other.bin", "KVL330v.bin" })
        temp.file (name).replaceWithText ("x");
    temp.file ("KVL330v200.bin").createDirectory();

    auto names = listMainCandidates (temp.folder);
    // Folder order is not fixed, so the names are sorted first. The sort minds case, which puts
    // "kvl330v104.BIN" last.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "KVL330v.bin,KVL330v103.bin,KVL330v103_old.bin,kvl330v104.BIN");
}

// One folder layout with the scan's expected return value and flags. The name also becomes part of
// the test's name, so it must be unique and hold only letters, digits and blanks.
struct ScanCase
{
    const char* name;
    std::function<void (const TempFolder&)> make;
    int status;
    int packageFlags;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo (const ScanCase& c, std::ostream* os)   { *os << c.name; }

class UpdatePackageScan : public ::testing::TestWithParam<ScanCase> {};

void writeMain (const TempFolder& t, const char* name, const char* version = "1.05")
{
    writeImage (t.file (name), makeMainImage (version, 0x20240315));
}

// The flags are bits: 1, 2 and 4 for the DSP images in the order of dspImages, 8 for the main
// image. All three DSP images give 1 + 2 + 4 = 7, and a DSP image beside a good main image gives
// 1, not 9.
const ScanCase scanCases[] = {
    { "nothing", [] (auto&) {}, errNoUpdateFile, 0 },
    { "main number zero alone", [] (auto& t) { writeMain (t, "KVL330v000.bin"); }, errNoUpdateFile, 0 },
    { "good main", [] (auto& t) { writeMain (t, "KVL330v105.bin"); }, 0, 8 },
    { "best main bad", [] (auto& t) { writeMain (t, "KVL330v099.bin");
                                      // The good 099 doesn't step in for the broken 103: the
                                      // number decides first, and only the chosen file is checked.
                                      writeImage (t.file ("KVL330v103.bin"), { 1, 2, 3 }); }, errFileSize, 0 },
    { "main fifo", [] (auto& t) { ::mkfifo (t.file ("KVL330v103.bin").getFullPathName().toRawUTF8(), 0600); },
      errFileRead, 0 },
    { "main oversize", [] (auto& t) { auto b = makeMainImage ("1.05", 0x20240315);
                                      // The front is a valid image, so the 64 MiB length alone
                                      // must cause the refusal.
                                      b.resize (64 << 20, 0);
                                      writeImage (t.file ("KVL330v103.bin"), b); }, errFileSize, 0 },
    { "cymbal only", [] (auto& t) { writeImage (t.file ("kvlc1_dsp_cymbal_data.bin"), makeDspImage (2)); }, 0, 4 },
    { "all three dsp", [] (auto& t) { for (int i = 0; i < 3; ++i)
                                          writeImage (t.file (dspImages[i].fileName), makeDspImage (i)); }, 0, 7 },
    { "dsp wins over main", [] (auto& t) { writeMain (t, "KVL330v105.bin");
                                           writeImage (t.file ("kvlc1_dsp_prog.bin"), makeDspImage (0)); }, 0, 1 },
    { "dsp folder beside main", [] (auto& t) { writeMain (t, "KVL330v105.bin");
                                               // A folder under a DSP name is not passed over in
                                               // favour of the good main image; the scan fails.
                                               t.file ("kvlc1_dsp_data.bin").createDirectory(); }, errProtocol, 0 },
    { "bad dsp beside good dsp", [] (auto& t) { writeImage (t.file ("kvlc1_dsp_prog.bin"), { 1 });
                                                // The one-byte image sets no bit, and the scan still
                                                // succeeds because the other one is good.
                                                writeImage (t.file ("kvlc1_dsp_data.bin"), makeDspImage (1)); }, 0, 2 },
};

TEST_P (UpdatePackageScan, StatusAndFlags)
{
    const auto& c = GetParam();
    TempFolder temp;
    c.make (temp);

    Package found;
    EXPECT_EQ (scanPackageFolder (temp.folder, found), c.status);
    EXPECT_EQ (found.packageFlags, c.packageFlags);
}

INSTANTIATE_TEST_SUITE_P (Cases, UpdatePackageScan, ::testing::ValuesIn (scanCases),
                          [] (const auto& testParam)
                          {
                              // GoogleTest allows only letters, digits and underscores in these
                              // names, so the blanks have to go.
                              return juce::String (testParam.param.name).replaceCharacter (' ', '_').toStdString();
                          });

// What a scan leaves alone stays as the table was built, so a region's
// defaults must say "not in the package" in every field.
TEST (UpdatePackage, RegionsBeforeAScanAreAbsentAndEmpty)
{
    const Package package;

    for (size_t i = 0; i < package.regions.size(); ++i)
    {
        // Adds the region's index to any failure message from the loop.
        SCOPED_TRACE (i);
        const auto& r = package.regions[i];
        EXPECT_EQ (r.state, regionAbsent);
        EXPECT_EQ (r.size, 0);
        EXPECT_EQ (r.fileOffset, 0);
        EXPECT_EQ (r.deviceAddress, 0);
        EXPECT_EQ (r.targetId, 0);
        EXPECT_EQ (r.file, juce::File());
        EXPECT_EQ (r.bytes, nullptr);
    }
}

TEST (UpdatePackage, ScanFillsTheMainRegions)
{
    TempFolder temp;
    writeMain (temp, "KVL330v105.bin", "2.17");

    Package found;
    ASSERT_EQ (scanPackageFolder (temp.folder, found), 0);
    EXPECT_EQ (found.fileVersion, "2.17");
    EXPECT_EQ (found.fileDateCode, 0x20240315u);

    const juce::uint8 targets[] = { 241, 242, 243, 247 };
    // The regions follow each other without a gap: 0x120000 + 0xB0000 = 0x1D0000, and the last
    // ends at 0x1E0000. Each offset serves as the device address too.
    const juce::int64 offsets[] = { 0, 0x90000, 0x120000, 0x1D0000 };
    const juce::int64 sizes[] = { 0x90000, 0x90000, 0xB0000, 0x10000 };

    for (int i = 0; i < 4; ++i)
    {
        const auto& r = found.regions[(size_t) i];
        EXPECT_EQ (r.state, 1);
        EXPECT_EQ (r.targetId, targets[i]);
        EXPECT_EQ (r.fileOffset, offsets[i]);
        EXPECT_EQ (r.deviceAddress, offsets[i]);
        EXPECT_EQ (r.size, sizes[i]);
        EXPECT_EQ (r.file, temp.file ("KVL330v105.bin"));
    }

    // With a main package the DSP regions stay at 0. In a DSP package a missing image is marked
    // errNoUpdateFile instead, as the next test shows.
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ (found.regions[(size_t) i].state, 0);
}

TEST (UpdatePackage, ScanRecordsEachDspResult)
{
    TempFolder temp;
    writeImage (temp.file ("kvlc1_dsp_prog.bin"), { 1, 2 });
    writeImage (temp.file ("kvlc1_dsp_cymbal_data.bin"), makeDspImage (2));

    Package found;
    // The preset bit must survive: 2 together with the cymbal image's 4 makes 6, where a plain
    // assignment would leave 4.
    found.packageFlags = 2;   // the scan adds to what is there
    ASSERT_EQ (scanPackageFolder (temp.folder, found), 0);
    // The scan returns 0 as soon as one DSP image is good, so the reason why another was left out
    // is found only in its region's state.
    EXPECT_EQ (found.regions[4].state, errFileSize);
    EXPECT_EQ (found.regions[5].state, errNoUpdateFile);
    EXPECT_EQ (found.regions[6].state, 1);
    EXPECT_EQ (found.regions[6].targetId, 246);
    EXPECT_EQ (found.regions[6].deviceAddress, 0x180000);
    EXPECT_EQ (found.regions[6].size, 0x40000);
    EXPECT_EQ (found.packageFlags, 6);
}
}
