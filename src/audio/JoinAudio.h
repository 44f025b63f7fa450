#pragma once
// One file per book: a book's fragment files joined, without encoding anything again, into one
// M4B (from the AAC fragments) or one MP3 (from the MP3 fragments), with a chapter mark at the
// start of each chapter's first fragment, the book's tags and its cover.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Failure.h"
#include "MeasureAudio.h"
#include "WideText.h"

class CancelToken;

/// A chapter mark: the chapter starts with fragment firstFragment (counted from 0).
struct JoinChapter {
    size_t firstFragment = 0;
    WideText title;
};

/// The tags of a file of the book (the joined file, or a fragment's). cover holds the bytes of a
/// JPEG or PNG picture (none when empty; any other content is left out); stamp is the file's
/// fingerprint, kept in a private frame (FileTags.h). The author is also the album artist.
struct JoinTags {
    WideText title;
    WideText artist;
    WideText album;
    WideText genre;
    unsigned int year = 0;
    std::string cover;
    std::optional<uint32_t> stamp;
    WideText narrator;
    WideText description;
    WideText publisher;
    WideText series;
    WideText seriesNumber;
    /// ISO 639-2 ("eng"); empty when the book's language is not known.
    std::string language;
    /// A fragment's place among the book's fragments, counted from 1; 0 for the joined file.
    unsigned int track = 0;
    unsigned int trackCount = 0;
};

/// A chapter's place in the joined stream, in samples at its sample rate.
struct ChapterSpan {
    int64_t start = 0;
    int64_t end = 0;
    WideText title;
};

/// Where each chapter starts and ends, from the fragments' lengths in samples: a chapter runs
/// from its first fragment to the next chapter's (the last to the end). Chapters whose first
/// fragment does not exist, or does not follow the one before, are left out; titles are cut to
/// kChapterTitleCharacters characters. Any thread.
std::vector<ChapterSpan> PlaceChapters(const std::vector<int64_t>& fragmentSamples,
                                       const std::vector<JoinChapter>& chapters);

/// Remuxes the AAC packets of the fragment files (as EncodeAac makes them, in order) into an
/// audiobook (M4B) at outPath: chapters sample-exact from the packet counts, the tags and cover
/// written last (TagLib), media kind "audiobook". The fragments must share their audio format.
/// Checks the cancel token between fragments. Done, it gives the audio's length in samples and
/// the chapters as made, for the caller to read the file back against; unless done, outPath
/// holds no usable file (the caller removes it). Any thread.
Result<AudioExtent> JoinM4b(const std::vector<std::filesystem::path>& fragments, const std::vector<JoinChapter>& chapters,
                 const JoinTags& tags, const std::filesystem::path& outPath, const CancelToken* cancel = nullptr);

/// Joins the MPEG audio frames of the MP3 fragment files into one MP3 at outPath: their tags and
/// information frames dropped, one new information frame (frame count, byte count, seek table)
/// for the whole stream, and an ID3v2.4 tag in front with the tags, the cover and one CHAP frame
/// per chapter under a CTOC. The fragments must share their MPEG version, sample rate and
/// channel count. Same contract as JoinM4b otherwise.
Result<AudioExtent> JoinMp3(const std::vector<std::filesystem::path>& fragments, const std::vector<JoinChapter>& chapters,
                 const JoinTags& tags, const std::filesystem::path& outPath, const CancelToken* cancel = nullptr);

/// The title as an MP3 chapter frame keeps it: at most kChapterTitleCharacters characters and
/// 126 bytes of UTF-8, cut at a character. FFmpeg (and the players built on it) reads the size
/// of a frame inside a chapter frame as a plain number where ID3v2.4 writes it seven bits to a
/// byte, so a title frame of 128 bytes or more loses its chapter there. Any thread.
WideText Mp3ChapterTitle(std::u16string_view title);

/// The MIME type of a cover picture by its first bytes: "image/jpeg", "image/png", or empty for
/// anything else. Any thread.
std::string CoverMimeType(std::string_view image);
