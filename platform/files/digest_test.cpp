/*
 * Checks the digest functions against fixed expected values and against each other. The one-shot
 * results are pinned first, then serve as the reference for the streaming Digest and for the file
 * digest. HMAC has its own table of keys, messages and tags. The file test works in a temporary
 * folder, which it removes at its end.
 */
#include "platform/files/digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <stdlib.h>

namespace platform::files {
namespace {

TEST(Digest, KnownVectorsInBothCases) {
    EXPECT_EQ(Sha256Hex("", HexCase::Lower), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc", HexCase::Lower), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abc", HexCase::Upper), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Md5Hex("", HexCase::Lower), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc", HexCase::Upper), "900150983CD24FB0D6963F7D28E17F72");
    // Ties the length the library reports to the constants in DigestSize, which are written by
    // hand and could drift from it.
    EXPECT_EQ(Sha256(AsBytes("abc")).size(), DigestSize(DigestAlgorithm::Sha256));
    EXPECT_EQ(Md5(AsBytes("abc")).size(), DigestSize(DigestAlgorithm::Md5));
}

TEST(Digest, StreamingMatchesOneShotAndRestartsAfterFinish) {
    Bytes data(1 << 20);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (DigestAlgorithm algorithm : {DigestAlgorithm::Sha256, DigestAlgorithm::Md5}) {
        Digest digest(algorithm);
        // Uneven pieces cross the algorithm's internal block boundaries.
        std::size_t offset = 0;
        // Piece sizes run 1, 4, 13, 40, 121 and so on, and the last piece is cut to what remains,
        // so the pieces cover the data exactly once.
        for (std::size_t piece = 1; offset < data.size(); piece = piece * 3 + 1) {
            std::size_t n = std::min(piece, data.size() - offset);
            digest.Update(ByteView(data).subspan(offset, n));
            offset += n;
        }
        Bytes expected = algorithm == DigestAlgorithm::Sha256 ? Sha256(data) : Md5(data);
        EXPECT_EQ(digest.Finish(), expected);
        // Reuses the object after Finish. Bytes left over from the first message would make this
        // differ from the one-shot digest of "abc".
        digest.Update("abc");
        EXPECT_EQ(digest.FinishHex(HexCase::Lower), algorithm == DigestAlgorithm::Sha256
                                                        ? Sha256Hex("abc", HexCase::Lower)
                                                        : Md5Hex("abc", HexCase::Lower));
    }
}

TEST(Digest, FileDigestAndUnreadableFile) {
    char pattern[] = "/tmp/orvel-digest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path folder = pattern;
    // FileDigestHex reads at most 1 MiB at a time, so this size needs at least four reads, and the
    // odd 17 bytes leave a final chunk that does not fill the buffer.
    std::string content(3 * 1024 * 1024 + 17, 'x');
    std::ofstream(folder / "f.bin", std::ios::binary) << content;

    Result<std::string> hex = FileDigestHex(folder / "f.bin", DigestAlgorithm::Sha256, HexCase::Upper);
    ASSERT_TRUE(hex) << hex.error();
    EXPECT_EQ(*hex, Sha256Hex(content, HexCase::Upper));

    Result<std::string> missing = FileDigestHex(folder / "none.bin", DigestAlgorithm::Md5, HexCase::Lower);
    ASSERT_FALSE(missing);
    // Looks only for the file name, since the reason after it is the system's own text.
    EXPECT_NE(missing.error().find("none.bin"), std::string::npos) << missing.error();
    std::filesystem::remove_all(folder);
}

TEST(Digest, HmacSha256Vectors) {
    struct Case {
        Bytes key;
        std::string data;
        std::string tag;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {ToBytes("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes{}, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HmacSha256Hex(c.key, AsBytes(c.data), HexCase::Lower), c.tag) << c.data;
    }
}

}  // namespace
}  // namespace platform::files
