/*
 * Checks which byte strings count as cover pictures, and how a plain-text book picks one up. Small
 * helpers build PNG and JPEG files whose declared size is set by argument, so the byte and pixel
 * bounds can be tested without real images. The fixture-based tests then place such files beside a
 * text book. They follow the chosen cover through the store, a restart and the removal of the
 * book.
 */
#include "CoverImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "BookList.h"
#include "BookListFixture.h"

namespace {

// Writes the low `bytes` bytes of value, most significant first. BigEndian(4097, 2) gives 0x10
// then 0x01, and bits above `bytes` are dropped. The test i-- > 0 counts bytes-1 down to 0 without
// wrapping the unsigned index.
std::string BigEndian(uint32_t value, size_t bytes)
{
    std::string out;
    for (size_t i = bytes; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

/// A whole PNG that declares this size (its pixels are never looked at).
std::string Png(uint32_t width = 1, uint32_t height = 1)
{
    // Width and height follow the "IHDR" tag as 4-byte big-endian values. The chunk totals 8 + 4 +
    // 4 + 9 = 25 bytes, so with the 8-byte signature the first chunk ends at offset 33.
    const std::string chunk13 = std::string("\x00\x00\x00\x0dIHDR", 8) + BigEndian(width, 4) + BigEndian(height, 4) +
                                std::string("\x08\x02\x00\x00\x00\x90\x77\x53\xde", 9);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk13 + std::string("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
}

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "data" + "\xFF\xD9";

/// A whole JPEG whose frame header (marker 0xFF, sof) declares this size, after an application
/// segment and a table that holds large numbers of its own.
std::string Jpeg(uint32_t width, uint32_t height, char sof = '\xC0')
{
    const std::string app = std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // The table comes before the frame, so a reader looking for the size must step over whole
    // segments rather than take the first large values it meets.
    const std::string table = std::string("\xFF\xC4\x00\x06\xFF\xFF\xFF\xFF", 8);
    // Height precedes width, each in 2 bytes, so Jpeg(2000, 4097) declares a height of 4097.
    // Values up to 65535 fit, so 50000 is written unchanged.
    const std::string frame = std::string("\xFF", 1) + sof + std::string("\x00\x0B\x08", 3) + BigEndian(height, 2) +
                              BigEndian(width, 2) + std::string("\x01\x01\x11\x00", 4);
    return std::string("\xFF\xD8", 2) + app + table + frame + std::string("\xFF\xDA\x00\x02scan\xFF\xD9", 10);
}

TEST(CoverImage, OnlyWholePicturesWithinTheBoundAreKept)
{
    // Png().substr(33) keeps only the end chunk, so a fresh signature plus that chunk has no
    // header chunk. "too large" is kMaxCoverBytes plus 13 bytes of real start and end markers, so
    // it passes the bound while still looking whole. The size cases expect 4096 on a side to pass
    // and 4097 or 50000 on either side to fail.
    const struct {
        const char* name;
        std::string bytes;
        const char* extension;
    } cases[] = {
        {"JPEG", kJpeg, ".jpg"},
        {"JPEG with padding after its end", kJpeg + std::string(4, '\0'), ".jpg"},
        {"JPEG cut short", kJpeg.substr(0, kJpeg.size() - 2), ""},
        {"PNG", Png(), ".png"},
        {"PNG cut short", Png().substr(0, Png().size() - 5), ""},
        {"PNG whose first chunk is not its header", std::string("\x89PNG\r\n\x1a\n", 8) + Png().substr(33), ""},
        {"GIF", "GIF89a....", ""},
        {"too large", kJpeg.substr(0, 11) + std::string(kMaxCoverBytes, 'x') + "\xFF\xD9", ""},
        {"nothing", "", ""},
        // The size a picture declares, whatever few bytes it comes in.
        {"PNG of 4096 x 4096", Png(4096, 4096), ".png"},
        {"PNG of 4097 x 1", Png(4097, 1), ""},
        {"PNG of 1 x 50000", Png(1, 50000), ""},
        {"JPEG of 4096 x 4096", Jpeg(4096, 4096), ".jpg"},
        {"JPEG of 50000 x 50000", Jpeg(50000, 50000), ""},
        {"JPEG of 2000 x 4097", Jpeg(2000, 4097), ""},
        {"progressive JPEG of 4097 x 10", Jpeg(4097, 10, '\xC2'), ""},
    };
    // An empty extension is the expected answer for every rejected input.
    for (const auto& c : cases) EXPECT_EQ(CoverExtension(c.bytes), c.extension) << c.name;
}

TEST(CoverImage, DecodesBase64)
{
    // Line breaks and surrounding spaces are skipped. Padding followed by more data, or a
    // character outside the alphabet, makes the whole result empty.
    EXPECT_EQ(DecodeBase64(u"SGVs\nbG8h"), "Hello!");
    EXPECT_EQ(DecodeBase64(u" SGk= "), "Hi");
    EXPECT_EQ(DecodeBase64(u"SGk=SGk="), "");
    EXPECT_EQ(DecodeBase64(u"S*Gk"), "");
    // The size is told without decoding, white space and padding passed over.
    for (const std::u16string text : {u"SGVs\nbG8h", u" SGk= ", u"SGVsbA==", u"SGVsbG8", u""})
        EXPECT_EQ(Base64DecodedSize(text), DecodeBase64(text).size()) << ToUtf8(text);
}

class TextCover : public BookListFixture {
};

TEST_F(TextCover, AWholePictureBesideAPlainTextBookIsItsCoverKeptBesideTheStoreFile)
{
    // The broken JPEG sits beside a good PNG. The book must still get the PNG, so a bad candidate
    // does not stop the search.
    Write("cover.jpg", kJpeg.substr(0, 8)); // cut short: passed over
    Write("cover.png", Png());
    m_list->AddRead(ReadTextFile(Write("book.txt", "Some text.")));
    ASSERT_EQ(m_list->Count(), 1u);
    const BookRecord book = m_list->Books().front();
    // The cover is copied into the store folder under the book's key with the picture's own
    // extension. The UTF-16LE store file carries a "Cover:" line naming that copy.
    EXPECT_EQ(book.coverPath, m_root / "store" / (std::to_string(book.key) + ".png"));
    EXPECT_EQ(ReadBytes(book.coverPath), Png());
    EXPECT_NE(ReadBytes(book.storePath).find(Utf16LeBytes(u"\nCover:" + ToWide(book.key) + u".png\n")),
              std::string::npos);

    // After a restart the store file names it again; a finished book takes it along.
    m_list = std::make_unique<BookList>(m_root / "store", m_root / "tools");
    // A fresh BookList over the same folders reads the cover path back from the store file.
    // Removing the book must then delete the copied picture.
    ASSERT_EQ(m_list->Count(), 1u);
    EXPECT_EQ(m_list->Books().front().coverPath, book.coverPath);
    m_list->RemoveBook(book.key);
    EXPECT_FALSE(std::filesystem::exists(book.coverPath));
}

TEST_F(TextCover, ADamagedPictureOrOneThatClaimsTooManyPixelsIsNoCover)
{
    // Each round removes the book so Count is 1 again. Both a truncated file and one declaring
    // 50000 x 50000 leave the cover path and image empty.
    for (const std::string& picture : {kJpeg.substr(0, 8), Jpeg(50000, 50000)}) {
        Write("cover.jpg", picture);
        m_list->AddRead(ReadTextFile(Write("book.txt", "Some text.")));
        ASSERT_EQ(m_list->Count(), 1u);
        EXPECT_TRUE(m_list->Books().front().coverPath.empty());
        EXPECT_TRUE(m_list->Books().front().coverImage.empty());
        m_list->RemoveBook(m_list->Books().front().key);
    }
}

} // namespace
