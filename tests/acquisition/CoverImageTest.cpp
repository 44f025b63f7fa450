#include "CoverImage.h"

#include <gtest/gtest.h>

#include <string>

#include "BookList.h"
#include "BookListFixture.h"

namespace {

std::string Png()
{
    const std::string chunk13("\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde", 25);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk13 + std::string("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
}

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "data" + "\xFF\xD9";

TEST(CoverImage, OnlyWholePicturesWithinTheBoundAreKept)
{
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
    };
    for (const auto& c : cases) EXPECT_EQ(CoverExtension(c.bytes), c.extension) << c.name;
}

TEST(CoverImage, DecodesBase64)
{
    EXPECT_EQ(DecodeBase64(u"SGVs\nbG8h"), "Hello!");
    EXPECT_EQ(DecodeBase64(u" SGk= "), "Hi");
    EXPECT_EQ(DecodeBase64(u"SGk=SGk="), "");
    EXPECT_EQ(DecodeBase64(u"S*Gk"), "");
}

class TextCover : public BookListFixture {
};

TEST_F(TextCover, AWholePictureBesideAPlainTextBookIsItsCoverKeptBesideTheStoreFile)
{
    Write("cover.jpg", kJpeg.substr(0, 8)); // cut short: passed over
    Write("cover.png", Png());
    m_list->ReadTextFile(Write("book.txt", "Some text."));
    ASSERT_EQ(m_list->Count(), 1u);
    const BookRecord book = m_list->Books().front();
    EXPECT_EQ(book.coverPath, m_root / "store" / (std::to_string(book.key) + ".png"));
    EXPECT_EQ(ReadBytes(book.coverPath), Png());
    EXPECT_NE(ReadBytes(book.storePath).find(Utf16LeBytes(u"\nCover:" + ToWide(book.key) + u".png\n")),
              std::string::npos);

    // After a restart the store file names it again; a finished book takes it along.
    m_list = std::make_unique<BookList>(m_root / "store", m_root / "tools");
    ASSERT_EQ(m_list->Count(), 1u);
    EXPECT_EQ(m_list->Books().front().coverPath, book.coverPath);
    m_list->RemoveBook(book.key);
    EXPECT_FALSE(std::filesystem::exists(book.coverPath));
}

TEST_F(TextCover, ADamagedPictureIsNoCover)
{
    Write("cover.jpg", kJpeg.substr(0, 8));
    m_list->ReadTextFile(Write("book.txt", "Some text."));
    ASSERT_EQ(m_list->Count(), 1u);
    EXPECT_TRUE(m_list->Books().front().coverPath.empty());
    EXPECT_TRUE(m_list->Books().front().coverImage.empty());
}

} // namespace
