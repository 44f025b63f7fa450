#pragma once
// Timed text: a fragment's spoken text cut into cues (one per sentence, a long one cut at a
// clause), each given the time its speech takes, and written as WebVTT or SRT. Pure: the speech's
// marks and pauses come in as values, the file's text goes out as a string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FindPauses.h"
#include "Records.h"
#include "SpeechTiming.h"

/// A cue of a long sentence is cut at a clause near this many characters.
constexpr size_t kCueCharacters = 80;

/// One cue's stretch of the spoken text (UTF-16 units) and whether a paragraph starts with it.
struct TextPiece {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool startsParagraph = false;
};

/// The text cut into sentences (at . ! ? … and their closing quotes, and at every line break),
/// blanks trimmed; a sentence longer than kCueCharacters is cut after the clause mark
/// (, ; : – —) nearest that length, else at the blank nearest it. Any thread.
std::vector<TextPiece> SpokenPieces(std::u16string_view text);

/// A piece's text on one line: its runs of blanks as one space.
WideText PieceText(std::u16string_view text, const TextPiece& piece);

/// A cue: milliseconds from the start of its audio, and its text on one line.
struct Cue {
    uint64_t startMs = 0;
    uint64_t endMs = 0;
    WideText text;

    bool operator==(const Cue& o) const { return startMs == o.startMs && endMs == o.endMs && text == o.text; }
};

/// The cues of a spoken text from the engine's marks (text offsets in UTF-16 units of text): a
/// cue starts with the first mark inside its piece and ends with the last; a piece without marks
/// shares the time between its neighbours by its length. totalSamples bounds the last. Any thread.
std::vector<Cue> CuesFromMarks(std::u16string_view text, const SpeechTiming& timing, uint64_t totalSamples);

/// The cues of a spoken text from the pauses of its speech, for a voice that tells nothing: each
/// boundary between pieces is placed where their lengths put it in the speech and moved to the
/// nearest pause close by (a cue then starts where the speech resumes); without one it stays.
/// Any thread.
std::vector<Cue> CuesFromPauses(std::u16string_view text, const SpeechPauses& speech);

/// The cues moved later by offsetMs (a fragment's place in a joined book). Any thread.
void ShiftCues(std::vector<Cue>& cues, uint64_t offsetMs);

/// "01:02:03.045" (WebVTT) or "01:02:03,045" (SRT): hours take as many digits as they need, at
/// least two. Any thread.
std::string CueTime(uint64_t ms, TimedTextFormat format);

/// The subtitle file's text, UTF-8: WebVTT with a "NOTE fingerprint N" block, or SRT (which has
/// no comments; its cue texts stamp it). Any thread.
std::string SubtitleText(const std::vector<Cue>& cues, TimedTextFormat format, uint32_t fingerprint);

/// ".vtt" or ".srt"; empty for none.
std::string SubtitleExtension(TimedTextFormat format);

/// A subtitle file's cues and its fingerprint (none in an SRT); none when the text is not such a
/// file. Any thread.
struct SubtitleContent {
    std::vector<Cue> cues;
    std::optional<uint32_t> fingerprint;
};
std::optional<SubtitleContent> ParseSubtitleText(std::string_view text, TimedTextFormat format);

/// Whether the subtitle file at path is whole and made for this speech: it parses, a WebVTT one
/// carries the fingerprint, and its cue texts are texts in order. Any thread.
bool SubtitleFileIsCurrent(const std::filesystem::path& path, TimedTextFormat format, uint32_t fingerprint,
                           const std::vector<WideText>& texts);

/// The subtitles each fragment gets: the setting's, or WebVTT when only a read-along book asks
/// for the times (it is made from them). Any thread.
TimedTextFormat FragmentTimedText(const ConversionSettings& settings);

/// The subtitle file beside an audio file: its path with the format's extension.
std::filesystem::path SubtitlePathOf(const std::filesystem::path& audio, TimedTextFormat format);

/// The cue texts a spoken text gives (PieceText of each of its SpokenPieces). Any thread.
std::vector<WideText> CueTexts(std::u16string_view text);
