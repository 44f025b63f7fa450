// The description of the settings: every setting has one row that the front ends can use, and the
// command line's values reach the converter as the settings page hands them over.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CompletionSink.h"
#include "Converter.h"
#include "PluginRegistry.h"
#include "SettingRows.h"
#include "TestFolder.h"

TEST(SettingRows, EverySettingHasOneUsableRow)
{
    std::set<Setting> ids;
    std::set<std::string> keys;
    std::set<std::string> options;
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.key ? row.key : "(no key)");
        EXPECT_TRUE(ids.insert(row.id).second) << "one row per setting";
        ASSERT_NE(row.key, nullptr);
        EXPECT_TRUE(keys.insert(row.key).second) << "keys are unique";
        EXPECT_NE(row.caption, nullptr);
        if (row.option) {
            EXPECT_TRUE(options.insert(row.option).second) << "options are unique";
            EXPECT_NE(row.group, OptionGroup::None);
        }
        const bool numbered = row.kind == SettingKind::Slider || row.kind == SettingKind::CheckBox ||
                              row.kind == SettingKind::Choice;
        if (numbered) {
            for (int number : {row.defaults.whenKeyAbsent, row.defaults.forNewUser, row.defaults.onCommandLine}) {
                EXPECT_GE(number, row.min);
                EXPECT_LE(number, row.max);
            }
            EXPECT_NE(row.apply, nullptr);
        }
        EXPECT_EQ(row.kind == SettingKind::Text, row.text != nullptr) << "a text has a default, nothing else";
        EXPECT_EQ(row.kind == SettingKind::Slider, row.label != nullptr) << "a slider has a value label";
        if (row.kind == SettingKind::Choice) {
            EXPECT_EQ(row.max + 1, static_cast<int>(row.choices.size()));
        }
        if (row.coupling != Coupling::None) {
            EXPECT_EQ(RowOf(row.coupled).coupled, row.id) << "coupled both ways";
        }
    }
    EXPECT_EQ(ids.size(), kSettingCount);
}

// What a new user of the window starts with is what the command line does without options: the
// rows give both, and where a row's defaults differ it says why in its comment (none does).
TEST(SettingRows, ANewUserGetsTheSameSettingsInTheWindowAndOnTheCommandLine)
{
    const SettingValues window = NewUserValues();
    const SettingValues commandLine = CommandLineValues();
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(window[row.id].number, commandLine[row.id].number);
        EXPECT_EQ(window[row.id].text, commandLine[row.id].text);
    }
    for (const SettingValues* values : {&window, &commandLine}) {
        const ConversionSettings s = SettingsFrom(*values);
        EXPECT_EQ(s.output, OutputFormat::M4b) << "one audiobook per book";
        EXPECT_TRUE(s.chapters);
        EXPECT_TRUE(s.matchLanguage);
        EXPECT_TRUE(s.reading.skipFrontMatter);
        EXPECT_EQ(s.reading.notes, NotesPlacement::AfterChapter);
    }
}

// A settings file from before a setting that changes what is read reads books as then, so that a
// book added again is the same book under the same key.
TEST(SettingRows, AnOldSettingsFileReadsBooksAsBefore)
{
    SettingValues values;
    for (const SettingRow& row : SettingRows()) values[row.id].number = DefaultNumber(row, true);
    const ReadOptions reading = SettingsFrom(values).reading;
    EXPECT_FALSE(reading.skipFrontMatter);
    EXPECT_EQ(reading.notes, NotesPlacement::WhereBookPuts);
}

TEST(SettingRows, CommandLineDefaultsReachTheConverterAsTheSettingsPageHandsThemOver)
{
    TestFolder folder;
    PluginRegistry registry;
    CompletionQueue sink;
    Converter converter(folder / "store", folder / "preprocessor", folder / "program", folder / "plugins", sink,
                        registry);
    SettingValues values = CommandLineValues();
    values[Setting::ThreadCount].number = 0; // raised to 1, as the thread count slider's handler does
    ConversionSettings settings = SettingsFrom(values);
    settings.outputFolder = folder / "out";
    converter.SetSettings(settings);
    const ConversionSettings& s = converter.Settings();
    EXPECT_EQ(s.threadCount, 1);
    EXPECT_EQ(s.rate, RowOf(Setting::Rate).defaults.onCommandLine);
    EXPECT_EQ(s.pitch, -5);
    EXPECT_EQ(s.fragmentSize, 10240u);
    EXPECT_FLOAT_EQ(s.volumeScale, static_cast<float>(4.0 / 59 * 15));
    EXPECT_EQ(s.loudnessTarget, -18);
    EXPECT_EQ(s.minBitrate, 48);
    EXPECT_EQ(s.maxBitrate, 64);
    EXPECT_EQ(s.quality, 9);
    EXPECT_EQ(s.outputFolder, folder / "out");
    // The new defaults are keys each book speaks in its own language.
    EXPECT_EQ(s.bookHeader, u"%booktitle%, %bookauthor%.");
    EXPECT_EQ(s.fragmentHeader, u"Fragment %fragid%.");
    EXPECT_EQ(s.fragmentFooter, u"End of fragment %fragid%.");
    EXPECT_EQ(s.bookFooter, u"The end.");
    EXPECT_EQ(s.chapterPauseMs, 1500u);
    EXPECT_EQ(s.headingPauseMs, 800u);
    EXPECT_EQ(s.paragraphPauseMs, 400u);
}
