#pragma once
// The read-along book: an EPUB 3 whose text is highlighted as its audio plays (Media Overlays).
// The package's text files are made here as plain strings from the fragments' spoken text and
// cues, so they are tested without audio; writing the zip adds the fragments' audio files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Failure.h"
#include "TimedText.h"
#include "WideText.h"

/// One fragment as the book holds it: its text, its cues (one per SpokenPieces piece), its audio.
struct ReadAlongPart {
    /// Consecutive parts of the same chapter share one document.
    int32_t chapter = -1;
    WideText chapterTitle; ///< empty: the book's title names the document
    WideText spoken;
    std::vector<Cue> cues;
    std::filesystem::path audio; ///< the fragment's file (MP3, or AAC in MP4 as .m4a)
    uint64_t audioMs = 0;        ///< its length; no clip reaches past it
};

struct ReadAlongBook {
    WideText title;
    WideText author;
    WideText narrator; ///< the voice's shown name
    std::string language; ///< BCP 47; "unknown" or empty is written as "und"
    uint32_t key = 0;     ///< the book's key: its identifier stays the same from run to run
    std::string cover;    ///< JPEG or PNG bytes; empty: none
    std::string modified; ///< "2026-01-31T12:00:00Z"
    std::vector<ReadAlongPart> parts;
};

/// A file of the package: its name in the zip and its bytes.
struct PackageFile {
    std::string name;
    std::string bytes;
};

/// The package's text files, mimetype first: container, package document (metadata with the
/// narrator and media:duration of each overlay and the whole), navigation document, one XHTML
/// document per chapter (each sentence an element with an id, the chapter's heading as a heading),
/// one SMIL overlay per document pairing each sentence with its clip, a style sheet, the cover.
/// The audio files are named "audio/0001.mp3" and so on, in part order. Any thread.
std::vector<PackageFile> ReadAlongPackage(const ReadAlongBook& book);

/// The name of part index's audio file in the package.
std::string ReadAlongAudioName(const ReadAlongBook& book, size_t index);

/// Writes the EPUB to path (a zip: the mimetype first and stored, the text deflated, the parts'
/// audio stored as it is). Any thread.
Result<> WriteReadAlongEpub(const ReadAlongBook& book, const std::filesystem::path& path);
