#pragma once
// The records that travel through the conversion pipeline.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WideText.h"

class CancelToken;
class CompletionSink;

/// 32-bit hash over UTF-16 units: the book key and the fragment fingerprint. Stored on disk, so
/// the formula is fixed here rather than taken from a hash library. Any thread.
uint32_t TextHash(std::u16string_view text);

/// Reads a leading decimal integer: blanks and a sign allowed, stops at the first other
/// character, no digits gives 0, saturates at the 64-bit limits. Used for store-file keys,
/// year tags and fingerprint comments. Any thread.
int64_t ReadDecimal(std::u16string_view text);

/// A place in a book a listener may want to find: where its heading starts in the book's text
/// (UTF-16 units), the heading as one line, and its depth (1 for the outermost).
struct Chapter {
    uint32_t position = 0;
    WideText title;
    int32_t level = 1;

    bool operator==(const Chapter& o) const { return position == o.position && title == o.title && level == o.level; }
    bool operator!=(const Chapter& o) const { return !(*this == o); }
};

/// The most characters a chapter's title keeps where a file names the chapter (a joined book's
/// chapter marks, a fragment's title tag): players and the formats' own length fields expect
/// titles, not chapters of text. The title elsewhere (the spoken text) stays whole.
constexpr size_t kChapterTitleCharacters = 500;

/// title + suffix in at most kChapterTitleCharacters characters: the title cut at a character
/// (FirstCharacters), the suffix (a part number such as " (2/7)") kept whole. Any thread.
WideText BoundedChapterTitle(std::u16string_view title, std::u16string_view suffix = {});

/// One voice: engine id ("SAPI5", "SAPI4" or a plug-in's id) and the name the engine knows it by.
struct VoiceDescriptor {
    WideText engineId;
    WideText voiceName;

    bool operator==(const VoiceDescriptor& o) const { return engineId == o.engineId && voiceName == o.voiceName; }
    bool operator!=(const VoiceDescriptor& o) const { return !(*this == o); }
};

/// One book of the book list.
struct BookRecord {
    uint32_t key = 0;
    WideText title;
    WideText author;
    WideText album;
    WideText year;
    WideText genre;
    WideText text;
    std::filesystem::path storePath;
    /// The book's chapters in the order of their positions (none when its source shows none).
    std::vector<Chapter> chapters;
    /// The cover picture (JPEG or PNG bytes) while the book has no file for it: as a reader
    /// hands it over, and for a book listed without a store folder.
    std::string coverImage;
    /// The cover picture's file beside the store file; empty when there is none.
    std::filesystem::path coverPath;
    /// BCP 47 ("en", "pt-BR"), "unknown" when it could not be told; readers set what the file
    /// says, and the book list finds it from the text where the file says nothing.
    std::string language;
    /// The voice the user chose for this book; empty engine id: none, the batch decides.
    VoiceDescriptor voice;
    /// What the book's own data says of it beyond the five tags, one line each (the description
    /// with its line breaks escaped in the store file); empty where it says nothing. The
    /// narrator is the book's own (an audiobook's source may name one); the voice's name is
    /// written where it is empty.
    WideText narrator;
    WideText description;
    WideText publisher;
    WideText series;
    WideText seriesNumber;
};

/// What a book becomes: its numbered fragment files only, or also one file of the whole book
/// beside them, an audiobook (M4B, made of AAC fragments) or one MP3 (made of the MP3 fragments).
enum class OutputFormat { Fragments, M4b, Mp3 };

/// The timed text written beside each audio file: none, WebVTT (.vtt) or SRT (.srt).
enum class TimedTextFormat { None, WebVtt, Srt };

/// Where a book's notes are read: gathered after the chapter that refers to them, left where
/// the book puts them, or not read at all. The marks that refer to them are never read.
enum class NotesPlacement { AfterChapter, WhereBookPuts, None };

/// How the readers make a new book's text. A listed book keeps the text it was read with, so
/// that its key and its fingerprints stay as they were.
struct ReadOptions {
    /// Where a text marks where the book starts and ends (a distributor's header and licence),
    /// only what stands between is read.
    bool skipFrontMatter = false;
    NotesPlacement notes = NotesPlacement::WhereBookPuts;
};

