#include <gtest/gtest.h>

#include "BookPlan.h"
#include "CutBook.h"

namespace {

WideText Sentences(int count)
{
    WideText text;
    for (int i = 0; i < count; ++i) text += u"Ab. ";
    return text;
}

// Two chapters, each cut in two at fragment size kShortSectionUnits.
BookRecord TwoChapterBook(const WideText& album)
{
    BookRecord book;
    book.key = 7;
    book.title = u"Tale";
    book.album = album;
    const WideText first = u"Chapter 1\n\n" + Sentences(150) + u"\n\n";
    book.text = first + u"Chapter 2\n\n" + Sentences(150);
    book.chapters = {{0, u"Chapter 1", 1}, {static_cast<uint32_t>(first.size()), u"Chapter 2", 1}};
    return book;
}

} // namespace

// What a book becomes: its spoken pieces and their stamps, its chapter marks as the settings cut
// it, the album its files carry and where they land.
TEST(BookPlan, ComposesTheBookAsTheSettingsMakeIt)
{
    const struct {
        bool byChapters;
        WideText album;
        OutputFormat format;
        WideText shelved;   ///< the joined file's album
        const char* final; ///< where the book is to be found
    } cases[] = {
        {true, u"", OutputFormat::M4b, u"Tale", "/out/Tale_7.m4b"},
        {false, u"Saga", OutputFormat::Fragments, u"Saga", "/out/Tale_7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.final);
        ConversionSettings settings;
        settings.outputFolder = "/out";
        settings.fragmentSize = kShortSectionUnits;
        settings.chapters = c.byChapters;
        settings.output = c.format;
        settings.bookHeader = u"Welcome to %booktitle%. ";
        const std::vector<PreprocessorRule> rules;
        const BookRecord book = TwoChapterBook(c.album);
        const BookPlan plan = Plan(settings, book, VoiceDescriptor{u"TEST", u"A"}, rules);

        ASSERT_GE(plan.spoken.size(), 2u);
        EXPECT_EQ(plan.spoken[0].rfind(u"Welcome to Tale. Chapter 1", 0), 0u);
        ASSERT_EQ(plan.fingerprints.size(), plan.spoken.size());
        for (size_t i = 0; i < plan.spoken.size(); ++i) EXPECT_EQ(plan.fingerprints[i], TextHash(plan.spoken[i]));

        EXPECT_EQ(plan.byChapters, c.byChapters);
        std::vector<WideText> marks;
        for (const JoinChapter& mark : plan.chapters) marks.push_back(mark.title);
        if (c.byChapters) {
            EXPECT_EQ(marks, (std::vector<WideText>{u"Chapter 1", u"Chapter 2"}));
        } else {
            ASSERT_EQ(marks.size(), plan.spoken.size());
            EXPECT_EQ(marks[0], u"Tale (1/" + ToWide(static_cast<uint32_t>(marks.size())) + u")");
        }

        EXPECT_EQ(plan.tags.album, c.album) << "the book keeps its own album";
        EXPECT_EQ(plan.joinedTags.album, c.shelved);
        EXPECT_EQ(plan.output.FinalPath(), std::filesystem::path(c.final));
    }
}

// The files name who reads: the book's own narrator where it names one, else the voice by the
// names its listeners know; the book's language as a track's three letters.
TEST(BookPlan, NarratorAndLanguageOfTheFiles)
{
    const struct {
        WideText ownNarrator;
        VoiceDescriptor voice;
        WideText narrator;
    } cases[] = {
        {u"", {u"SAPI5", u"English (America)"}, u"espeak-ng: English (America)"},
        {u"", {u"SAPI4", u"slt"}, u"Flite: slt"},
        {u"", {u"TONE", u"A"}, u"TONE: A"},
        {u"Anna Reader", {u"SAPI5", u"English (America)"}, u"Anna Reader"},
        {u"", {}, u""},
    };
    for (const auto& c : cases) {
        BookRecord book = TwoChapterBook(u"");
        book.narrator = c.ownNarrator;
        book.language = "en-US";
        ConversionSettings settings;
        settings.fragmentSize = kShortSectionUnits;
        const std::vector<PreprocessorRule> rules;
        const BookPlan plan = Plan(settings, book, c.voice, rules);
        EXPECT_EQ(plan.tags.narrator, c.narrator) << ToUtf8(c.voice.voiceName);
        EXPECT_EQ(plan.joinedTags.narrator, c.narrator) << ToUtf8(c.voice.voiceName);
        EXPECT_EQ(plan.joinedTags.language, "eng");
    }
}
