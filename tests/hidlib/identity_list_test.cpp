// The identity list that decides which HID devices are KVL-330s: the
// parser's cases, and the file's ownership and permission rules on real
// files and folders.
#include <gtest/gtest.h>

#include "IdentityFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One row of the parser's table: the text handed in, the identities that must come out in that
// order, and how many lines must be noted. Only the count of notes is compared, so a row does not
// depend on their wording.
struct ParseCase
{
    const char* name;
    const char* text;
    std::vector<HidIdentity> expected;
    std::size_t notes;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name; without
// it the row would appear as a dump of raw bytes.
void PrintTo (const ParseCase& c, std::ostream* os)   { *os << c.name; }

class IdentityListParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P (IdentityListParse, TakesWellFormedLinesAndNotesTheOthers)
{
    const auto& c = GetParam();
    const auto list = parseIdentityList (c.text);

    // An assertion, not an expectation: the loop below indexes the parsed list by the expected
    // size, so the two sizes must agree first.
    ASSERT_EQ (list.identities.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
    {
        EXPECT_EQ (list.identities[i].vendor, c.expected[i].vendor) << i;
        EXPECT_EQ (list.identities[i].product, c.expected[i].product) << i;
        EXPECT_EQ (list.identities[i].type, c.expected[i].type) << i;
    }
    EXPECT_EQ (list.notes.size(), c.notes);
    // rfind with position 0 can match only at the start, so this tests for the prefix and does not
    // find "line " further along in a note.
    for (auto& note : list.notes)
        EXPECT_EQ (note.rfind ("line ", 0), 0u) << note;
}

// Each row states the identities kept and the lines noted. The type's upper edge is tried from
// both sides: 2147483647, the largest 32-bit signed value, is kept, and 2147483648 is noted. In
// the row of mixed lines, "junk" and "1209:0002" give two notes while the line between them is
// still taken.
const ParseCase parseCases[] = {
    { "TheTestIdentity", "1209:0001 402\n", { { 0x1209, 0x0001, 402 } }, 0 },
    { "CommentsBlankLinesAndCarriageReturns", "# KVL-330s of this site\n\n  1209:0001\t402  # bench\r\n\r\n", { { 0x1209, 0x0001, 402 } }, 0 },
    { "UpperCaseHexAndNoFinalNewline", "ABCD:EF01 7\n1209:0001 402", { { 0xABCD, 0xEF01, 7 }, { 0x1209, 0x0001, 402 } }, 0 },
    { "LargestTypeNumber", "1209:0001 2147483647", { { 0x1209, 0x0001, 2147483647 } }, 0 },
    // hidapi enumerates every device for a vendor or product of 0.
    { "VendorZeroWouldMatchEveryDevice", "0000:0001 402", {}, 1 },
    { "ProductZeroWouldMatchEveryProduct", "1209:0000 402", {}, 1 },
    { "ShortHex", "1209:1 402", {}, 1 },
    { "LongHex", "1209:00011 402", {}, 1 },
    { "NotHex", "12g9:0001 402", {}, 1 },
    { "NoColon", "12090001 402", {}, 1 },
    { "NoType", "1209:0001", {}, 1 },
    { "TypeZeroIsNoDevice", "1209:0001 0", {}, 1 },
    { "NegativeType", "1209:0001 -402", {}, 1 },
    { "TypeNotDecimal", "1209:0001 0x192", {}, 1 },
    { "TypeTooLarge", "1209:0001 2147483648", {}, 1 },
    { "TypeFarTooLarge", "1209:0001 99999999999999999999", {}, 1 },
    { "TrailingWord", "1209:0001 402 extra", {}, 1 },
    { "BadLinesDoNotHideGoodOnes", "junk\n1209:0001 402\n1209:0002\n", { { 0x1209, 0x0001, 402 } }, 2 },
    { "ARepeatedDeviceKeepsItsFirstType", "1209:0001 402\n1209:0001 300\n", { { 0x1209, 0x0001, 402 } }, 1 },
};

// GoogleTest builds test names from these, so each row's name must be unique and made of letters
// and digits. The prefix Cases also keeps this suite's registered name apart from the plain TEST
// below.
INSTANTIATE_TEST_SUITE_P (Cases, IdentityListParse, ::testing::ValuesIn (parseCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (IdentityListParse, StopsAtItsLimit)
{
    std::string text;
    // Products count up from 1, because product 0 and a repeated device would be noted for reasons
    // of their own. The three lines past the limit must then account for exactly three notes.
    for (int i = 1; i <= (int) maxHidIdentities + 3; ++i)
    {
        char line[32];
        // Four padded hex digits keep the line well formed: i = 10 gives "1209:000a 402". This
        // holds while i stays at or below 0xffff.
        std::snprintf (line, sizeof line, "1209:%04x 402\n", i);
        text += line;
    }
    const auto list = parseIdentityList (text);
    EXPECT_EQ (list.identities.size(), maxHidIdentities);
    EXPECT_EQ (list.notes.size(), 3u);
}

// A list folder and file of the test's own, with the modes and owners a case asks for.
struct FileCase
{
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    bool folderForeign;   // owned by someone else than the required owner
    bool fileForeign;
    // What is put at the list's path. With missing the folder stands empty; with noFolder not even
    // the folder is made, and the modes and owners of the row go unused.
    enum Kind { regular, symlink, folder, fifo, missing, noFolder } kind;
    bool honoured;
    // Null in a refused row means that no note may appear at all: an absent list is the normal
    // state, not something to report.
    const char* reason;   // in the note when refused
};

void PrintTo (const FileCase& c, std::ostream* os)   { *os << c.name; }

class IdentityListFile : public ::testing::TestWithParam<FileCase>
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kvl-identity-test-XXXXXX";
        ASSERT_NE (::mkdtemp (pattern), nullptr);
        base = pattern;
    }

    void TearDown() override
    {
        // The overload with an error code does not throw for a file system error, so a failed
        // removal cannot fail the test.
        std::error_code ignored;
        std::filesystem::remove_all (base, ignored);
    }

    std::string base;
};

TEST_P (IdentityListFile, IsHonouredOnlyWhenNobodyButItsOwnerMayChangeIt)
{
    const auto& c = GetParam();
    const uid_t owner = ::getuid();
    // Any user other than the required owner will do, and no such account has to exist. Run as
    // root, the owner is 0 and the stranger 4242.
    const uid_t stranger = owner + 4242;
    if ((c.folderForeign || c.fileForeign) && owner != 0)
        GTEST_SKIP() << "giving a file to another user needs root";

    const auto folder = base + "/kvl330hid";
    const auto path = folder + "/devices";
    // A list that would be acceptable by itself, kept outside the folder as the symbolic link's
    // target. A refusal then comes from the link and not from what it points to.
    const auto good = base + "/elsewhere";

    if (c.kind != FileCase::noFolder)
    {
        ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);
        { std::ofstream (good) << "1209:0001 402\n"; }
        ::chmod (good.c_str(), 0644);

        switch (c.kind)
        {
            // The inner braces close the stream, and so write out the text, before the mode is
            // set. chmod is used because the mode of a newly created file is cut by the umask,
            // which could turn 0664 into 0644 and spoil the case.
            case FileCase::regular:  { std::ofstream (path) << "1209:0001 402\n"; } ASSERT_EQ (::chmod (path.c_str(), c.fileMode), 0); break;
            case FileCase::symlink:  ASSERT_EQ (::symlink (good.c_str(), path.c_str()), 0); break;
            case FileCase::folder:   ASSERT_EQ (::mkdir (path.c_str(), 0755), 0); break;
            case FileCase::fifo:     ASSERT_EQ (::mkfifo (path.c_str(), 0644), 0); break;
            case FileCase::missing:  break;
            case FileCase::noFolder: break;
        }
        // lchown would change a link itself and not its target. The group is left alone by -1.
        if (c.fileForeign)
            ASSERT_EQ (::lchown (path.c_str(), stranger, (gid_t) -1), 0);
        if (c.folderForeign)
            ASSERT_EQ (::chown (folder.c_str(), stranger, (gid_t) -1), 0);
        // Set by chmod, since mkdir's mode passes through the umask, and last, so that the entries
        // above are made while the folder still has its plain 0700.
        ASSERT_EQ (::chmod (folder.c_str(), c.folderMode), 0);
    }