/// The converter's live settings, as the settings rows fill them (SettingsFrom): the rows hold
/// every setting's default, so nothing here is one.
struct ConversionSettings {
    int32_t threadCount = 0;
    VoiceDescriptor voice;
    int32_t rate = 0;
    int32_t pitch = 0;
    std::filesystem::path outputFolder;
    float volumeScale = 0.0f;
    int32_t minBitrate = 0;
    int32_t maxBitrate = 0;
    int32_t quality = 0;
    uint32_t fragmentSize = 0;
    /// Every chapter starts a fragment of its own, titled after it; off cuts by size alone.
    bool chapters = false;
    WideText bookHeader;
    WideText bookFooter;
    WideText fragmentHeader;
    WideText fragmentFooter;
    OutputFormat output = OutputFormat::Fragments;
    /// With a joined output: keep the fragment folder once the joined file is made.
    bool keepFragments = false;
    /// A book without a voice of its own is spoken by a voice of its language; off, the batch's
    /// voice speaks every such book.
    bool matchLanguage = false;
    /// The integrated loudness (LUFS) every fragment is brought to; 0: left as the voice speaks
    /// it, scaled by volumeScale.
    int32_t loudnessTarget = 0;
    /// Silences before a chapter's heading, after a heading and between paragraphs.
    uint32_t chapterPauseMs = 0;
    uint32_t headingPauseMs = 0;
    uint32_t paragraphPauseMs = 0;
    /// A subtitle file beside each audio file, one cue per sentence.
    TimedTextFormat timedText = TimedTextFormat::None;
    /// Also a read-along EPUB 3 beside the book: its text highlighted as its audio plays.
    bool readAlong = false;
    /// How books added under these settings are read: front matter, notes.
    ReadOptions reading;
};

/// A silence in a fragment's audio: milliseconds of it where the spoken text reaches at (UTF-16
/// units). The voice speaks the text on either side apart, as sentences of their own, even where
/// the silence is 0 ms long.
struct SpokenBreak {
    uint32_t at = 0;
    uint32_t milliseconds = 0;

    bool operator==(const SpokenBreak& o) const { return at == o.at && milliseconds == o.milliseconds; }
};

/// One piece of a book's text.
struct Fragment {
    uint32_t bookKey = 0;
    int32_t index = 0;
    int32_t count = 0;
    WideText title;
    WideText text;
    /// Where the piece starts in the book's text (UTF-16 units).
    uint32_t start = 0;
    /// The chapter (index in the book's chapter list) in which the piece starts; -1 before the
    /// first chapter or in a book without chapters.
    int32_t chapter = -1;
    /// With chapters cut apart: which of the chapter's pieces this is, counted from 1, and how
    /// many the chapter has; 0 when the book is cut by size alone.
    int32_t chapterPart = 0;
    int32_t chapterParts = 0;
    /// That chapter's title; empty when chapter is -1.
    WideText chapterTitle;
    /// Where chapter headings start in the piece's text (UTF-16 units from its start), in order.
    std::vector<uint32_t> headings;
    /// The silences of its audio, in order of their places in the spoken text; set with it.
    std::vector<SpokenBreak> breaks;
};

/// The book tags, copied from the BookRecord when a fragment is scheduled.
struct TagSet {
    WideText title;
    WideText author;
    WideText album;
    WideText year;
    WideText genre;
    /// The book's own narrator, else the shown name of the voice that speaks it.
    WideText narrator;
    WideText description;
    WideText publisher;
    WideText series;
    WideText seriesNumber;
    /// The book's language (BCP 47, "unknown" or empty when not told).
    std::string language;
};

/// Everything a worker needs to render one fragment. The fragment is shared with the queue so
/// that a worker abandoned by StopAll still reads valid memory after the queue is cleared.
struct WorkItem {
    /// Shared so that a worker abandoned by StopAll can still post safely after the converter is gone.
    std::shared_ptr<CompletionSink> notifyTarget;
    VoiceDescriptor voice;
    int32_t pitch = 0;
    int32_t rate = 0;
    float volumeScale = 1.0f;
    /// The loudness (LUFS) the speech is brought to before encoding, in place of volumeScale; 0: none.
    int32_t loudnessTarget = 0;
    int32_t minBitrate = 0;
    int32_t maxBitrate = 256;
    int32_t quality = 9;
    /// M4B: the fragment is encoded to AAC in MP4; otherwise to MP3.
    OutputFormat output = OutputFormat::Fragments;
    /// The subtitle file published beside the fragment's file (same name, its extension).
    TimedTextFormat timedText = TimedTextFormat::None;
    std::filesystem::path outputPath;
    std::shared_ptr<Fragment> fragment;
    TagSet tags;
    /// The book's cover picture for the MP3's front cover; null when it has none.
    std::shared_ptr<const std::string> cover;
    /// Marked by StopAll; never null for an item built by the scheduler.
    std::shared_ptr<CancelToken> cancel;
    /// The identity the completion notice carries back to the converter.
    uint64_t workerId = 0;
};

/// Progress event codes, as the windows receive them.
enum ProgressEvent : int {
    FragmentFinished = 0,
    FragmentStarted = 1,
    BookFinished = 2,
    BookStarted = 3,
    AllFinished = 4,
};

/// (event code, book key, value, user data); called on the thread that owns the converter,
/// with the fragment queue's lock held.
using ProgressCallback = void (*)(int event, uint32_t bookKey, uint32_t value, void* userData);

/// Value of FragmentStarted/FragmentFinished: count in the high 16 bits, index in the low 16 bits.
inline uint32_t PackFragmentValue(int32_t count, int32_t index)
{
    return (static_cast<uint32_t>(count) << 16) | (static_cast<uint32_t>(index) & 0xFFFFu);
}

/// The count PackFragmentValue put into value.
inline int32_t FragmentCountOf(uint32_t value) { return static_cast<int32_t>(value >> 16); }
