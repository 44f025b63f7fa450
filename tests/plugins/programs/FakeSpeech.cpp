// fake-speech: a speech program for the external-voices tests. It records what it was given and
// writes a WAV of a kind the test chooses.
//
//   fake-speech MODE RECORD [ARG...]
//
// RECORD.args gets every argument (MODE and RECORD included), each followed by a zero byte;
// RECORD.stdin what arrived on standard input, and RECORD.heard every call's standard input one
// after another; RECORD.pid its process id. An argument
// "--wav=PATH" names the WAV to write, "--text=PATH" a file to copy to RECORD.textfile. Modes:
//   pcm16      a mono 16-bit 16000 Hz WAV holding KnownSamples()
//   float2     the same samples as stereo 32-bit float at 22050 Hz, with a LIST chunk first
//   pcm24x     the same samples as 24-bit stereo in the extensible format at 48000 Hz
//   alaw       a mono A-law WAV (a compressed format)
//   empty      a 16-bit WAV without any sample
//   garbage    a file that is no WAV
//   nothing    writes no WAV
//   fail       writes the pcm16 WAV, then exits with status 3
//   hang       never ends (until it is killed)

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "FakeSpeechSamples.h"

namespace {

void Put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// A RIFF WAVE file with the given fmt chunk body, optional chunk before it and data.
std::string Wav(const std::string& fmt, const std::string& data, const std::string& before = {})
{
    std::string body = "WAVE" + before + "fmt ";
    Put32(body, static_cast<uint32_t>(fmt.size()));
    body += fmt + "data";
    Put32(body, static_cast<uint32_t>(data.size()));
    body += data;
    std::string file = "RIFF";
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * channels * bits / 8);
    Put16(fmt, static_cast<uint16_t>(channels * bits / 8));
    Put16(fmt, bits);
    return fmt;
}

std::string MakeWav(const std::string& mode)
{
    const std::vector<int16_t> samples = KnownSamples();
    std::string data;
    if (mode == "pcm16" || mode == "fail") {
        for (int16_t s : samples) Put16(data, static_cast<uint16_t>(s));
        return Wav(Fmt(1, 1, 16000, 16), data);
    }
    if (mode == "float2") {
        for (int16_t s : samples) {
            const float f = s / 32768.0f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put32(data, bits);
            Put32(data, bits);
        }
        return Wav(Fmt(3, 2, 22050, 32), data, std::string("LIST\x04\0\0\0INFO", 12));
    }
    if (mode == "pcm24x") {
        for (int16_t s : samples) {
            for (int channel = 0; channel < 2; ++channel) {
                data += '\0'; // the lowest byte: the 16-bit sample shifted up by eight bits
                Put16(data, static_cast<uint16_t>(s));
            }
        }
        std::string fmt = Fmt(0xFFFE, 2, 48000, 24);
        Put16(fmt, 22);               // size of the extension
        Put16(fmt, 24);               // valid bits
        Put32(fmt, 3);                // channel mask
        Put16(fmt, 1);                // the sub-format GUID: PCM
        fmt += std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14);
        return Wav(fmt, data);
    }
    if (mode == "alaw") return Wav(Fmt(6, 1, 8000, 8), std::string(800, '\xD5'));
    if (mode == "empty") return Wav(Fmt(1, 1, 16000, 16), "");
    return "This is not a WAV file, only some text in its place.";
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::string mode = argv[1], record = argv[2];
    std::string args, wavPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        args += arg + '\0';
        if (arg.rfind("--wav=", 0) == 0) wavPath = arg.substr(6);
        if (arg.rfind("--text=", 0) == 0) {
            std::ifstream in(arg.substr(7), std::ios::binary);
            WriteFile(record + ".textfile", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }
    WriteFile(record + ".args", args);
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    WriteFile(record + ".stdin", input);
    std::ofstream(record + ".heard", std::ios::binary | std::ios::app) << input << '\n';
    WriteFile(record + ".pid", std::to_string(::getpid()));

    if (mode == "hang") {
        for (;;) ::pause();
    }
    if (mode != "nothing" && !wavPath.empty()) WriteFile(wavPath, MakeWav(mode));
    return mode == "fail" ? 3 : 0;
}
