/*
 * Checks the texture classes against pictures whose pixels are known. Most tests write pixels,
 * then compare up to three views of them: the raw bytes, GetPixel32, and the texels that cameras
 * sample after Apply. The render target tests fill a colour buffer by hand and make it active only
 * around the read, because ReadPixels takes its source from that shared setting. Error cases look
 * at the return value, the logged messages and the unchanged texture together.
 */
#include "platform/engine/render/texture2d.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/render_fixture.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/texture_utils.h"

namespace engine::render_test {
namespace {

using TextureTest = RenderFixture;

// The CRC of a PNG chunk (type and data), as the format defines it.
uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // applied only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Returns the stored bytes of one pixel, bypassing Decode, so that a mistake made equally in
// Encode and Decode would still show.
std::vector<uint8_t> Bytes(const Texture2D& t, int x, int y) {
    const int bpp = BytesPerPixel(t.format());
    const auto& raw = t.GetRawTextureData();
    const size_t at = (static_cast<size_t>(y) * t.width() + x) * bpp;
    return std::vector<uint8_t>(raw.begin() + at, raw.begin() + at + bpp);
}

TEST_F(TextureTest, FormatsStoreTheirBytesInTheirOwnOrder) {
    const Color32 c(10, 20, 30, 40);
    struct Case {
        TextureFormat format;
        std::vector<uint8_t> bytes;
        Color32 readBack;
    } cases[] = {
        {TextureFormat::RGBA32, {10, 20, 30, 40}, c},
        {TextureFormat::ARGB32, {40, 10, 20, 30}, c},
        {TextureFormat::BGRA32, {30, 20, 10, 40}, c},
        {TextureFormat::RGB24, {10, 20, 30}, Color32(10, 20, 30, 255)},
        {TextureFormat::R8, {10}, Color32(10, 0, 0, 255)},
    };
    // For each format this goes through Encode, Decode and the upload, then in the other direction
    // from raw bytes to a pixel.
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.format));
        Texture2D t(3, 2, k.format);
        EXPECT_EQ(t.GetRawTextureData().size(), 6u * BytesPerPixel(k.format));
        t.SetPixel32(1, 1, c);
        EXPECT_EQ(Bytes(t, 1, 1), k.bytes);
        EXPECT_EQ(t.GetPixel32(1, 1), k.readBack);
        t.Apply();
        // Index 4 is 1 * 3 + 1, row 1 and column 1 in a texture 3 wide.
        EXPECT_EQ(UnpackColor32(t.texels()[4]), k.readBack);  // row 1, column 1
        // Raw bytes in, pixels out.
        std::vector<uint8_t> raw(t.GetRawTextureData().size(), 0);
        // Only the first pixel gets the bytes and the rest stay zero, hence the check at (0, 0).
        std::copy(k.bytes.begin(), k.bytes.end(), raw.begin());
        ASSERT_TRUE(t.LoadRawTextureData(raw));
        EXPECT_EQ(t.GetPixel32(0, 0), k.readBack);
    }
}

TEST_F(TextureTest, PixelsBeyondTheEdgeWrapOrClampAndWritesThereAreIgnored) {
    Texture2D t(2, 2);
    t.SetPixel32(0, 0, Color32(1, 0, 0, 255));
    t.SetPixel32(1, 0, Color32(2, 0, 0, 255));
    // If writes wrapped as reads do, x = 5 would land on column 1 (5 % 2) and spoil the 2 expected
    // there.
    t.SetPixel32(5, 0, Color32(9, 9, 9, 9));
    EXPECT_EQ(t.GetPixel32(2, 0).r, 1);   // repeat
    EXPECT_EQ(t.GetPixel32(-1, 0).r, 2);
    t.SetWrapMode(TextureWrapMode::Clamp);
    // Clamping takes column 7 back to 1, where repeating would also give 1; the next check tells
    // the modes apart, as -3 would repeat to column 1 but clamps to 0.
    EXPECT_EQ(t.GetPixel32(7, 0).r, 2);
    EXPECT_EQ(t.GetPixel32(-3, -3).r, 1);
    // At this point fx = 0.5 * 2 - 0.5 = 0.5 and fy = 0.25 * 2 - 0.5 = 0, so the result is halfway
    // between reds 1 and 2 of the bottom row.
    EXPECT_NEAR(t.GetPixelBilinear(0.5f, 0.25f).r * 255, 1.5f, 1e-3f);
}