    // A FIFO must not block the reader: the call itself has to return.
    const auto list = readIdentityFile (path, owner);

    if (c.honoured)
    {
        ASSERT_EQ (list.identities.size(), 1u);
        EXPECT_EQ (list.identities[0].type, 402);
        EXPECT_TRUE (list.notes.empty());
        return;
    }

    EXPECT_TRUE (list.identities.empty());
    // The streamed notes[0] is evaluated only when the expectation fails, that is, when there is
    // at least one note to show.
    if (c.reason == nullptr)
        EXPECT_TRUE (list.notes.empty()) << list.notes[0];
    else
    {
        ASSERT_EQ (list.notes.size(), 1u);
        EXPECT_NE (list.notes[0].find (c.reason), std::string::npos) << list.notes[0];
    }
}

// The first row is the accepted arrangement, and the refused ones depart from it in the folder,
// the file or the kind of entry. The sticky bit in 01777 does not rescue a folder others may write
// to. A row's file mode counts only for a regular file.
const FileCase fileCases[] = {
    { "OwnersFolderAndFile", 0755, 0644, false, false, FileCase::regular, true, nullptr },
    { "ReadableByOwnerAlone", 0700, 0600, false, false, FileCase::regular, true, nullptr },
    { "NoFileIsTheEmptyDefault", 0755, 0644, false, false, FileCase::missing, false, nullptr },
    { "NoFolderIsTheEmptyDefault", 0755, 0644, false, false, FileCase::noFolder, false, nullptr },
    { "FileWritableByGroup", 0755, 0664, false, false, FileCase::regular, false, "may be written by group or others" },
    { "FileWritableByOthers", 0755, 0646, false, false, FileCase::regular, false, "may be written by group or others" },
    { "FolderWritableByGroup", 0775, 0644, false, false, FileCase::regular, false, "may be written by group or others" },
    { "FolderWritableByOthers", 01777, 0644, false, false, FileCase::regular, false, "may be written by group or others" },
    { "FileOfAnotherUser", 0755, 0644, false, true, FileCase::regular, false, "is not owned by" },
    { "FolderOfAnotherUser", 0755, 0644, true, false, FileCase::regular, false, "is not owned by" },
    { "SymbolicLinkToAGoodFile", 0755, 0644, false, false, FileCase::symlink, false, "symbolic link" },
    { "AFolderInItsPlace", 0755, 0644, false, false, FileCase::folder, false, "is not a regular file" },
    { "AFifoInItsPlace", 0755, 0644, false, false, FileCase::fifo, false, "is not a regular file" },
};

INSTANTIATE_TEST_SUITE_P (Cases, IdentityListFile, ::testing::ValuesIn (fileCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Folder and file both have acceptable owners and modes, so the link in the folder's place is the
// only ground for refusal. The note says "is not a folder" although the link leads to one.
TEST (IdentityListFile, AFolderThatIsASymbolicLinkIsRefused)
{
    char pattern[] = "/tmp/kvl-identity-test-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const std::string base = pattern;
    // The umask can only take bits away from 0755, so this folder cannot become writable by others
    // by accident.
    ASSERT_EQ (::mkdir ((base + "/real").c_str(), 0755), 0);
    { std::ofstream (base + "/real/devices") << "1209:0001 402\n"; }
    ::chmod ((base + "/real/devices").c_str(), 0644);
    ASSERT_EQ (::symlink ((base + "/real").c_str(), (base + "/kvl330hid").c_str()), 0);

    const auto list = readIdentityFile (base + "/kvl330hid/devices", ::getuid());
    EXPECT_TRUE (list.identities.empty());
    ASSERT_EQ (list.notes.size(), 1u);
    EXPECT_NE (list.notes[0].find ("is not a folder"), std::string::npos) << list.notes[0];

    // remove_all deletes the link itself and does not follow it, so the real folder is removed
    // once, as an entry of its own.
    std::error_code ignored;
    std::filesystem::remove_all (base, ignored);
}
}
