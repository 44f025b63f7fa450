// parlavox-speak: the speech helper. Reads UTF-8 text from standard input and speaks it into a
// PCM WAV file (--wav) or aloud (--play) with an espeak-ng ("SAPI5") or Flite ("SAPI4") voice;
// or plays the WAV file on its standard input aloud (--play-wav).

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "EngineIds.h"
#include "SpeakEngines.h"

namespace {

const char* const kUsage =
    "Usage: parlavox-speak --engine SAPI5|SAPI4 --list\n"
    "       parlavox-speak --engine SAPI5|SAPI4 --voice NAME [--rate R] [--pitch P] (--wav PATH [--timing PATH] | --play)\n"
    "       parlavox-speak --play-wav\n"
    "\n"
    "Speaks the UTF-8 text on standard input. --rate and --pitch run from -10 to +10 (0 normal).\n"
    "Into a file, the bytes 0x1E, milliseconds in decimal, 0x1F make a silence; the text on either\n"
    "side is spoken apart.\n"
    "--wav writes a 16-bit PCM WAV file; --play speaks to the default audio output.\n"
    "--timing writes where each sentence and word lies in the WAV: \"rate N\", then one line each,\n"
    "\"s|w TEXTBEGIN TEXTEND SAMPLEBEGIN SAMPLEEND\" (text in bytes of the input).\n"
    "--play-wav plays the 16-bit PCM WAV file on standard input aloud.\n"
    "--list prints the engine's voices, one a line. Exit status 0 only when the job is complete.\n";

// Exit status 2 marks a bad command line, apart from Fail's 1 for a job that failed.
int Usage(const std::string& message)
{
    std::cerr << "parlavox-speak: " << message << "\n" << kUsage;
    return 2;
}

// Accepts only a whole decimal number from -1000 to 1000: "", "5x" and "2000" all fail, because
// the parse must end exactly at the terminator.
bool ReadInt(const char* text, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000 || v > 1000) return false;
    value = static_cast<int>(v);
    return true;
}

// Reads descriptor 0 in 64 KiB chunks until end of input, keeping the bytes exactly as they come.
// A read interrupted by a signal is retried; any other error gives false.
bool ReadInput(std::string& text)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string engine, timingPath;
    SpeakJob job;
    bool list = false, play = false, playWav = false, haveVoice = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The three flags that take no value are matched before this check, so "--play" may come
        // last, while a trailing "--voice" reports a missing value.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--play") {
            play = true;
        } else if (arg == "--play-wav") {
            playWav = true;
        } else if (!hasValue) {
            return Usage("missing value after " + arg);
        } else if (arg == "--engine") {
            engine = argv[++i];
        } else if (arg == "--voice") {
            job.voice = argv[++i];
            haveVoice = true;
        } else if (arg == "--wav") {
            job.wavPath = argv[++i];
            if (job.wavPath.empty()) return Usage("empty --wav path");
        } else if (arg == "--timing") {
            timingPath = argv[++i];
            if (timingPath.empty()) return Usage("empty --timing path");
        } else if (arg == "--rate" || arg == "--pitch") {
            // The flag's name chooses whether the number is stored in rate or in pitch.
            if (!ReadInt(argv[++i], arg == "--rate" ? job.rate : job.pitch)) return Usage("bad number for " + arg);
        } else {
            return Usage("unknown argument " + arg);
        }
    }
    if (playWav) {
        // --play-wav must stand alone: argc 2 is the program's name plus this flag.
        if (argc != 2) return Usage("--play-wav takes no other argument");
        std::string wav;
        if (!ReadInput(wav)) return Fail("cannot read the WAV file from standard input");
        return PlayWav(wav);
    }
    // The engine is checked only after --play-wav, which needs none, and before --list, which
    // needs one.
    if (engine != kEspeakEngineId && engine != kFliteEngineId) return Usage("--engine must be SAPI5 or SAPI4");
    if (list) return engine == kEspeakEngineId ? ListEspeak() : ListFlite();
    if (!haveVoice) return Usage("--voice is required");
    // play equals "a WAV path was given" exactly when both or neither were given; both cases are
    // refused.
    if (play == !job.wavPath.empty()) return Usage("give exactly one of --wav and --play");
    if (play && !timingPath.empty()) return Usage("--timing goes with --wav");

    if (!play) {
        // A file job dies with the program that waits for it, rather than finishing a WAV that
        // nobody will delete.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
    if (!ReadInput(job.text)) return Fail("cannot read the text from standard input");
    // The engines take a zero-terminated text; a stray zero would cut the book short.
    for (char& c : job.text) {
        if (c == '\0') c = ' ';
    }
    // The markers are removed: job.text is rebuilt as the pieces joined, so timing offsets count
    // bytes of that text.
    job.pieces = ReadPieces(job.text);
    job.text.clear();
    for (const SpeechPiece& piece : job.pieces) job.text += piece.text;
    // The timing lives on main's stack. The job points at it only when a timing file was asked
    // for; the engine fills it while speaking.
    SpeechTiming timing;
    if (!timingPath.empty()) job.timing = &timing;
    const int status = engine == kEspeakEngineId ? SpeakWithEspeak(job) : SpeakWithFlite(job);
    // A timing file is written only after the engine reports success; on failure none is created.
    if (status != 0 || timingPath.empty()) return status;
    std::ofstream out(timingPath, std::ios::binary | std::ios::trunc);
    out << FormatSpeechTiming(timing);
    out.close();
    // The stream's state after close reflects both the writing and the closing; either failing
    // yields status 1.
    return out ? 0 : Fail("cannot write " + timingPath);
}
