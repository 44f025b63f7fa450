/*
 * Defines one table of every conversion setting. Each row gives its key, control kind, range,
 * three defaults, page section, labels, command-line option and the function that puts its value
 * into ConversionSettings. BuildRows assembles the rows with the Row builder, and SettingRows
 * keeps them in one static vector, giving each row without a section the section of the row above.
 * PageOrder, RowOf, the default helpers, Drags and SettingsFrom all read that one table, so a row
 * added in BuildRows is seen by each of them.
 */
#include "SettingRows.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "Records.h"

namespace {

/// Marks a text the settings page translates: the catalog tools find the keys by this name.
constexpr const char* TranslationKey(const char* key)
{
    // Returns its argument unchanged, so wrapping a text alters no value; being constexpr, it can
    // appear in constant initializers.
    return key;
}

// The volume slider runs from position 1 to 60; VolumeScale divides kLoudestVolume by the 59 steps
// between these ends.
constexpr int kVolumeLow = 1;
constexpr int kVolumeHigh = 60;
constexpr double kLoudestVolume = 4.0;

// Writes one value through a printf format into a 32-byte buffer; snprintf truncates a longer
// result instead of overrunning.
std::string Format(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Plain(int number)
{
    // Label for counts and kilobytes: the number as plain decimal.
    return std::to_string(number);
}

std::string Signed(int number)
{
    // Zero gets a plus sign too: 0 reads "+0", 5 reads "+5", -3 reads "-3".
    return (number >= 0 ? "+" : "") + std::to_string(number);
}

uint32_t PauseMs(int tenths)
{
    // Negative tenths clamp to 0, and each tenth is 100 ms, so 15 tenths become 1500 ms.
    return static_cast<uint32_t>(std::max(0, tenths)) * 100u;
}

std::string Tenths(int tenths)
{
    // Seconds with one decimal: 15 tenths read "1.5", 0 reads "0.0".
    return Format("%.01f", tenths / 10.0);
}

std::string Scale(int position)
{
    // Shows the scale a position applies, to one decimal: position 15 reads "1.0", since 4.0 / 59
    // × 15 ≈ 1.017.
    return Format("%.01f", VolumeScale(position));
}

/// Builds a row step by step, so that each reads as what it sets.
class Row {
public:
    // Fields not set here keep SettingRow's own defaults; a check box gets max 1, the largest
    // value it can hold.
    Row(Setting id, const char* key, SettingKind kind, SettingDefaults defaults)
    {
        m_row.id = id;
        m_row.key = key;
        m_row.kind = kind;
        m_row.defaults = defaults;
        if (kind == SettingKind::CheckBox) m_row.max = 1;
    }
    Row& Range(int min, int max)
    {
        m_row.min = min;
        m_row.max = max;
        return *this;
    }
    Row& DefaultText(const char* text, const char* newText = nullptr)
    {
        // text serves every default number except 1, and newText serves 1 when it is not null (see
        // DefaultText).
        m_row.text = text;
        m_row.newText = newText;
        return *this;
    }
    Row& ZeroIsOff()
    {
        // Marks 0 as the off value; the loudness row, ranging from -30 to 0, uses it.
        m_row.zeroIsOff = true;
        return *this;
    }
    Row& PerUnit(int perUnit)
    {
        // Stored steps per shown unit: the pause rows store tenths, so 10 steps make one second.
        m_row.perUnit = perUnit;
        return *this;
    }
    Row& Choices(std::vector<const char*> choices)
    {
        m_row.choices = std::move(choices);
        // The range follows the choice count, so three choices allow 0 to 2 and the value is the
        // choice's index. A Range call after Choices would override this maximum.
        m_row.max = static_cast<int>(m_row.choices.size()) - 1;
        return *this;
    }
    Row& Shown(const char* caption, const char* tooltip, int windowId = 0, int labelWindowId = 0)
    {
        m_row.caption = caption;
        m_row.tooltip = tooltip;
        // A window id of 0 means the row names no window.
        m_row.windowId = windowId;
        m_row.labelWindowId = labelWindowId;
        return *this;
    }
    Row& Label(std::string (*label)(int), const char* unit = nullptr)
    {
        // label turns the stored number into the shown text; unit may stay null.
        m_row.label = label;
        m_row.unit = unit;
        return *this;
    }
    /// No spacer between this row and the one above.
    Row& SameGroup()
    {
        m_row.spaceAbove = false;
        return *this;
    }
    Row& Previews()
    {
        m_row.previews = true;
        return *this;
    }
    /// This row and the rows below it, until one starts another, are the page's section.
    Row& In(SettingSection section)
    {
        // Only rows that call In set a section; SettingRows fills in the others from the row
        // above.
        m_row.section = section;
        return *this;
    }
    /// A count, set with a spin button rather than a slider.
    Row& Counts()
    {
        m_row.counts = true;
        return *this;
    }
    Row& Option(const char* option, const char* valueName, const char* help, OptionGroup group)
    {
        // The option's name, the name of its value (empty for a switch), its help text and the
        // group it is listed under.
        m_row.option = option;
        m_row.valueName = valueName;
        m_row.help = help;
        m_row.group = group;
        return *this;
    }
    /// A check box the command line only turns off, with an option that says what is kept.
    Row& OptionTurnsOff()
    {
        // Used by SkipFrontMatter, whose option --keep-front-matter clears the check box.
        m_row.optionTurnsOff = true;
        return *this;
    }
    Row& Coupled(Setting other, Coupling coupling)
    {
        // Drags reads coupling to tell whether moving this row pushes the other.
        m_row.coupled = other;
        m_row.coupling = coupling;
        return *this;
    }
    Row& Applies(void (*apply)(ConversionSettings&, const SettingValue&))
    {
        // SettingsFrom skips rows without apply.
        m_row.apply = apply;
        return *this;
    }
    // Converting copies the finished row out of the builder.
    operator SettingRow() const { return m_row; }

private:
    // The row being built; each builder call writes into it and returns the builder.
    SettingRow m_row;
};

constexpr SettingDefaults Always(int number)
{
    // The same number in all three places, so the command line, a new user and a file lacking the
    // key all get one value.
    return {number, number, number};
}

std::vector<SettingRow> BuildRows()
{
    // One help text lists the placeholders and serves as the tooltip of all four announcement
    // rows.
    const char* const templateHelp = TranslationKey(
        "%fragid% - fragment index;\n%numfrags% - total number of fragments;\n%booktitle% - book title;\n"
        "%bookauthor% - author of the book;\n%bookgenre% - genre;\n%bookalbum% - album;\n%bookyear% - year;\n"
        "%chaptertitle% - chapter title.");
    // Rows are listed in page order within each section. A row without In takes the section of the
    // row above: ThreadCount opens Output, so FragmentSize, Chapters, SkipFrontMatter and Notes
    // join it, and Voice opens Speech. Voice and OutputFolder have no Applies, so SettingsFrom
    // leaves their fields alone. ThreadCount's apply raises any value below 1 to 1.
    return {
        Row(Setting::ThreadCount, "ThreadCount", SettingKind::Slider, Always(2))
            .Range(1, 20)
            .Shown(TranslationKey("ThreadCount"), TranslationKey("Maximum number of work threads"), 6014, 6015)
            .In(SettingSection::Output)
            .Counts()
            .Label(Plain)
            .Option("--threads", "N", "fragments spoken at the same time", OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.threadCount = std::max(1, v.number); }),
        Row(Setting::FragmentSize, "FragmentSize", SettingKind::Slider, Always(10))
            .Range(0, 20)
            .Shown(TranslationKey("FragmentSize"), TranslationKey("Maximum text fragment size (0 - no fragmentation)"),
                   6024, 6025)
            .Counts()
            .Label(Plain, TranslationKey("KB"))
            .Option("--fragment-size", "KB",
                    "cut books into fragments of about KB x 1024 characters, after a full stop; 0: do not cut",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.fragmentSize = FragmentUnits(v.number); }),
        // Off where a config.cfg predates it, so that the output it made still resumes.
        Row(Setting::Chapters, "Chapters", SettingKind::CheckBox, {0, 1, 1})
            .Shown(TranslationKey("Chapters"),
                   TranslationKey("Every chapter starts a new MP3 file, titled after the chapter"))
            .SameGroup()
            .Option("--chapters", "",
                    "every chapter starts a new fragment, its MP3 titled after the chapter (--no-chapters: cut "
                    "by size alone)",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.chapters = v.number != 0; }),
        // Both decide how a book is read when it is added. Off (where the book puts its notes) for
        // a settings file from before them, so that a book added again is the same book, under
        // the same key, as before.
        Row(Setting::SkipFrontMatter, "SkipFrontMatter", SettingKind::CheckBox, {0, 1, 1})
            .Shown(TranslationKey("SkipFrontMatter"),
                   TranslationKey("Where a text marks where its book starts and ends, read only the book: no "
                                  "distributor's header or licence"))
            .Option("--keep-front-matter", "",
                    "read a text's header and licence too, where it marks where its book starts and ends",
                    OptionGroup::TextAndConvert)
            .OptionTurnsOff()
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.reading.skipFrontMatter = v.number != 0; }),
        Row(Setting::Notes, "Notes", SettingKind::Choice, {1, 0, 0})
            .Choices({TranslationKey("after-chapter"), TranslationKey("in-place"), TranslationKey("none")})
            .Shown(TranslationKey("Notes"),
                   TranslationKey("Where a book's notes are read: after the chapter that refers to them, where the "
                                  "book puts them, or not at all. The note marks in the text are never read"))
            .SameGroup()
            .Option("--notes", "WHERE",
                    "where a book's notes are read: after the chapter that refers to them (after-chapter), where "
                    "the book puts them (in-place) or not at all (none)",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) {
                // The choice index is cast straight to NotesPlacement, so the Choices order must
                // match that enum's values; OutputFormat below relies on the same rule.
                s.reading.notes = static_cast<NotesPlacement>(v.number);
            }),
        Row(Setting::Voice, "Voice", SettingKind::Voice, Always(0))
            .Shown(TranslationKey("Voice"), TranslationKey("Current voice"), 6009)
            .In(SettingSection::Speech)
            .Previews()
            .Option("--voice", "ENGINE\\NAME", "the voice (default: the first voice of 'parlavox-cli voices')",
                    OptionGroup::TextAndConvert),
        // Off for a settings file from before it: one voice for the whole batch, as then.
        Row(Setting::MatchLanguage, "MatchLanguage", SettingKind::CheckBox, {0, 1, 1})
            .Shown(TranslationKey("MatchLanguage"), TranslationKey("Speak each book with a voice of its language"))
            .Option("--match-language", "",
                    "speak a book in another language than the voice's with a voice of its own language",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.matchLanguage = v.number != 0; }),
        // A new user's rate speaks 160 to 180 words a minute with each engine's default voice; a
        // file from before keeps the rate it was made with.
        Row(Setting::Rate, "Rate", SettingKind::Slider, {5, -1, -1})
            .Range(-10, 10)
            .Shown(TranslationKey("Rate"), TranslationKey("Voice rate, temp of speech"), 6010, 6012)
            .Label(Signed)
            .Previews()
            .Option("--rate", "N", "speech rate", OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.rate = v.number; }),
        Row(Setting::Pitch, "Pitch", SettingKind::Slider, Always(-5))
            .Range(-10, 10)
            .Shown(TranslationKey("Pitch"), TranslationKey("Voice pitch, timbre of speech"), 6011, 6013)
            .Label(Signed)
            .Previews()
            .Option("--pitch", "N", "speech pitch", OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.pitch = v.number; }),
        Row(Setting::Volume, "Mp3Vol", SettingKind::Slider, Always(15))
            .Range(kVolumeLow, kVolumeHigh)
            .Shown(TranslationKey("Mp3Volume"), TranslationKey("Sound volume"), 6016, 6017)
            .In(SettingSection::Sound)
            .Label(Scale)
            .Option("--volume", "POS", "volume; the samples are scaled by 4.0/59 x POS", OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.volumeScale = VolumeScale(v.number); }),
        // Off where a config.cfg predates it: its fragments keep the volume slider's sound, so a
        // book half made with it sounds the same when it resumes.
        Row(Setting::Loudness, "EvenLoudness", SettingKind::Slider, {0, -18, -18})
            .Range(-30, 0)
            .ZeroIsOff()
            .Shown(TranslationKey("EvenLoudness"),
                   TranslationKey("Every fragment brought to this loudness, its peaks kept under -3 dBFS "
                                  "(0 - off: the volume above applies)"))
            .SameGroup()
            .Label(Plain, TranslationKey("LUFS"))
            .Option("--loudness", "LUFS",
                    "bring every fragment to this integrated loudness, peaks under -3 dBFS, in place of --volume "
                    "(--no-loudness: off)",
                    OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.loudnessTarget = v.number; }),
        // Mono speech needs no more than this; a file from before keeps its bitrates.
        Row(Setting::MinBitrate, "Mp3MinBr", SettingKind::Slider, {32, 48, 48})
            .Range(0, 320)
            .Shown(TranslationKey("Mp3MinBr"), TranslationKey("Minimal mp3 bitrate"), 6018, 6019)
            .SameGroup()
            .Label(Plain)
            .Option("--min-bitrate", "KBPS", "lowest MP3 bitrate; above the highest, it raises the highest",
                    OptionGroup::Convert)
            .Coupled(Setting::MaxBitrate, Coupling::AtOrBelow)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.minBitrate = v.number; }),
        Row(Setting::MaxBitrate, "Mp3MaxBr", SettingKind::Slider, {256, 64, 64})
            .Range(0, 320)
            .Shown(TranslationKey("Mp3MaxBr"), TranslationKey("Maximal mp3 bitrate"), 6020, 6021)
            .SameGroup()
            .Label(Plain)
            .Option("--max-bitrate", "KBPS", "highest MP3 bitrate; below the lowest, it lowers the lowest",
                    OptionGroup::Convert)
            .Coupled(Setting::MinBitrate, Coupling::AtOrAbove)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.maxBitrate = v.number; }),
        Row(Setting::Quality, "Mp3Quality", SettingKind::Slider, Always(9))
            .Range(0, 9)
            .Shown(TranslationKey("Mp3Quality"), TranslationKey("Mp3 quality (0 - max quality, 9 - max performance)"),
                   6022, 6023)
            .SameGroup()
            .Label(Plain)
            .Option("--quality", "N", "MP3 encoder quality, 0 best, 9 fastest", OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.quality = v.number; }),
        Row(Setting::OutputFolder, "OutputDir", SettingKind::Folder, Always(0))
            .Shown(TranslationKey("OutputPath"), TranslationKey("Directory, where output files will be stored"), 6007)
            .In(SettingSection::Output)
            .Option("--output", "DIR",
                    "where each book gets its folder (default: Parlavox/output in the XDG documents folder, else "
                    "home)",
                    OptionGroup::Convert),
        // A file from before these keys made folders of fragments, so it keeps making them. A new
        // user, in the window or on the command line, gets one audiobook per book.
        Row(Setting::OutputFormat, "OutputFormat", SettingKind::Choice, {0, 1, 1})
            .Choices({TranslationKey("fragments"), TranslationKey("m4b"), TranslationKey("mp3")})
            .Shown(TranslationKey("Output"), TranslationKey("What each book becomes: a folder of numbered MP3 "
                                                            "fragments, one M4B audiobook, or one MP3 file"))
            .Option("--output-format", "FORMAT",
                    "what each book becomes: its numbered MP3 fragments (fragments), one audiobook with "
                    "chapter marks (m4b) or one MP3 with chapters (mp3), beside the book's folder",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.output = static_cast<OutputFormat>(v.number); }),
        Row(Setting::KeepFragments, "KeepFragments", SettingKind::CheckBox, Always(0))
            .Shown(TranslationKey("KeepFragments"),
                   TranslationKey("Keep each book's folder of fragments once its one file is made"))
            .SameGroup()
            .Option("--keep-fragments", "", "keep each book's fragment folder once its one file is made",
                    OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.keepFragments = v.number != 0; }),
        Row(Setting::TimedText, "TimedText", SettingKind::Choice, Always(0))
            .Choices({TranslationKey("none"), TranslationKey("vtt"), TranslationKey("srt")})
            .Shown(TranslationKey("TimedText"), TranslationKey("A subtitle file beside each audio file, one line "
                                                               "per sentence, timed as it is spoken"))
            .Option("--subtitles", "FORMAT",
                    "write timed text beside each audio file, one cue per sentence: none, WebVTT (vtt) or SRT (srt)",
                    OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) {
                // As with Notes, the Choices order must match TimedTextFormat, so "none", at index
                // 0, maps to its first value.
                s.timedText = static_cast<TimedTextFormat>(v.number);
            }),
        Row(Setting::ReadAlong, "ReadAlong", SettingKind::CheckBox, Always(0))
            .Shown(TranslationKey("ReadAlong"), TranslationKey("Also make an EPUB 3 book beside each audiobook whose "
                                                               "text is highlighted as it is spoken"))
            .SameGroup()
            .Option("--read-along", "", "also make a read-along EPUB 3 book (text highlighted as it is spoken)",
                    OptionGroup::Convert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.readAlong = v.number != 0; }),
        // A new user's announcements are keys spoken in each book's own language; a file from
        // before keeps the texts it holds, or the old defaults in the window's language.
        Row(Setting::BookHeader, "BookHeader", SettingKind::Text, {0, 1, 1})
            .DefaultText(TranslationKey("%booktitle%."), TranslationKey("%booktitle%, %bookauthor%."))
            .Shown(TranslationKey("BookHeader"), templateHelp)
            .In(SettingSection::Announcements)
            .Option("--book-header", "TEXT", "spoken before the first fragment", OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.bookHeader = FromUtf8(v.text); }),
        Row(Setting::FragmentHeader, "FragmentHeader", SettingKind::Text, {0, 1, 1})
            .DefaultText(TranslationKey("Fragment number %fragid%."), TranslationKey("Fragment %fragid%."))
            .Shown(TranslationKey("FragmentHeader"), templateHelp)
            .SameGroup()
            .Option("--fragment-header", "TEXT", "spoken before every other fragment", OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.fragmentHeader = FromUtf8(v.text); }),
        Row(Setting::FragmentFooter, "FragmentFooter", SettingKind::Text, {0, 1, 1})
            .DefaultText(TranslationKey(". The end of fragment."), TranslationKey("End of fragment %fragid%."))
            .Shown(TranslationKey("FragmentFooter"), templateHelp)
            .SameGroup()
            .Option("--fragment-footer", "TEXT", "spoken after every fragment but the last",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.fragmentFooter = FromUtf8(v.text); }),
        Row(Setting::BookFooter, "BookFooter", SettingKind::Text, {0, 1, 1})
            .DefaultText(TranslationKey(". The end."), TranslationKey("The end."))
            .Shown(TranslationKey("BookFooter"), templateHelp)
            .SameGroup()
            .Option("--book-footer", "TEXT", "spoken after the last fragment", OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.bookFooter = FromUtf8(v.text); }),
        // Pauses in tenths of a second; none where a config.cfg predates them, as then.
        Row(Setting::ChapterPause, "ChapterPause", SettingKind::Slider, {0, 15, 15})
            .Range(0, 50)
            .PerUnit(10)
            .Shown(TranslationKey("ChapterPause"), TranslationKey("Silence before each chapter's heading"))
            .Label(Tenths, TranslationKey("s"))
            .Option("--chapter-pause", "SECONDS", "silence before each chapter's heading", OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.chapterPauseMs = PauseMs(v.number); }),
        Row(Setting::HeadingPause, "HeadingPause", SettingKind::Slider, {0, 8, 8})
            .Range(0, 50)
            .PerUnit(10)
            .Shown(TranslationKey("HeadingPause"), TranslationKey("Silence after a heading"))
            .SameGroup()
            .Label(Tenths, TranslationKey("s"))
            .Option("--heading-pause", "SECONDS", "silence after a heading", OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.headingPauseMs = PauseMs(v.number); }),
        Row(Setting::ParagraphPause, "ParagraphPause", SettingKind::Slider, {0, 4, 4})
            .Range(0, 50)
            .PerUnit(10)
            .Shown(TranslationKey("ParagraphPause"),
                   TranslationKey("Silence between paragraphs, and between an announcement and the text"))
            .SameGroup()
            .Label(Tenths, TranslationKey("s"))
            .Option("--paragraph-pause", "SECONDS", "silence between paragraphs and after an announcement",
                    OptionGroup::TextAndConvert)
            .Applies([](ConversionSettings& s, const SettingValue& v) { s.paragraphPauseMs = PauseMs(v.number); }),
    };
}

} // namespace