TEST_F(TextureTest, CamerasSeePixelChangesOnlyAfterApply) {
    Texture2D t(1, 1);
    t.SetPixel32(0, 0, Color32(1, 2, 3, 4));
    t.Apply();
    const uint64_t updates = t.updateCount();
    t.SetPixel32(0, 0, Color32(5, 6, 7, 8));
    // Nobody sampled the texture between the Apply and the second write, so the write itself had
    // to save the applied pixel first.
    EXPECT_EQ(UnpackColor32(t.texels()[0]), Color32(1, 2, 3, 4));
    t.Apply();
    EXPECT_GT(t.updateCount(), updates);
    EXPECT_EQ(UnpackColor32(t.texels()[0]), Color32(5, 6, 7, 8));
}

TEST_F(TextureTest, SizeMismatchesAreRejected) {
    Texture2D t(2, 2);
    EXPECT_FALSE(t.SetPixels32(std::vector<Color32>(3)));
    // A 2 × 2 RGBA32 texture holds 16 bytes, so 15 is one short.
    EXPECT_FALSE(t.LoadRawTextureData(std::vector<uint8_t>(15)));
    // Starting at column 1 with a width of 2 the block ends at 3, beyond the width of 2, although
    // the number of pixels is right.
    EXPECT_FALSE(t.SetPixels32(1, 1, 2, 1, std::vector<Color32>(2)));
    EXPECT_TRUE(t.SetPixels32(0, 1, 2, 1, std::vector<Color32>(2, Color32(1, 1, 1, 1))));
    // One message for each of the three refused calls and none for the accepted one.
    EXPECT_EQ(LogsContaining("Texture2D"), 3u);
}

TEST_F(TextureTest, PngRoundTripIsExactAndFilesRunTopDown) {
    Texture2D t(5, 3);
    // A fixed seed repeats the same picture on each run. The order in which the four channel calls
    // are evaluated is unspecified, which does no harm because the comparisons use what t stored.
    std::mt19937 rng(1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            t.SetPixel32(x, y, Color32(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
    const auto png = t.EncodeToPNG();
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(DetectImageType(png), ImageFileType::Png);

    // Starts with another size and format, so the checks below prove that LoadImage replaces both.
    Texture2D back(1, 1, TextureFormat::R8);
    ASSERT_TRUE(back.LoadImage(png));
    EXPECT_EQ(back.format(), TextureFormat::RGBA32);
    ASSERT_EQ(back.width(), 5);
    ASSERT_EQ(back.height(), 3);
    EXPECT_EQ(back.GetPixels32(), t.GetPixels32());
    EXPECT_EQ(UnpackColor32(back.texels()[0]), t.GetPixel32(0, 0)) << "LoadImage applies";

    // In the file the first row is the top one (the texture's last row).
    DecodeResult decoded = DecodeImage(png, PixelLayout::RGBA32, /*bottomUp=*/false);
    ASSERT_TRUE(decoded.image);
    const Color32 top = t.GetPixel32(0, 2);
    // Four bytes per pixel with the top row first, so bytes 0 and 3 are the red and alpha of the
    // top-left pixel.
    EXPECT_EQ(decoded.image->pixels[0], top.r);
    EXPECT_EQ(decoded.image->pixels[3], top.a);

    // A BGRA texture encodes the same picture.
    Texture2D bgra(5, 3, TextureFormat::BGRA32);
    bgra.SetPixels32(t.GetPixels32());
    Texture2D fromBgra(1, 1);
    ASSERT_TRUE(fromBgra.LoadImage(bgra.EncodeToPNG()));
    EXPECT_EQ(fromBgra.GetPixels32(), t.GetPixels32());
}

TEST_F(TextureTest, JpegRoundTripIsCloseAndComesBackAsRgb24) {
    Texture2D t(32, 16, TextureFormat::ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) t.SetPixel32(x, y, Color32(uint8_t(x * 8), uint8_t(y * 16), 200, 255));
    const auto jpg = t.EncodeToJPG(95);
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(DetectImageType(jpg), ImageFileType::Jpeg);
    // A lower quality must give a smaller file, which shows that the argument reaches the encoder.
    EXPECT_LT(t.EncodeToJPG(10).size(), jpg.size());
    Texture2D back(1, 1);
    ASSERT_TRUE(back.LoadImage(jpg));
    EXPECT_EQ(back.format(), TextureFormat::RGB24);
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {10, 15}, {20, 7}}) {
        const Color32 a = t.GetPixel32(x, y), b = back.GetPixel32(x, y);
        // JPEG is lossy, so each point is compared with a tolerance of 12, and alpha is expected
        // to be 255 because RGB24 stores none.
        EXPECT_TRUE(SamePixel(b, Color32(a.r, a.g, a.b, 255), 12)) << x << "," << y;
    }
}

TEST_F(TextureTest, UndecodableBytesLeaveTheTextureAsItWas) {
    Texture2D t(2, 2);
    t.SetPixel32(0, 0, Color32(9, 9, 9, 9));
    Texture2D good(4, 4);
    auto png = good.EncodeToPNG();
    auto jpg = good.EncodeToJPG();
    // Nothing at all, plain text, and a PNG and a JPEG cut in half; the last two keep a valid
    // start, so they fail while decoding instead of at type detection.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),  // truncated
        std::vector<uint8_t>(jpg.begin(), jpg.begin() + jpg.size() / 2),
    };
    for (const auto& bytes : bad) {
        EXPECT_FALSE(t.LoadImage(bytes));
        EXPECT_EQ(t.width(), 2);
        EXPECT_EQ(t.GetPixel32(0, 0), Color32(9, 9, 9, 9));
        EXPECT_EQ(DecodeTexture(bytes), nullptr);
    }
    // Counts one message per bad input, so the DecodeTexture calls in the loop must not log under
    // this name.
    EXPECT_EQ(LogsContaining("Texture2D.LoadImage"), bad.size());

    // A header claiming a picture larger than the limit is refused before
    // anything is allocated.
    std::vector<uint8_t> huge = png;
    // IHDR: type at bytes 12 … 15, width and height at 16 … 23, CRC at 29 … 32.
    const uint8_t big[8] = {0, 0, 0x80, 0, 0, 0, 0x80, 0};
    // PNG numbers are big endian, so each group of four bytes reads 0x00008000, a side of 32768
    // pixels.
    std::memcpy(huge.data() + 16, big, 8);
    // Covers 17 bytes, the 4 of the type and the 13 of the header data. Without a matching
    // checksum the decoder could refuse the file for that reason and the size limit would go
    // untested.
    const uint32_t crc = Crc32(huge.data() + 12, 17);
    const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    std::memcpy(huge.data() + 29, crcBytes, 4);
    DecodeResult refused = DecodeImage(huge, PixelLayout::RGBA32, true);
    EXPECT_FALSE(refused.image);
    EXPECT_NE(refused.error.find("too large"), std::string::npos) << refused.error;
}

