// The package checker program kvl330-image: the images it makes pass the
// updater's checks, "check" reports the scan's outcome in its last line and
// exit code, and every image it writes or describes comes with the SHA-256
// that sha256sum gives for the file.
#include <gtest/gtest.h>

#include "update/PackageFiles.h"
#include "status/UpdateStatus.h"

namespace
{
// Runs the built kvl330-image as a child process and holds its exit code and text against direct
// calls to the package functions and against sha256sum. The fixture gives each test a fresh
// folder, which runTool makes the working folder, so bare names such as "KVL330v105.bin" are
// written and looked up there. The working folder belongs to the whole process, so runTool puts
// the earlier one back, and two calls must not overlap in threads.
struct ToolResult
{
    // Stays -1 when the program can't be started, so a test that expects 0 or 2 fails then.
    int exitCode = -1;
    juce::String output;
};

ToolResult runTool (const juce::StringArray& args, const juce::File& workingFolder)
{
    // The full path keeps the program reachable after the working folder changes below.
    const auto tool = juce::File (KVL_BIN_DIR).getChildFile ("kvl330-image");
    juce::StringArray command { tool.getFullPathName() };
    command.addArray (args);

    // ChildProcess runs in our working folder; the tool resolves relative paths from there.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    workingFolder.setAsCurrentWorkingDirectory();
    juce::ChildProcess process;
    ToolResult result;
    if (process.start (command, juce::ChildProcess::wantStdOut))
    {
        // Read to the end before waiting: a child that fills the pipe would block and never exit
        // if nobody read it. Only standard output is asked for, so an expected text must appear
        // there.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        result.exitCode = (int) process.getExitCode();
    }
    // Reached after a failed start as well, so the later tests find the working folder unchanged.
    previous.setAsCurrentWorkingDirectory();
    return result;
}

/** The file's SHA-256 as the system's sha256sum prints it. */
juce::String systemSha256 (const juce::File& file)
{
    juce::ChildProcess process;

    // The "--" ends the options, so the path can't be taken for one. A failed start gives an empty
    // string, which the length check of 64 in the first test catches.
    if (! process.start (juce::StringArray { "sha256sum", "--", file.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output.upToFirstOccurrenceOf (" ", false, false);
}

juce::String lastLine (const juce::String& output)
{
    // Without trimEnd the newline that closes the output would leave an empty last line.
    auto lines = juce::StringArray::fromLines (output.trimEnd());
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
}

class UpdateImageTool : public ::testing::Test
{
protected:
    // createTempFile only picks an unused name; the folder itself comes into being here.
    void SetUp() override    { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("image-tool");
};

TEST_F (UpdateImageTool, MadeMainImagePassesTheCheck)
{
    const auto made = runTool ({ "make-main", "KVL330v105.bin", "--version", "1.05", "--date-code", "20240315", "--seed", "3" },
                               folder);
    ASSERT_EQ (made.exitCode, 0);
    const auto sum = systemSha256 (folder.getChildFile ("KVL330v105.bin"));
    ASSERT_EQ (sum.length(), 64);
    EXPECT_EQ (made.output.trimEnd(), "sha256: " + sum + "  KVL330v105.bin");

    std::uint32_t dateCode = 0;
    juce::String version;
    EXPECT_EQ (package::validateImageFile (folder.getChildFile ("KVL330v105.bin"), package::mainImageLength,
                                           &dateCode, &version), 1);
    // The decimal digits of --date-code come back as hex digits: "20240315" is 0x20240315.
    EXPECT_EQ (dateCode, 0x20240315u);
    EXPECT_EQ (version, "1.05");

    const auto check = runTool ({ "check", folder.getFullPathName() }, folder);
    EXPECT_EQ (check.exitCode, 0);
    EXPECT_TRUE (check.output.contains ("version: 1.05"));
    EXPECT_TRUE (check.output.contains ("date code: 20240315"));
    // The newlines on both sides demand a whole line, with other output before it.
    EXPECT_TRUE (check.output.contains ("\nsha256: " + sum + "  KVL330v105.bin\n")) << check.output;
    EXPECT_EQ (lastLine (check.output), "status: ok");
}

TEST_F (UpdateImageTool, MadeDspImagesHaveTheirLengths)
{
    // Same order as package::dspImages, since one index picks both the file name and the kind.
    const char* kinds[] = { "prog", "data", "cymbal" };
    juce::StringArray sums;
    for (int i = 0; i < 3; ++i)
    {
        const auto made = runTool ({ "make-dsp", package::dspImages[i].fileName, kinds[i] }, folder);
        ASSERT_EQ (made.exitCode, 0);
        const auto file = folder.getChildFile (package::dspImages[i].fileName);
        EXPECT_EQ (file.getSize(), package::dspImages[i].layout.size);
        sums.add ("sha256: " + systemSha256 (file) + "  " + package::dspImages[i].fileName);
        EXPECT_EQ (made.output.trimEnd(), sums[i]);
    }

    // With no folder named, "check" takes the working folder.
    const auto check = runTool ({ "check" }, folder);
    EXPECT_EQ (check.exitCode, 0);
    EXPECT_TRUE (check.output.contains ("package: DSP images"));
    for (const auto& line : sums)
        EXPECT_TRUE (check.output.contains ("\n" + line + "\n")) << line << "\n" << check.output;
    EXPECT_EQ (lastLine (check.output), "status: ok");
}

TEST_F (UpdateImageTool, CheckReportsTheErrorId)
{
    folder.getChildFile ("KVL330v105.bin").replaceWithText ("too short");
    auto check = runTool ({ "check", "." }, folder);
    EXPECT_NE (check.exitCode, 0);
    EXPECT_EQ (lastLine (check.output), "status: 0x0E03");
    // A damaged file still shows its sum, to compare with the maker's.
    EXPECT_TRUE (check.output.contains ("\nsha256: " + systemSha256 (folder.getChildFile ("KVL330v105.bin")) + "  KVL330v105.bin\n"))
        << check.output;

    // The same folder without the file moves the result from the size error to the one for no
    // update file.
    folder.getChildFile ("KVL330v105.bin").deleteFile();
    check = runTool ({ "check" }, folder);
    EXPECT_NE (check.exitCode, 0);
    EXPECT_EQ (lastLine (check.output), "status: 0x0E01");
}

TEST_F (UpdateImageTool, HelpNamesEveryCommandAndTheChecksum)
{
    for (const char* option : { "--help", "-h" })
    {
        const auto help = runTool ({ option }, folder);
        EXPECT_EQ (help.exitCode, 0) << option;
        for (const char* word : { "check [DIR]", "make-main OUT", "make-dsp OUT", "SHA-256", "sha256: HEX  NAME" })
            EXPECT_TRUE (help.output.contains (word)) << option << ": " << word;
    }

    // An unknown option must give exactly 2, while the failed checks above need only differ from
    // 0.
    EXPECT_EQ (runTool ({ "--bogus" }, folder).exitCode, 2);
}

TEST_F (UpdateImageTool, RefusesValuesThatWouldMakeABadImage)
{
    EXPECT_NE (runTool ({ "make-main", "a.bin", "--version", "1,05", "--date-code", "20240315" }, folder).exitCode, 0);
    EXPECT_NE (runTool ({ "make-main", "a.bin", "--version", "1.05", "--date-code", "20241301" }, folder).exitCode, 0);
    EXPECT_NE (runTool ({ "make-dsp", "a.bin", "drums" }, folder).exitCode, 0);
    // The three refused calls share one output name, so this single look shows that none of them
    // left a file.
    EXPECT_FALSE (folder.getChildFile ("a.bin").exists());
}
}
