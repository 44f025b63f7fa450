/*
 * Cuts a spoken fragment into subtitle cues, times them, and writes or checks WebVTT and SRT
 * files. SpokenPieces splits the text into sentence-sized pieces, and AddSentence cuts long
 * sentences at clauses or blanks. CuesFromMarks times the pieces from speech marks, and
 * CuesFromPauses fits their boundaries to detected silences. Both pass partial sample spans to
 * FillCues, which shares out the gaps by length and converts samples to milliseconds. SubtitleText
 * writes the cues; ParseSubtitleText reads them back, so SubtitleFileIsCurrent can compare a file
 * with the expected cue texts. Pieces are offsets into the text they came from, so they need that
 * same text.
 */
#include "TimedText.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0x3000; }
bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }
bool EndsSentence(char16_t c) { return c == u'.' || c == u'!' || c == u'?' || c == 0x2026 || c == 0x3002 || c == 0xFF01 || c == 0xFF1F; }
bool ClosesQuote(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == 0x201D || c == 0x2019 || c == 0xBB || c == 0x300D;
}
bool EndsClause(char16_t c) { return c == u',' || c == u';' || c == u':' || c == 0x2013 || c == 0x2014; }

// Adds [begin, end) trimmed of blanks, cut into cue-sized pieces.
void AddSentence(std::u16string_view text, uint32_t begin, uint32_t end, bool& paragraph, std::vector<TextPiece>& out)
{
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    while (begin < end) {
        uint32_t cut = end;
        // Only a run longer than one and a quarter cue lengths is cut, so a slightly long sentence
        // is not split into a tiny tail.
        if (end - begin > kCueCharacters + kCueCharacters / 4) {
            // The clause mark nearest the cue length, else the blank nearest it; neither side tiny.
            const uint32_t target = begin + kCueCharacters;
            uint32_t bestClause = 0, bestBlank = 0;
            auto nearer = [target](uint32_t a, uint32_t b) {
                return b == 0 || (a > target ? a - target : target - a) < (b > target ? b - target : target - b);
            };
            // Candidates keep a quarter cue length from both ends, so neither side gets shorter
            // than that. 0 stands for none found, which nearer treats as worse than any position.
            for (uint32_t i = begin + kCueCharacters / 4; i + kCueCharacters / 4 < end; ++i) {
                if (!IsBlank(text[i])) continue;
                // A clause cut falls on the blank after the mark, so the mark stays on the earlier
                // piece.
                if (EndsClause(text[i - 1]) && nearer(i, bestClause)) bestClause = i;
                if (nearer(i, bestBlank)) bestBlank = i;
            }
            const bool clauseClose = bestClause != 0 && bestClause + kCueCharacters / 2 >= target &&
                                     bestClause <= target + kCueCharacters / 2;
            // A clause mark wins only within half a cue length of the target. Otherwise the
            // nearest blank wins, and a run with no usable blank stays whole.
            cut = clauseClose ? bestClause : bestBlank != 0 ? bestBlank : end;
        }
        uint32_t pieceEnd = cut;
        while (pieceEnd > begin && IsBlank(text[pieceEnd - 1])) --pieceEnd;
        out.push_back({begin, pieceEnd, paragraph});
        // paragraph is the caller's flag, cleared only once a piece is actually added, so only a
        // sentence's first piece starts a paragraph.
        paragraph = false;
        begin = cut;
        while (begin < end && IsBlank(text[begin])) ++begin;
    }
}

struct Span {
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;
};

