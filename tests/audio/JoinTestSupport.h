#pragma once
// Spoken fragments made by the real engine and encoders, and what ffprobe (FFmpeg's own reader,
// sharing no code with ours) says about the files made of them.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AudioTestSupport.h"

/// ffprobe's JSON view of a file: format, streams and chapters (packets counted when asked).
inline nlohmann::json Probe(const std::filesystem::path& file, bool countPackets = false)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                                     "-show_streams", "-show_chapters"};
    if (countPackets) argv.push_back("-count_packets");
    argv.push_back(file.string());
    const ProcessResult r = RunProcess(argv);
    if (r.status != 0) {
        ADD_FAILURE() << "ffprobe " << file << ": " << r.err;
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(r.out);
}

inline double ProbeSeconds(const nlohmann::json& probe) { return std::stod(probe["format"]["duration"].get<std::string>()); }

/// espeak-ng speaking the text into wav; fails the test when it cannot.
inline void Speak(const std::string& text, const std::filesystem::path& wav, const std::string& voice = "en")
{
    ASSERT_EQ(RunProcess({"espeak-ng", "-v", voice, "-w", wav.string(), text}).status, 0);
}

/// A valid 1x1 PNG image.
inline std::string TinyPng()
{
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D,
        0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}