TEST_F(TextureTest, ReadPixelsCopiesTheActiveTargetIntoTheFormat) {
    auto rt = RenderTexture::Create(4, 3, 0);
    // Each texel carries its own column in red and its row in green, so a misplaced pixel reveals
    // where it came from.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            rt->colorBuffer()[y * 4 + x] = PackColor32(Color32(uint8_t(x), uint8_t(y), 100, 200));

    Texture2D bgra(4, 3, TextureFormat::BGRA32);
    bgra.ReadPixels(Rect(0, 0, 4, 3), 0, 0);
    EXPECT_TRUE(LogsContaining("no active render target") > 0);
    // The failed read left the texture at its initial zeros.
    EXPECT_EQ(Bytes(bgra, 3, 2), (std::vector<uint8_t>{0, 0, 0, 0}));

    RenderTexture::SetActive(rt);
    bgra.ReadPixels(Rect(0, 0, 4, 3), 0, 0);
    bgra.Apply();
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(Bytes(bgra, 3, 2), (std::vector<uint8_t>{100, 2, 3, 200}));  // b g r a
    EXPECT_EQ(Bytes(bgra, 0, 0), (std::vector<uint8_t>{100, 0, 0, 200}));
    // Index 11 is 2 * 4 + 3, the pixel at column 3 of row 2.
    EXPECT_EQ(UnpackColor32(bgra.texels()[11]), Color32(3, 2, 100, 200));

    // A block placed elsewhere; the part outside the target is skipped.
    logs().Clear();
    RenderTexture::SetActive(rt);
    Texture2D rgba(4, 4);
    // The target is 4 × 3, so of this request only columns 2 and 3 of rows 1 and 2 exist; they
    // land on columns 1 and 2 of rows 0 and 1.
    rgba.ReadPixels(Rect(2, 1, 4, 4), 1, 0);
    RenderTexture::SetActive(nullptr);
    EXPECT_TRUE(LogsContaining("out of bounds") > 0);
    EXPECT_EQ(rgba.GetPixel32(1, 0), Color32(2, 1, 100, 200));
    EXPECT_EQ(rgba.GetPixel32(2, 1), Color32(3, 2, 100, 200));
    // Column 3 would have come from the target's column 4, which does not exist, so it keeps its
    // zeros.
    EXPECT_EQ(rgba.GetPixel32(3, 0), Color32(0, 0, 0, 0));
}