const std::vector<SettingRow>& SettingRows()
{
    // Built on first call by a function-local static, which C++ initializes once even under
    // concurrent callers. It lives until the program ends, so the references and pointers handed
    // out stay valid.
    static const std::vector<SettingRow> rows = [] {
        std::vector<SettingRow> built = BuildRows();
        // A row whose section is still Count has none of its own and takes the previous row's
        // section; a first row without a section would take Speech.
        SettingSection section = SettingSection::Speech;
        for (SettingRow& row : built) {
            if (row.section == SettingSection::Count) row.section = section;
            section = row.section;
        }
        return built;
    }();
    return rows;
}

std::vector<const SettingRow*> PageOrder()
{
    std::vector<const SettingRow*> order;
    // Sections follow enum order up to Count, each listing its rows in table order, so rows of one
    // section that lie apart in the table come out together. The pointers point into the static
    // table.
    for (size_t section = 0; section < static_cast<size_t>(SettingSection::Count); ++section) {
        for (const SettingRow& row : SettingRows())
            if (static_cast<size_t>(row.section) == section) order.push_back(&row);
    }
    return order;
}

const char* SectionCaption(SettingSection section)
{
    // Any other value, Count included, is captioned as announcements.
    switch (section) {
    case SettingSection::Speech: return TranslationKey("SectionSpeech");
    case SettingSection::Sound: return TranslationKey("SectionSound");
    case SettingSection::Output: return TranslationKey("SectionOutput");
    default: return TranslationKey("SectionAnnouncements");
    }
}

