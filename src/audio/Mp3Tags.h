#pragma once
// The ID3 tag operations. Each set operation sets one value and saves the file at once, so every
// operation on its own leaves a complete, tagged file; on a null reference it does nothing.

#include <cstdint>
#include <filesystem>
#include <string>

#include <taglib/fileref.h>
#include <taglib/tstring.h>

#include "WideText.h"

/// Opens a file for the tag operations (TagLib's defaults: audio properties read with average
/// accuracy); a null reference when the library cannot open or does not recognise it, or when
/// path is not a regular file itself (a link, a FIFO: see FileEntry.h). Any thread.
TagLib::FileRef OpenTagFile(const std::filesystem::path& path);

/// The four text tags are one line each: control characters become blanks (OneLineValue).
void SetTitle(TagLib::FileRef& file, const WideText& value);
void SetArtist(TagLib::FileRef& file, const WideText& value);
void SetAlbum(TagLib::FileRef& file, const WideText& value);
void SetGenre(TagLib::FileRef& file, const WideText& value);
void SetYear(TagLib::FileRef& file, unsigned int value);
void SetTrack(TagLib::FileRef& file, unsigned int value);
void SetComment(TagLib::FileRef& file, const WideText& value);
/// Makes image (JPEG or PNG bytes) the front-cover picture of the MP3's ID3v2 tag, in place of
/// any picture it held, and saves; nothing on a null reference, a file that is no MP3 or no bytes.
void SetCover(TagLib::FileRef& file, const std::string& image);
/// The comment text, or empty for a null reference or a file without a tag.
WideText GetComment(TagLib::FileRef& file);

/// The year tag for a year text: its leading decimal integer, or 0 (no year) when it has none
/// or the number is negative or too large for the tag.
unsigned int YearTagValue(const WideText& yearText);
/// True when the comment, read as a decimal integer and compared as a signed 64-bit value,
/// equals the fingerprint.
bool CommentMatchesFingerprint(const WideText& comment, uint32_t fingerprint);

/// Lossless conversions between wide text and TagLib strings (characters outside the BMP kept).
TagLib::String ToTagString(const WideText& text);
WideText FromTagString(const TagLib::String& text);
