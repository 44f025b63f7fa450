#pragma once
// The ID3 tag operations. Each set operation sets one value and saves the file at once; on a null
// reference it does nothing. A save reports no failed write, so a file that must come out whole
// is tagged through RewriteWithTags, which writes it once, checked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <taglib/fileref.h>
#include <taglib/tstring.h>

#include "Failure.h"
#include "WideText.h"

/// Opens a file for the tag operations (TagLib's defaults: audio properties read with average
/// accuracy); a null reference when the library cannot open or does not recognise it, or when
/// path is not a regular file itself (a link, a FIFO: see FileEntry.h). Any thread.
TagLib::FileRef OpenTagFile(const std::filesystem::path& path);

/// Tags a copy of the file in memory (tag gets it as OpenTagFile would, an MP4 by its ".m4a" or
/// ".m4b" name, an MP3 otherwise) and writes the file anew from that copy, every write checked and
/// the file flushed to disk before it returns. TagLib's own writes report no failure, so a file
/// tagged in place on a full disk could lose its audio without a word. Fails, naming the path and
/// the system error, when the file cannot be read or written; the file is then no longer whole.
/// Any thread.
Result<> RewriteWithTags(const std::filesystem::path& path, const std::function<void(TagLib::FileRef&)>& tag);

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