const SettingRow& RowOf(Setting id)
{
    // Linear search of the table. The assert fires in debug builds if a Setting has no row; with
    // assertions off, the first row is returned instead.
    for (const SettingRow& row : SettingRows())
        if (row.id == id) return row;
    assert(!"every setting has a row");
    return SettingRows().front();
}

int DefaultNumber(const SettingRow& row, bool fileExists)
{
    // An existing settings file that lacks the key gets whenKeyAbsent, so output made before the
    // key keeps behaving as it did; with no file at all, forNewUser applies.
    return fileExists ? row.defaults.whenKeyAbsent : row.defaults.forNewUser;
}

namespace {

// which selects one of the three defaults through a pointer to member, so the command-line and
// new-user values share this loop.
SettingValues DefaultValues(int SettingDefaults::*which)
{
    SettingValues values;
    for (const SettingRow& row : SettingRows()) {
        values[row.id].number = row.defaults.*which;
        // Text rows also get their default template, chosen from the number just stored.
        if (row.text) values[row.id].text = DefaultText(row, values[row.id].number);
    }
    return values;
}

} // namespace

const char* DefaultText(const SettingRow& row, int number)
{
    // Number 1 picks newText when the row has one; any other number picks the older text. So a
    // BookHeader default of 1 gives "%booktitle%, %bookauthor%." and 0 gives "%booktitle%.".
    return number == 1 && row.newText ? row.newText : row.text;
}