// Cues of the pieces from known sample spans; a piece without a start takes its share, by
// length, of the time between its known neighbours.
std::vector<Cue> FillCues(std::u16string_view text, const std::vector<TextPiece>& pieces, std::vector<Span> spans,
                          uint64_t first, uint64_t last, uint32_t sampleRate)
{
    const size_t n = pieces.size();
    for (size_t i = 0; i < n;) {
        if (spans[i].start) {
            ++i;
            continue;
        }
        // Every piece before i has a start here, so i..j-1 is the next stretch without one.
        size_t j = i;
        while (j < n && !spans[j].start) ++j;
        // Shared from the end of the piece before, or from its start when its end is unknown
        // (then it takes its share too).
        size_t from = i;
        uint64_t fromSample = first;
        // When the previous piece has a start but no end, from steps back to it. Its start is kept
        // (the k >= i test) and its end comes from its share.
        if (i > 0 && spans[i - 1].end) fromSample = *spans[i - 1].end;
        else if (i > 0) fromSample = *spans[--from].start;
        const uint64_t to = j < n ? *spans[j].start : last;
        const uint64_t span = to > fromSample ? to - fromSample : 0;
        uint64_t characters = 0;
        for (size_t k = from; k < j; ++k) characters += pieces[k].end - pieces[k].begin;
        uint64_t done = 0;
        for (size_t k = from; k < j; ++k) {
            // Example: pieces of 10 and 30 units between samples 1000 and 5000 get 1000–2000 and
            // 2000–5000. The max with 1 keeps an empty stretch from dividing by zero.
            if (k >= i) spans[k].start = fromSample + span * done / std::max<uint64_t>(characters, 1);
            done += pieces[k].end - pieces[k].begin;
            if (!spans[k].end) spans[k].end = fromSample + span * done / std::max<uint64_t>(characters, 1);
        }
        i = j;
    }
    std::vector<Cue> cues;
    uint64_t previousStart = 0;
    for (size_t i = 0; i < n; ++i) {
        // Starts never go backwards. Each end is at most the next start (or its own start if
        // later) and at least its own start. 48000 samples at 24000 Hz give 2000 ms; both callers
        // return before this when sampleRate is 0.
        uint64_t start = std::max(*spans[i].start, previousStart);
        const uint64_t next = i + 1 < n ? *spans[i + 1].start : last;
        uint64_t end = std::min(spans[i].end.value_or(next), std::max(next, start));
        end = std::max(end, start);
        previousStart = start;
        cues.push_back({start * 1000 / sampleRate, end * 1000 / sampleRate, PieceText(text, pieces[i])});
    }
    return cues;
}

void AppendEscaped(std::string& out, const std::string& text, TimedTextFormat format)
{
    for (const char c : text) {
        // Only WebVTT needs the three markup characters as entities; SRT text is written byte for
        // byte.
        if (format == TimedTextFormat::WebVtt && c == '&') out += "&amp;";
        else if (format == TimedTextFormat::WebVtt && c == '<') out += "&lt;";
        else if (format == TimedTextFormat::WebVtt && c == '>') out += "&gt;";
        else out += c;
    }
}

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        static const std::pair<const char*, char> kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                out += c;
                // Skipping the rest of a matched entity means "&amp;lt;" becomes "&lt;", not "<",
                // which reverses AppendEscaped exactly.
                i += std::char_traits<char>::length(entity) - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i];
    }
    return out;
}

// "HH:MM:SS.mmm" or "MM:SS.mmm" (WebVTT), "HH:MM:SS,mmm" (SRT); none when it is neither.
std::optional<uint64_t> ReadCueTime(const std::string& field)
{
    uint64_t parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    uint64_t value = 0;
    bool digits = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            digits = true;
        } else if (c == ':' && digits && count < 2) {
            parts[count++] = value;
            value = 0;
            digits = false;
        } else if ((c == '.' || c == ',') && digits) {
            break;
        } else {
            return std::nullopt;
        }
    }
    // Exactly three digits must follow the separator, and at least one colon must precede it.
    // "02:03,456" gives 123456 ms and "01:02:03.456" gives 3723456. Hours are unbounded, but
    // minutes or seconds above 59 are refused.
    if (i + 4 != field.size() || count == 0) return std::nullopt;
    uint64_t ms = 0;
    for (size_t k = i + 1; k < field.size(); ++k) {
        if (field[k] < '0' || field[k] > '9') return std::nullopt;
        ms = ms * 10 + static_cast<uint64_t>(field[k] - '0');
    }
    const uint64_t hours = count == 2 ? parts[0] : 0;
    const uint64_t minutes = count == 2 ? parts[1] : parts[0];
    if (minutes > 59 || value > 59) return std::nullopt;
    return ((hours * 60 + minutes) * 60 + value) * 1000 + ms;
}

} // namespace

