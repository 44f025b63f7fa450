/*
 * Tests how text becomes subtitle cues and how the cues are placed in time. CueTexts and
 * SpokenPieces cut text into sentence and clause pieces. CueTime, SubtitleText and
 * ParseSubtitleText write and read WebVTT and SRT. CuesFromMarks times the pieces from an engine's
 * marks, and CuesFromPauses times them from silences found in the audio. The last test speaks with
 * real SAPI5 and SAPI4 voices and checks that the cues from marks start where the WAV's pauses
 * end.
 */
#include <gtest/gtest.h>

#include "TimedText.h"

#include <cmath>

#include "PluginRegistry.h"
#include "SpeechEngine.h"
#include "TestFolder.h"
#include "VoiceDispatch.h"

namespace fs = std::filesystem;

namespace {

// Converts each piece to UTF-8 so whole vectors compare with EXPECT_EQ and print readably when
// they differ.
std::vector<std::string> PieceTexts(std::u16string_view text)
{
    std::vector<std::string> out;
    for (const WideText& piece : CueTexts(text)) out.push_back(ToUtf8(piece));
    return out;
}

TEST(TimedText, CutsSentencesParagraphsAndLongClauses)
{
    const std::string longClause(70, 'a');
    struct Case {
        std::u16string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {u"One. Two!  Three?", {"One.", "Two!", "Three?"}},
        {u"Pi is 3.14 here. \"Quoted.\" Next", {"Pi is 3.14 here.", "\"Quoted.\"", "Next"}},
        {u"Heading\n\nBody   text\tgoes on… End", {"Heading", "Body text goes on…", "End"}},
        {FromUtf8(longClause + ", " + longClause + " end."), {longClause + ",", longClause + " end."}},
        {u"  \n \n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PieceTexts(c.text), c.pieces) << ToUtf8(c.text);

    const std::vector<TextPiece> pieces = SpokenPieces(u"Title\nFirst. Second.\n\nThird.");
    // "Title" and "First." each start a paragraph because a newline comes before them; "Second."
    // follows a sentence on the same line, so it does not.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_TRUE(pieces[0].startsParagraph);
    EXPECT_TRUE(pieces[1].startsParagraph);
    EXPECT_FALSE(pieces[2].startsParagraph);
    EXPECT_TRUE(pieces[3].startsParagraph);

    // A long sentence without a clause mark is cut at a blank; no cue stays far over the length.
    std::u16string words;
    // 60 copies of "word " make 300 characters with no sentence or clause mark; each cue may run
    // at most a quarter over kCueCharacters, in integer division.
    for (int i = 0; i < 60; ++i) words += u"word ";
    for (const WideText& piece : CueTexts(words)) EXPECT_LE(piece.size(), kCueCharacters + kCueCharacters / 4);
}

TEST(TimedText, WritesHoursPastTenAndReadsItsFilesBack)
{
    struct Case {
        uint64_t ms;
        const char* vtt;
        const char* srt;
    } cases[] = {
        {0, "00:00:00.000", "00:00:00,000"},
        {3599999, "00:59:59.999", "00:59:59,999"},
        {35999999, "09:59:59.999", "09:59:59,999"},
        {36000000, "10:00:00.000", "10:00:00,000"},
        {37230045, "10:20:30.045", "10:20:30,045"},
        {360000000 + 1, "100:00:00.001", "100:00:00,001"},
    };
    // WebVTT separates the milliseconds with '.' and SRT with ','. The hours field widens past two
    // digits: 37230045 ms is 10 h (36,000,000) + 20 min (1,200,000) + 30 s (30,000) + 45 ms.
    for (const Case& c : cases) {
        EXPECT_EQ(CueTime(c.ms, TimedTextFormat::WebVtt), c.vtt);
        EXPECT_EQ(CueTime(c.ms, TimedTextFormat::Srt), c.srt);
    }

    // A book over ten hours, with text that WebVTT must escape.
    const std::vector<Cue> cues = {{0, 1500, u"Tom & Jerry <3."}, {36001500, 36002750, u"Ten hours in."}};
    // The first cue's '&' and '<' must be escaped in WebVTT and left as they are in SRT. The
    // fingerprint 4242 is written only in WebVTT, so the SRT round trip reads none back.
    for (const TimedTextFormat format : {TimedTextFormat::WebVtt, TimedTextFormat::Srt}) {
        const std::string text = SubtitleText(cues, format, 4242);
        const std::optional<SubtitleContent> back = ParseSubtitleText(text, format);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->cues, cues) << text;
        if (format == TimedTextFormat::WebVtt) {
            EXPECT_EQ(text.rfind("WEBVTT\n\n", 0), 0u);
            EXPECT_NE(text.find("10:00:01.500 --> 10:00:02.750\nTen hours in."), std::string::npos) << text;
            EXPECT_NE(text.find("Tom &amp; Jerry &lt;3."), std::string::npos);
            EXPECT_EQ(back->fingerprint, 4242u);
        } else {
            EXPECT_EQ(text.rfind("1\n00:00:00,000 --> 00:00:01,500\nTom & Jerry <3.\n\n2\n10:00:01,500", 0), 0u) << text;
            EXPECT_FALSE(back->fingerprint);
        }
    }
    // Rejected inputs: a cue that ends before it starts, WebVTT text with no header, and a seconds
    // field of 61.
    EXPECT_FALSE(ParseSubtitleText("1\n00:00:01,000 --> 00:00:00,500\nBackwards.\n", TimedTextFormat::Srt));
    EXPECT_FALSE(ParseSubtitleText("no header\n", TimedTextFormat::WebVtt));
    EXPECT_FALSE(ParseSubtitleText("WEBVTT\n\n00:00:61.000 --> 00:01:02.000\nx\n", TimedTextFormat::WebVtt));
}

TEST(TimedText, CuesFollowTheEngineMarks)
{
    const std::u16string text = u"Hello there. Unmarked words here. Bye now.";
    SpeechTiming timing;
    // With a sample rate of 1000, sample offsets read directly as milliseconds.
    timing.sampleRate = 1000;
    timing.marks = {
        {SpeechMark::Kind::Sentence, 0, 12, 100, 900},
        {SpeechMark::Kind::Word, 0, 5, 100, 400},
        {SpeechMark::Kind::Word, 6, 11, 450, 900},
        {SpeechMark::Kind::Sentence, 34, 42, 3000, 3800},
        {SpeechMark::Kind::Word, 38, 41, 3300, 3800},
    };
    // Each mark gives a text range and then a sample range; the cues' times follow the sentence
    // marks. The piece between characters 12 and 34 has no mark, so it runs from the first
    // sentence's end (900) to the third's start (3000).
    const std::vector<Cue> cues = CuesFromMarks(text, timing, 4000);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0], (Cue{100, 900, u"Hello there."}));
    // The piece the engine said nothing of fills the time between its neighbours.
    EXPECT_EQ(cues[1], (Cue{900, 3000, u"Unmarked words here."}));
    EXPECT_EQ(cues[2], (Cue{3000, 3800, u"Bye now."}));
}