SettingValues CommandLineValues()
{
    return DefaultValues(&SettingDefaults::onCommandLine);
}

SettingValues NewUserValues()
{
    return DefaultValues(&SettingDefaults::forNewUser);
}

bool Drags(const SettingRow& row, int number, int other)
{
    // Says whether giving this row number pushes its coupled row. For the minimum bitrate, coupled
    // AtOrBelow, a new minimum of 128 against a maximum of 96 drags it because 96 < 128, while a
    // maximum of 128 or more stays. Uncoupled rows never drag.
    switch (row.coupling) {
    case Coupling::AtOrBelow: return other < number;
    case Coupling::AtOrAbove: return other > number;
    case Coupling::None: break;
    }
    return false;
}

ConversionSettings SettingsFrom(const SettingValues& values)
{
    // Starts from ConversionSettings' own defaults and applies the rows in table order; a field
    // that no row applies keeps its default.
    ConversionSettings settings;
    for (const SettingRow& row : SettingRows())
        if (row.apply) row.apply(settings, values[row.id]);
    return settings;
}

uint32_t FragmentUnits(int kiloUnits)
{
    // Kilo means 1024 here: 10 gives 10240.
    return static_cast<uint32_t>(kiloUnits) * 1024u;
}

float VolumeScale(int position)
{
    // Scale is position × 4.0 / 59: position 1 gives about 0.068, 15 about 1.017, 60 about 4.068.
    return static_cast<float>(kLoudestVolume / (kVolumeHigh - kVolumeLow) * position);
}