std::vector<TextPiece> SpokenPieces(std::u16string_view text)
{
    std::vector<TextPiece> pieces;
    bool paragraph = true;
    uint32_t begin = 0;
    const auto size = static_cast<uint32_t>(text.size());
    for (uint32_t i = 0; i < size; ++i) {
        // A line break ends a piece and makes the next piece open a paragraph. Blank lines keep
        // the flag set, since AddSentence clears it only when it adds a piece.
        if (IsLineBreak(text[i])) {
            AddSentence(text, begin, i, paragraph, pieces);
            paragraph = true;
            begin = i + 1;
        } else if (EndsSentence(text[i])) {
            // The end runs over repeated marks and closing quotes, so "?!" and a closing quotation
            // mark stay with their sentence. A mark followed directly by a non-blank ends no
            // sentence.
            uint32_t end = i + 1;
            while (end < size && (EndsSentence(text[end]) || ClosesQuote(text[end]))) ++end;
            if (end < size && !IsBlank(text[end])) continue; // "3.14", "e.g."
            AddSentence(text, begin, end, paragraph, pieces);
            begin = end;
            // Set one short so the loop's ++i resumes at end.
            i = end - 1;
        }
    }
    // The tail after the last sentence end becomes the final piece; a blank tail adds nothing.
    AddSentence(text, begin, size, paragraph, pieces);
    return pieces;
}

WideText PieceText(std::u16string_view text, const TextPiece& piece)
{
    WideText line;
    bool blank = false;
    for (uint32_t i = piece.begin; i < piece.end && i < text.size(); ++i) {
        // Blanks and control characters collapse into one space between words, with none at either
        // end, so each cue is a single line.
        if (IsBlank(text[i]) || text[i] < 0x20) {
            blank = true;
            continue;
        }
        if (blank && !line.empty()) line += u' ';
        blank = false;
        line += text[i];
    }
    return line;
}

std::vector<WideText> CueTexts(std::u16string_view text)
{
    std::vector<WideText> texts;
    for (const TextPiece& piece : SpokenPieces(text)) texts.push_back(PieceText(text, piece));
    return texts;
}

std::vector<Cue> CuesFromMarks(std::u16string_view text, const SpeechTiming& timing, uint64_t totalSamples)
{
    const std::vector<TextPiece> pieces = SpokenPieces(text);
    if (pieces.empty() || timing.sampleRate == 0) return {};
    std::vector<Span> spans(pieces.size());
    size_t piece = 0;
    for (const SpeechMark& mark : timing.marks) {
        // Marks come in the order spoken, so their pieces do too.
        while (piece < pieces.size() && mark.textBegin >= pieces[piece].end) ++piece;
        if (piece == pieces.size()) break;
        // A mark that lands between pieces, on trimmed blanks, is skipped. Marks beyond the last
        // piece end the loop.
        if (mark.textBegin < pieces[piece].begin) continue;
        Span& span = spans[piece];
        // A piece spans from its earliest mark start to its latest mark end; pieces no mark
        // reaches are timed by FillCues.
        if (!span.start || mark.sampleBegin < *span.start) span.start = mark.sampleBegin;
        if (!span.end || mark.sampleEnd > *span.end) span.end = mark.sampleEnd;
    }
    uint64_t last = totalSamples;
    // The last piece may run to the later of totalSamples and the latest mark end.
    for (const SpeechMark& mark : timing.marks) last = std::max(last, mark.sampleEnd);
    return FillCues(text, pieces, std::move(spans), 0, last, timing.sampleRate);
}

