// SHA-256 of bytes and files against the standard's test vectors.
#include <gtest/gtest.h>

#include "diagnostics/Sha256.h"

namespace
{
// The input is a std::string so that its length travels with it: ofBytes takes a pointer and a
// size, and a string can be built to a length at run time.
struct Vector
{
    std::string input;
    const char* digest;
};

// Both tests below run over this table. The third input is 56 bytes long, which leaves no room in
// a 64-byte block for the padding bit and the 8-byte length, so a second block is needed. The
// million bytes fill 15625 blocks exactly.
const Vector vectors[] = {
    { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
};

TEST (Sha256, BytesGiveTheStandardsDigests)
{
    for (const auto& v : vectors)
        EXPECT_EQ (sha256::ofBytes (v.input.data(), v.input.size()), v.digest) << v.input.size() << " bytes";
}

TEST (Sha256, AFileGivesTheDigestOfItsContents)
{
    const juce::TemporaryFile temporary;
    const auto file = temporary.getFile();

    for (const auto& v : vectors)
    {
        // An empty block would delete the file rather than empty it.
        ASSERT_TRUE (v.input.empty() ? file.deleteFile() && file.create().wasOk()
                                     : file.replaceWithData (v.input.data(), v.input.size()));
        EXPECT_EQ (sha256::ofFile (file), v.digest) << v.input.size() << " bytes";
    }
}

TEST (Sha256, WhatIsNoReadableFileHasNone)
{
    const auto folder = juce::File::createTempFile ("sha-folder");
    ASSERT_TRUE (folder.createDirectory());

    // An empty string means no digest; an empty file, by contrast, has the first vector's digest.
    EXPECT_EQ (sha256::ofFile (folder.getChildFile ("missing.bin")), "");
    EXPECT_EQ (sha256::ofFile (folder), "");
    folder.deleteRecursively();
}
}