// What a texture in `format` reads back for a stored colour.
Color32 StoredAs(TextureFormat format, const Color32& c) {
    // States the expected loss independently of the converters: RGB24 loses alpha and R8 keeps red
    // alone, both reading back as opaque.
    switch (format) {
        case TextureFormat::RGB24: return Color32(c.r, c.g, c.b, 255);
        case TextureFormat::R8: return Color32(c.r, 0, 0, 255);
        default: return c;
    }
}

TEST_F(TextureTest, ReadPixelsAndApplyConvertEveryPixelOfEveryFormat) {
    // Odd sizes, so that the runs the conversions take four pixels at a time
    // end in a remainder; a full read takes the whole block in one run, a
    // block read row by row.
    auto rt = RenderTexture::Create(7, 5, 0);
    std::mt19937 rng(5);
    // Fills all 7 × 5 texels with random bits, so each channel, alpha included, takes varied
    // values.
    for (int i = 0; i < 35; ++i) rt->colorBuffer()[i] = static_cast<uint32_t>(rng());
    for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::BGRA32, TextureFormat::ARGB32,
                                 TextureFormat::RGB24, TextureFormat::R8}) {
        SCOPED_TRACE(static_cast<int>(format));
        RenderTexture::SetActive(rt);
        Texture2D whole(7, 5, format);
        whole.ReadPixels(Rect(0, 0, 7, 5), 0, 0);
        Texture2D block(7, 5, format);
        // Source columns 1 to 5 and rows 1 to 3 go to columns 2 to 6 and rows 1 to 3, entirely
        // inside both sides, so no clipping is involved.
        block.ReadPixels(Rect(1, 1, 5, 3), 2, 1);
        RenderTexture::SetActive(nullptr);
        whole.Apply();
        block.Apply();
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const Color32 expected = StoredAs(format, rt->GetPixel32(x, y));
                ASSERT_EQ(whole.GetPixel32(x, y), expected) << x << "," << y;
                // The stored pixel and the uploaded texel take different conversion paths, Decode
                // and FormatToPacked, and both must match.
                ASSERT_EQ(UnpackColor32(whole.texels()[y * 7 + x]), expected) << x << "," << y;
                const bool inBlock = x >= 2 && y >= 1 && y < 4;
                // The block moved one column to the right, hence x - 1 with the same row. Outside
                // it the bytes are zero, which RGB24 and R8 still read as opaque black, so the
                // zero colour passes through StoredAs too.
                const Color32 blockExpected =
                    inBlock ? StoredAs(format, rt->GetPixel32(x - 1, y)) : StoredAs(format, Color32(0, 0, 0, 0));
                ASSERT_EQ(UnpackColor32(block.texels()[y * 7 + x]), blockExpected) << x << "," << y;
            }
        }
    }
}