TEST(TimedText, CuesWithoutMarksStartWhereSpeechResumesAfterAPause)
{
    // Three sentences of 10, 20 and 10 characters; pauses after the first two, and a comma's short
    // pause the lengths do not point to.
    const std::u16string text = u"Aaaa bbbb. Cccc dddd eeee ffff. Gggg hhhh.";
    SpeechPauses speech;
    speech.sampleRate = 1000;
    speech.samples = 5000;
    speech.soundBegin = 200;
    // The sound runs from 200 to 4800 ms, 4600 ms in all. Sharing it by length puts the first
    // sentence's end near 200 + 4600 × 10/40 = 1350 and the second's near 200 + 4600 × 30/40 =
    // 3650. The pauses at 900–1400 and 3300–3700 are chosen, and the one at 2000–2200 is passed
    // over. Each cue ends where a pause begins, and the next cue starts where that pause ends.
    speech.soundEnd = 4800;
    speech.pauses = {{900, 1400}, {2000, 2200}, {3300, 3700}};
    std::vector<Cue> cues = CuesFromPauses(text, speech);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].startMs, 200u);
    EXPECT_EQ(cues[0].endMs, 900u);
    EXPECT_EQ(cues[1].startMs, 1400u);
    EXPECT_EQ(cues[1].endMs, 3300u);
    EXPECT_EQ(cues[2].startMs, 3700u);
    EXPECT_EQ(cues[2].endMs, 4800u);

    // No pauses: the time is shared by length.
    speech.pauses.clear();
    cues = CuesFromPauses(text, speech);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_NEAR(static_cast<double>(cues[1].startMs), 200 + 4600.0 * 10 / 40, 2);
    EXPECT_NEAR(static_cast<double>(cues[2].startMs), 200 + 4600.0 * 30 / 40, 2);

    // Adds 1000 ms to every cue, so the first start moves from 200 to 1200.
    ShiftCues(cues, 1000);
    EXPECT_EQ(cues[0].startMs, 1200u);
}

} // namespace

