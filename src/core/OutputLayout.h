#pragma once
// Where a fragment's file lands: output folder / "<title>_<key>" / "0001.mp3" ("0001.m4a" for a
// book made into an M4B); a book's joined file lands beside its folder: output folder /
// "<title>_<key>.m4b" (".mp3"). The output format is told apart here alone: BookOutput gives one
// book's paths with the encoder and joiner its format takes.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Failure.h"
#include "JoinAudio.h"
#include "Records.h"
#include "WideText.h"

class CancelToken;
class Leveling;

/// The book folder name "<title>_<key>", made valid on Linux and safe to show: '/', the control
/// characters (NUL, tab, newline, escape, the C1 ones) and the bidirectional controls (U+200E/F,
/// U+202A-202E, U+2066-2069, U+061C) become blanks, and a name longer than the file system
/// allows is shortened (at a character boundary, keeping the "_<key>" suffix) so that the book
/// still converts. Any thread.
std::string BookFolderName(const WideText& title, uint32_t key);

/// "<title>.m3u8", the book's playlist in its folder, made valid as BookFolderName is. Any thread.
std::string PlaylistFileName(const WideText& title);

/// "0001.mp3" for index 0; at least four digits, five from the ten-thousandth fragment on;
/// ".m4a" instead for a book made into an M4B.
std::string FragmentFileName(int32_t index, OutputFormat output = OutputFormat::Fragments);

/// Encodes a fragment's speech (a WAV file) into its file: MP3 (EncodeMp3) or AAC in MP4
/// (EncodeAac, which takes no minimum bitrate and no quality), holding the peaks of leveled speech.
using FragmentEncoder = Result<> (*)(const std::filesystem::path& file, const std::filesystem::path& wav,
                                     float volumeScale, int32_t minBitrate, int32_t maxBitrate, int32_t quality,
                                     const CancelToken* cancel, const Leveling* leveling);
/// Joins a book's fragment files into its one file (JoinM4b, JoinMp3).
using BookJoiner = Result<AudioExtent> (*)(const std::vector<std::filesystem::path>& fragments,
                                           const std::vector<JoinChapter>& chapters, const JoinTags& tags,
                                           const std::filesystem::path& file, const CancelToken* cancel);

/// The encoder of the fragments of a book made into this output. Any thread.
FragmentEncoder EncoderFor(OutputFormat output);
/// The joiner of a book made into this output; null for the fragments output. Any thread.
BookJoiner JoinerFor(OutputFormat output);

/// Where a book's files land and how they are made, for a book (title, key) made into an output
/// format under an output folder: the one place that turns these into names, paths and the
/// encoder and joiner. Any thread.
class BookOutput {
public:
    BookOutput(const std::filesystem::path& outputFolder, const WideText& title, uint32_t key, OutputFormat format);

    OutputFormat Format() const { return m_format; }
    /// output folder / "<title>_<key>".
    const std::filesystem::path& Folder() const { return m_folder; }
    /// book folder / "0001.mp3" ("0001.m4a" for an M4B) for index 0.
    std::filesystem::path FragmentPath(int32_t index) const;
    /// The first count fragments' paths, in order.
    std::vector<std::filesystem::path> FragmentPaths(int32_t count) const;
    /// The book becomes one file beside its folder; the fragments output does not.
    bool Joined() const { return !m_joined.empty(); }
    /// output folder / "<title>_<key>.m4b" (".mp3"); empty when not Joined.
    const std::filesystem::path& JoinedPath() const { return m_joined; }
    /// book folder / "<title>.m3u8".
    std::filesystem::path PlaylistPath() const;
    /// The joined file when Joined, else the book folder: where the book is to be found.
    const std::filesystem::path& FinalPath() const { return Joined() ? m_joined : m_folder; }
    FragmentEncoder Encoder() const { return EncoderFor(m_format); }
    BookJoiner Joiner() const { return JoinerFor(m_format); }

private:
    OutputFormat m_format;
    WideText m_title;
    std::filesystem::path m_folder;
    std::filesystem::path m_joined;
};