std::vector<Cue> CuesFromPauses(std::u16string_view text, const SpeechPauses& speech)
{
    const std::vector<TextPiece> pieces = SpokenPieces(text);
    if (pieces.empty() || speech.sampleRate == 0) return {};
    // A single piece has no boundaries and simply spans the sound.
    const size_t n = pieces.size() - 1; // boundaries: boundary k ends piece k
    const size_t m = speech.pauses.size();
    std::vector<uint64_t> characters(pieces.size() + 1, 0); // before each piece
    for (size_t i = 0; i < pieces.size(); ++i) characters[i + 1] = characters[i] + (pieces[i].end - pieces[i].begin);
    const uint64_t span = speech.soundEnd > speech.soundBegin ? speech.soundEnd - speech.soundBegin : 0;
    // Where the lengths put each boundary, and what leaving it without a pause costs: a sentence
    // ends in a pause all but always, a clause only sometimes.
    std::vector<uint64_t> estimate(n);
    std::vector<uint64_t> unplaced(n);
    for (size_t k = 0; k < n; ++k) {
        // Example: sound from 0 to 48000 at 24000 Hz, with pieces of 12 and 36 units, puts the
        // only boundary at 12000.
        estimate[k] = speech.soundBegin + span * characters[k + 1] / std::max<uint64_t>(characters.back(), 1);
        const char16_t last = text[pieces[k].end - 1];
        const bool sentence = EndsSentence(last) || ClosesQuote(last) || pieces[k + 1].startsParagraph;
        // A sentence end left without a pause costs at least one second of samples (or a tenth of
        // the sound); a clause costs 0.3 s. In the example, a pause centred on 13000 costs 1000
        // against 24000, so it is used.
        unplaced[k] = sentence ? std::max<uint64_t>(speech.sampleRate, span / 10) : speech.sampleRate * 3 / 10;
    }
    // The cheapest placement in order: cost[k][p] after the first k boundaries with the first p
    // pauses spent (a pause may go unused, as a comma's does), each placed boundary costing its
    // distance from the estimate.
    constexpr uint64_t kNever = ~uint64_t{0} / 4;
    // kNever is a quarter of the range, so adding a distance to it cannot overflow. States still
    // at kNever are unreachable.
    std::vector<std::vector<uint64_t>> cost(n + 1, std::vector<uint64_t>(m + 1, kNever));
    std::vector<std::vector<uint8_t>> placed(n + 1, std::vector<uint8_t>(m + 1, 0));
    for (size_t p = 0; p <= m; ++p) cost[0][p] = 0;
    for (size_t k = 0; k < n; ++k) {
        uint64_t best = kNever; // cheapest cost[k][q] for q <= p
        uint64_t bestBefore = kNever; // for q <= p - 1
        // best and bestBefore are running minima of row k. Leaving boundary k unplaced may follow
        // any state with at most p pauses spent; placing it on pause p - 1 needs a state with
        // fewer.
        for (size_t p = 0; p <= m; ++p) {
            bestBefore = best;
            best = std::min(best, cost[k][p]);
            cost[k + 1][p] = best + unplaced[k];
            if (p == 0 || bestBefore >= kNever) continue;
            const Pause& pause = speech.pauses[p - 1];
            const uint64_t middle = (pause.begin + pause.end) / 2;
            const uint64_t distance = middle > estimate[k] ? middle - estimate[k] : estimate[k] - middle;
            if (bestBefore + distance < cost[k + 1][p]) {
                cost[k + 1][p] = bestBefore + distance;
                placed[k + 1][p] = 1;
            }
        }
    }
    std::vector<Span> spans(pieces.size());
    // The first piece starts and the last ends with the sound; every other edge comes from a
    // placed pause or from FillCues.
    spans.front().start = speech.soundBegin;
    spans.back().end = speech.soundEnd;
    // The cheapest final count wins; pauses past it go unused.
    size_t p = static_cast<size_t>(std::min_element(cost[n].begin(), cost[n].end()) - cost[n].begin());
    for (size_t k = n; k > 0; --k) {
        // Back to the pause count this step came from: the cheapest at or below p (before p when
        // the boundary took pause p - 1).
        if (placed[k][p]) {
            // The silence itself belongs to neither cue: piece k - 1 ends where the pause begins
            // and piece k starts where it ends.
            spans[k - 1].end = speech.pauses[p - 1].begin;
            spans[k].start = speech.pauses[p - 1].end;
            --p;
        }
        size_t q = p;
        // Any minimum here matches the cost the forward pass used, so a tie may choose a different
        // but equally cheap path.
        for (size_t r = 0; r <= p; ++r) {
            if (cost[k - 1][r] < cost[k - 1][q]) q = r;
        }
        p = q;
    }
    return FillCues(text, pieces, std::move(spans), speech.soundBegin, speech.soundEnd, speech.sampleRate);
}

void ShiftCues(std::vector<Cue>& cues, uint64_t offsetMs)
{
    for (Cue& cue : cues) {
        cue.startMs += offsetMs;
        cue.endMs += offsetMs;
    }
}

