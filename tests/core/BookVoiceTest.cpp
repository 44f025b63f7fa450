/*
 * Checks how a book's voice is chosen from a list of installed voices, each listed with the
 * language tags it answers to and a priority number for each. AutomaticVoice takes the book's
 * language, the batch's voice and that list. The cases expect it to keep the batch voice whenever
 * that voice, or nobody, speaks the language. Otherwise it should prefer the exact region, then
 * the bare language, the batch voice's engine first. BookVoice puts a book's own listed voice
 * first, then the language setting, then the batch voice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BookVoice.h"

namespace {

const VoiceDescriptor kEnglishUs{u"SAPI5", u"English (America)"};
const VoiceDescriptor kEnglishGb{u"SAPI5", u"English (Great Britain)"};
const VoiceDescriptor kRussianLv{u"SAPI5", u"Russian (Latvia)"};
const VoiceDescriptor kRussian{u"SAPI5", u"Russian"};
const VoiceDescriptor kPortuguese{u"SAPI5", u"Portuguese (Portugal)"};
const VoiceDescriptor kBrazilian{u"SAPI5", u"Portuguese (Brazil)"};
// Belongs to another engine and answers only to "en", so it is the Flite batch voice in the cases
// below.
const VoiceDescriptor kKal{u"SAPI4", u"kal"};
const VoiceDescriptor kWelsh{u"OTHER", u"Welsh"};
// Lists no language at all, so nothing can be matched against it.
const VoiceDescriptor kPlugin{u"PLUG", u"Mystery"};

// Shaped as espeak-ng lists them: a voice's own tag and the wider ones it also answers to.
const std::vector<ListedVoice> kVoices = {
    {kEnglishUs, {{2, "en-us"}, {3, "en"}}},
    {kEnglishGb, {{2, "en-gb"}, {2, "en"}}},
    {kRussianLv, {{2, "ru-lv"}}},
    {kRussian, {{5, "ru"}}},
    {kPortuguese, {{5, "pt"}}},
    {kBrazilian, {{5, "pt-br"}, {6, "pt"}}},
    {kKal, {{5, "en"}}},
    {kWelsh, {{5, "cy"}}},
    {kPlugin, {}},
};

TEST(AutomaticVoice, TheBatchVoiceUnlessAnotherSpeaksTheBooksLanguage)
{
    // For "en" with batch voice kRussian, kEnglishGb (priority 2) is expected over kEnglishUs (3),
    // so the lower number wins.
    const struct {
        const char* name;
        std::string language;
        VoiceDescriptor batch;
        VoiceDescriptor expected;
    } cases[] = {
        {"the batch voice speaks it", "en", kEnglishUs, kEnglishUs},
        {"another variant of the batch voice's language", "en-GB", kEnglishUs, kEnglishUs},
        {"unknown language", "unknown", kEnglishUs, kEnglishUs},
        {"no language at all", "", kEnglishUs, kEnglishUs},
        {"the language itself before a variant", "ru", kEnglishUs, kRussian},
        {"a region in any case finds its variant", "PT-br", kRussian, kBrazilian},
        {"a region no voice has: the language itself", "pt-AO", kRussian, kPortuguese},
        {"the same engine first, Flite's voices being English", "ru", kKal, kRussian},
        {"an English book for a Flite batch voice stays", "en-US", kKal, kKal},
        {"another engine when the batch's has none", "cy", kEnglishUs, kWelsh},
        {"the best fit by the engine's priority", "en", kRussian, kEnglishGb},
        {"nobody speaks it", "ja", kEnglishUs, kEnglishUs},
        {"a voice of languages nobody told keeps the book", "ru", kPlugin, kPlugin},
        {"a batch voice not listed keeps the book", "ru", VoiceDescriptor{}, VoiceDescriptor{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutomaticVoice(c.language, c.batch, kVoices), c.expected) << c.name;
    }
}

TEST(BookVoice, ChosenVoiceWinsThenTheSettingDecides)
{
    BookRecord book;
    book.language = "ru";
    // The flag is matchLanguage: on, the Russian book finds kRussian.
    EXPECT_EQ(BookVoice(book, kEnglishUs, true, kVoices), kRussian);
    EXPECT_EQ(BookVoice(book, kEnglishUs, false, kVoices), kEnglishUs) << "off: one voice for the batch";

    // A voice set on the book and present in kVoices wins whether the flag is on or off.
    book.voice = kRussianLv;
    EXPECT_EQ(BookVoice(book, kEnglishUs, true, kVoices), kRussianLv);
    EXPECT_EQ(BookVoice(book, kEnglishUs, false, kVoices), kRussianLv) << "a chosen voice needs no setting";

    // This voice is not in kVoices, so the book is treated as having no chosen voice.
    book.voice = {u"GONE", u"Removed plug-in"};
    EXPECT_EQ(BookVoice(book, kEnglishUs, true, kVoices), kRussian) << "a voice no longer listed is passed over";
    EXPECT_EQ(BookVoice(book, kEnglishUs, false, kVoices), kEnglishUs);
}

} // namespace