TEST_F(TextureTest, AppliedPixelsStayWhatCamerasSeeWhateverIsWrittenAfter) {
    auto first = RenderTexture::Create(5, 3, 0);
    auto second = RenderTexture::Create(5, 3, 0);
    // Reds from 0 to 14 in one target and from 100 to 114 in the other make it plain which frame a
    // pixel came from.
    for (int i = 0; i < 15; ++i) {
        first->colorBuffer()[i] = PackColor32(Color32(uint8_t(i), 1, 2, 255));
        second->colorBuffer()[i] = PackColor32(Color32(uint8_t(100 + i), 3, 4, 255));
    }
    // Clears the active target after each read, so no later step depends on it by accident.
    auto read = [](Texture2D& t, const std::shared_ptr<RenderTexture>& rt, const Rect& r, int x, int y) {
        RenderTexture::SetActive(rt);
        t.ReadPixels(r, x, y);
        RenderTexture::SetActive(nullptr);
    };

    // Frames read wholesale and applied, as a capture does, with nobody
    // sampling some of them: cameras see the last applied frame, the bytes
    // are the last one read.
    Texture2D t(5, 3, TextureFormat::BGRA32);
    for (int frame = 0; frame < 5; ++frame) {
        // The targets alternate, so the frame applied in one round always differs from the one
        // read after it.
        const auto& target = frame % 2 ? second : first;
        const auto& other = frame % 2 ? first : second;
        read(t, target, Rect(0, 0, 5, 3), 0, 0);
        t.Apply();
        read(t, other, Rect(0, 0, 5, 3), 0, 0);
        // Skips frames 0 and 3, so the next round starts with applied pixels still set aside and
        // never converted.
        if (frame % 3 == 0) continue;  // not sampled
        // Index 14 is 2 * 5 + 4, the same pixel (4, 2) that the bytes are checked at.
        EXPECT_EQ(UnpackColor32(t.texels()[14]), target->GetPixel32(4, 2));
        EXPECT_EQ(t.GetPixel32(4, 2), other->GetPixel32(4, 2));
        // Now the second read is applied as well, so cameras must move on to it.
        t.Apply();
        EXPECT_EQ(UnpackColor32(t.texels()[0]), other->GetPixel32(0, 0));
    }

    // A partial write after an Apply keeps the other pixels of the bytes.
    read(t, first, Rect(0, 0, 5, 3), 0, 0);
    t.Apply();
    // Covers only columns 0 and 1 of the bottom row, so the write has to keep the rest of the
    // first frame in the bytes.
    read(t, second, Rect(0, 0, 2, 1), 0, 0);
    EXPECT_EQ(t.GetPixel32(1, 0), second->GetPixel32(1, 0));
    EXPECT_EQ(t.GetPixel32(2, 0), first->GetPixel32(2, 0));
    EXPECT_EQ(t.GetPixel32(4, 2), first->GetPixel32(4, 2));
    // This pixel was overwritten in the bytes but not applied, so the first frame still shows.
    EXPECT_EQ(UnpackColor32(t.texels()[1]), first->GetPixel32(1, 0));

    // Every other kind of write after an Apply leaves the applied pixels.
    const Color32 shown(9, 8, 7, 6), later(1, 1, 1, 1);
    // The raw writes set each byte to 1, which equals `later` in whatever order the channels lie;
    // 60 bytes are 5 * 3 pixels of 4 bytes.
    struct Write {
        const char* name;
        std::function<void(Texture2D&)> run;
    } writes[] = {
        {"SetPixel32", [&](Texture2D& x) { x.SetPixel32(0, 0, later); }},
        {"Fill", [&](Texture2D& x) { x.Fill(later); }},
        {"SetPixels32", [&](Texture2D& x) { x.SetPixels32(std::vector<Color32>(15, later)); }},
        {"LoadRawTextureData", [&](Texture2D& x) { x.LoadRawTextureData(std::vector<uint8_t>(60, 1)); }},
        {"rawData", [&](Texture2D& x) { std::fill(x.rawData().begin(), x.rawData().end(), uint8_t{1}); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        Texture2D u(5, 3, TextureFormat::BGRA32);
        u.Fill(shown);
        u.Apply();
        // Runs before anything sampled the applied pixels. Fill, SetPixels32 and
        // LoadRawTextureData therefore set the old bytes aside, while SetPixel32 and rawData
        // convert them first.
        w.run(u);
        EXPECT_EQ(u.GetPixel32(0, 0), later);
        EXPECT_EQ(UnpackColor32(u.texels()[0]), shown);
        u.Apply();
        EXPECT_EQ(UnpackColor32(u.texels()[0]), later);
        // SetPixel32 changed just (0, 0), so the far corner keeps the old colour there and takes
        // the new one in the other cases. The std::string makes this compare text rather than
        // pointers.
        EXPECT_EQ(u.GetPixel32(4, 2), w.name == std::string("SetPixel32") ? shown : later);
    }
}

TEST_F(TextureTest, ReadersOnSeveralThreadsShareOneUpload) {
    // Two world renderers sampling one freshly applied texture at once: both
    // see every texel converted, from the same upload.
    Texture2D t(256, 256, TextureFormat::RGB24);
    // The colour changes with each round, so texels left over from the previous upload would be
    // noticed, and the repeats give the threads more chances to meet.
    for (int round = 0; round < 20; ++round) {
        const Color32 colour(uint8_t(round), uint8_t(2 * round), 7, 255);
        t.Fill(colour);
        t.Apply();
        const uint32_t* seen[4] = {};
        bool whole[4] = {};
        std::vector<std::thread> readers;
        for (int r = 0; r < 4; ++r) {
            // r is captured by value because the loop changes it while threads are starting. Each
            // thread writes only its own slots, so the arrays need no lock.
            readers.emplace_back([&, r] {
                seen[r] = t.texels();
                whole[r] = std::all_of(seen[r], seen[r] + 256 * 256,
                                       [&](uint32_t texel) { return texel == PackColor32(colour); });
            });
        }
        // The results may be read only after the joins, which also keep the captured locals alive
        // as long as the threads use them.
        for (auto& reader : readers) reader.join();
        for (int r = 0; r < 4; ++r) {
            EXPECT_TRUE(whole[r]) << "round " << round << ", reader " << r;
            // Equal pointers show that all readers were given the same texel buffer.
            EXPECT_EQ(seen[r], seen[0]);
        }
    }
}

TEST_F(TextureTest, HelpersCopyFlipAndDecode) {
    auto rt = RenderTexture::Create(3, 2, 16);
    for (int i = 0; i < 6; ++i) rt->colorBuffer()[i] = PackColor32(Color32(uint8_t(i), 0, 0, 255));
    auto copy = CopyToTexture2D(rt);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format(), TextureFormat::ARGB32);
    EXPECT_EQ(copy->width(), 3);
    // Pixel (2, 1) is index 1 * 3 + 2 = 5, hence red 5 after the leading alpha byte.
    EXPECT_EQ(Bytes(*copy, 2, 1), (std::vector<uint8_t>{255, 5, 0, 0}));  // a r g b
    EXPECT_EQ(UnpackColor32(copy->texels()[5]).r, 5) << "applied";

    auto h = FlipHorizontal(copy);
    auto v = FlipVertical(copy);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Flipping a row of 3 sends column x to 2 - x, and flipping 2 rows sends y to 1 - y.
            EXPECT_EQ(h->GetPixel32(x, y), copy->GetPixel32(2 - x, y));
            EXPECT_EQ(v->GetPixel32(x, y), copy->GetPixel32(x, 1 - y));
        }
    }
    EXPECT_EQ(h->format(), TextureFormat::ARGB32);
    EXPECT_EQ(FlipHorizontal(nullptr), nullptr);

    auto decoded = DecodeTexture(copy->EncodeToPNG());
    ASSERT_TRUE(decoded);
    // Compared as colours rather than bytes, so the two textures need not share a format.
    EXPECT_EQ(decoded->GetPixels32(), copy->GetPixels32());
    EXPECT_EQ(DecodeTexture(std::vector<uint8_t>{1, 2, 3}), nullptr);
    EXPECT_TRUE(LogsContaining("Could not decode the picture") > 0);

    // The copy is 6 × 4, twice the 3 × 2 source along each side, and its corner pixel must keep
    // the source's colour.
    auto half = ScaledCopy(decoded, 6, 4);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 6);
    EXPECT_EQ(half->GetPixel32(0, 0), decoded->GetPixel32(0, 0));
    EXPECT_EQ(ScaledCopy(decoded, 0, 4), nullptr);

    // A released target has no pixels to copy, and the helper must answer with null.
    rt->Release();
    EXPECT_EQ(CopyToTexture2D(rt), nullptr);
}

TEST_F(TextureTest, SpritesCheckTheirRectangle) {
    auto tex = Texture2D::Create(64, 32);
    auto sprite = Sprite::Create(tex, Rect(16, 0, 32, 16), Vector2(0, 0));
    ASSERT_TRUE(sprite);
    // The rectangle divided by the texture size: 16 / 64 = 0.25, 32 / 64 = 0.5 and 16 / 32 = 0.5.
    EXPECT_EQ(sprite->uvRect(), Rect(0.25f, 0, 0.5f, 0.5f));
    EXPECT_EQ(sprite->pivot(), Vector2(0, 0));
    // The right edge would be 40 + 32 = 72, beyond the texture's 64 columns.
    EXPECT_EQ(Sprite::Create(tex, Rect(40, 0, 32, 16)), nullptr);
    EXPECT_EQ(Sprite::Create(nullptr, Rect(0, 0, 1, 1)), nullptr);
}

}  // namespace
}  // namespace engine::render_test