std::string CueTime(uint64_t ms, TimedTextFormat format)
{
    char text[48];
    // 3723456 ms gives "01:02:03.456", with a comma for SRT. Hours are not wrapped, and past 99
    // the field just widens.
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu%c%03llu", static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                  format == TimedTextFormat::Srt ? ',' : '.', static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string SubtitleExtension(TimedTextFormat format)
{
    switch (format) {
    case TimedTextFormat::WebVtt: return ".vtt";
    case TimedTextFormat::Srt: return ".srt";
    case TimedTextFormat::None: break;
    }
    // None gives an empty extension, which makes SubtitlePathOf remove the audio extension.
    return {};
}

std::string SubtitleText(const std::vector<Cue>& cues, TimedTextFormat format, uint32_t fingerprint)
{
    std::string out;
    // Only WebVTT carries the fingerprint, in a NOTE block that ParseSubtitleText reads back. Cues
    // are numbered from 1 as identifier lines, which the parser skips.
    if (format == TimedTextFormat::WebVtt) out = "WEBVTT\n\nNOTE fingerprint " + std::to_string(fingerprint) + "\n\n";
    size_t number = 0;
    for (const Cue& cue : cues) {
        out += std::to_string(++number) + "\n";
        out += CueTime(cue.startMs, format) + " --> " + CueTime(cue.endMs, format) + "\n";
        AppendEscaped(out, ToUtf8(cue.text), format);
        out += "\n\n";
    }
    return out;
}

std::optional<SubtitleContent> ParseSubtitleText(std::string_view text, TimedTextFormat format)
{
    std::istringstream in{std::string(text)};
    std::string line;
    SubtitleContent content;
    // A WebVTT file must open with its signature; SRT has no header.
    if (format == TimedTextFormat::WebVtt && (!std::getline(in, line) || line.rfind("WEBVTT", 0) != 0)) return std::nullopt;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.rfind("NOTE", 0) == 0) {
            const std::string prefix = "NOTE fingerprint ";
            if (line.rfind(prefix, 0) == 0) {
                content.fingerprint = static_cast<uint32_t>(ReadDecimal(FromUtf8(line.substr(prefix.size()))));
            }
            // A NOTE block runs to the next blank line, so its other lines are never taken for
            // cues.
            while (std::getline(in, line) && !line.empty()) {
            }
            continue;
        }
        // An identifier line comes before the times.
        if (line.find("-->") == std::string::npos && !std::getline(in, line)) return std::nullopt;
        const size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos) return std::nullopt;
        const std::optional<uint64_t> start = ReadCueTime(line.substr(0, arrow));
        std::string endField = line.substr(arrow + 5);
        endField = endField.substr(0, endField.find(' ')); // WebVTT cue settings follow
        const std::optional<uint64_t> end = ReadCueTime(endField);
        // One cue that fails to parse or ends before it starts makes the whole file unreadable.
        if (!start || !end || *end < *start) return std::nullopt;
        std::string body;
        while (std::getline(in, line) && !line.empty()) body += (body.empty() ? "" : " ") + line;
        content.cues.push_back({*start, *end, FromUtf8(format == TimedTextFormat::WebVtt ? Unescaped(body) : body)});
    }
    return content;
}

bool SubtitleFileIsCurrent(const std::filesystem::path& path, TimedTextFormat format, uint32_t fingerprint,
                           const std::vector<WideText>& texts)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<SubtitleContent> content = ParseSubtitleText(bytes, format);
    // Cue times are not compared, only the count and text of each cue and, for WebVTT, the
    // fingerprint. A missing or unparsable file counts as out of date.
    if (!content || content->cues.size() != texts.size()) return false;
    if (format == TimedTextFormat::WebVtt && content->fingerprint != fingerprint) return false;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (content->cues[i].text != texts[i]) return false;
    }
    return true;
}

std::filesystem::path SubtitlePathOf(const std::filesystem::path& audio, TimedTextFormat format)
{
    std::filesystem::path path = audio;
    return path.replace_extension(SubtitleExtension(format));
}

TimedTextFormat FragmentTimedText(const ConversionSettings& settings)
{
    // Read-along brings WebVTT when no format was chosen; a chosen SRT is kept.
    if (settings.timedText == TimedTextFormat::None && settings.readAlong) return TimedTextFormat::WebVtt;
    return settings.timedText;
}
