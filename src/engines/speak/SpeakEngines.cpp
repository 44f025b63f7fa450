/*
 * Splits the helper's input into pieces at its break markers and speaks them one after another
 * into one WAV, with silence between them. ReadPieces yields the pieces; SpeakPieces walks them in
 * order. For each piece it hands the speaking callback two places: the text's byte offset within
 * the joined text, and the frame already reached in the writer. The engine can then place its
 * timing marks in the whole. Fail is the helper's shared error exit.
 */
#include "SpeakEngines.h"

#include <cctype>
#include <iostream>

#include "WavWriter.h"

int Fail(const std::string& message)
{
    std::cerr << "parlavox-speak: " << message << std::endl;
    return 1;
}

std::vector<SpeechPiece> ReadPieces(const std::string& input)
{
    // Starts with one empty piece, so text before the first break, or an empty input, has a piece
    // to land in. Each break closes the current piece and opens a new one: n breaks give n+1
    // pieces.
    std::vector<SpeechPiece> pieces(1);
    size_t at = 0;
    while (at < input.size()) {
        const size_t mark = input.find('\x1E', at);
        // A 0x1E with no 0x1F after it is no break: the rest of the input, that byte included,
        // stays text.
        const size_t end = mark == std::string::npos ? std::string::npos : input.find('\x1F', mark);
        if (end == std::string::npos) {
            pieces.back().text += input.substr(at);
            break;
        }
        pieces.back().text += input.substr(at, mark - at);
        int milliseconds = 0;
        // Non-digits between the markers are skipped. Once the value reaches 600000 no further
        // digit is taken, which keeps the int far from overflow: "1234567" gives 1234567, while
        // "12345678" stops there too.
        for (size_t i = mark + 1; i < end; ++i)
            if (std::isdigit(static_cast<unsigned char>(input[i])) && milliseconds < 600000)
                milliseconds = milliseconds * 10 + (input[i] - '0');
        pieces.back().silenceMs = milliseconds;
        pieces.emplace_back();
        at = end + 1;
    }
    return pieces;
}

bool SpeakPieces(const SpeakJob& job, WavWriter& writer, int channels, const SpeakPiece& speak,
                 const std::function<int()>& sampleRate)
{
    // Counts the bytes of every piece before, blank ones included, so offsets match job.text,
    // which is all pieces joined.
    uint32_t textBase = 0;
    for (const SpeechPiece& piece : job.pieces) {
        // A piece of blanks alone (between two breaks) has nothing to say.
        if (piece.text.find_first_not_of(" \t\r\n\f") != std::string::npos &&
            !speak(piece.text, textBase, writer.Samples() / static_cast<uint64_t>(channels))) {
            return false;
        }
        textBase += static_cast<uint32_t>(piece.text.size());
        // Milliseconds times rate in 64 bits; 500 ms at 22050 Hz gives 11025 frames, written as
        // 11025 × channels zero samples.
        const auto frames = static_cast<size_t>(static_cast<int64_t>(piece.silenceMs) * sampleRate() / 1000);
        if (frames > 0 && !writer.WriteSilence(frames * static_cast<size_t>(channels))) return false;
    }
    return true;
}