namespace {

// Whether the cue starts where the speech resumes after one of the pauses, within a quarter second.
bool StartsAfterAPause(const Cue& cue, const SpeechPauses& speech)
{
    for (const Pause& pause : speech.pauses) {
        // Pause bounds are sample indices; dividing by the sample rate and multiplying by 1000
        // gives milliseconds to compare with the cue's start.
        const double resumes = 1000.0 * static_cast<double>(pause.end) / speech.sampleRate;
        if (std::abs(resumes - static_cast<double>(cue.startMs)) <= 250) return true;
    }
    return false;
}

// The sentences differ greatly in length, so cue starts shared by length would miss the pauses,
// and only real mark timing passes the 250 ms check.
const std::u16string kThreeSentences =
    u"The first sentence is rather short. Then comes a second sentence which goes on for quite a while longer "
    u"than the first one did. Third.";

} // namespace

// The engines' own marks put each cue where its sentence's speech starts, after the pause that
// ends the sentence before it.
TEST(TimedText, EngineCuesStartWhereSpeechResumesAfterEachPause)
{
    WideText english;
    // Takes the first SAPI5 voice whose name contains "English"; the test fails outright if there
    // is none.
    for (const WideText& name : ListEngineVoices(SpeechEngine::Sapi5)) {
        if (english.empty() && name.find(u"English") != WideText::npos) english = name;
    }
    ASSERT_FALSE(english.empty());
    PluginRegistry registry;
    TestFolder folder;
    for (const VoiceDescriptor& voice : {VoiceDescriptor{u"SAPI5", english}, VoiceDescriptor{u"SAPI4", u"slt"}}) {
        SCOPED_TRACE(ToUtf8(voice.engineId));
        const fs::path wav = folder / (ToUtf8(voice.engineId) + ".wav");
        SpeechTiming timing;
        ASSERT_TRUE(SpeakWithVoice(registry, voice, 0, 0, kThreeSentences, wav, nullptr, {}, &timing));
        ASSERT_FALSE(timing.marks.empty());
        // The cues come from the engine's marks alone; FindPauses then reads the same WAV
        // separately, so the two results check each other.
        const std::vector<Cue> cues = CuesFromMarks(kThreeSentences, timing, 0);
        const Result<SpeechPauses> speech = FindPauses(wav);
        ASSERT_TRUE(speech);
        ASSERT_EQ(cues.size(), 3u);
        EXPECT_EQ(cues[2].text, u"Third.");
        // The first cue is skipped, as no pause comes before it; every later cue must start after
        // a pause and after the cue before it.
        for (size_t i = 1; i < cues.size(); ++i) {
            EXPECT_TRUE(StartsAfterAPause(cues[i], *speech)) << "cue " << i << " at " << cues[i].startMs << " ms";
            EXPECT_GT(cues[i].startMs, cues[i - 1].startMs);
        }
        // The WAV length in milliseconds is samples × 1000 / rate in integer division; the + 1
        // allows for that rounding down.
        EXPECT_LE(cues.back().endMs, 1000 * speech->samples / speech->sampleRate + 1);
    }
}
