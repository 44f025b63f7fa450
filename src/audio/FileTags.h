#pragma once
// The tags a file of the book carries, written the same into an MP3's ID3v2.4 tag and an MP4's
// atoms, and the fingerprint stamp, which lives in a private frame so that the comment stays the
// user's: a TXXX frame in an MP3, a freeform atom in an MP4.

#include <cstdint>

#include <taglib/fileref.h>

#include "JoinAudio.h"

namespace TagLib {
namespace ID3v2 {
class Tag;
}
namespace MP4 {
class Tag;
}
} // namespace TagLib

/// The description of the TXXX frame and the name of the freeform atom that hold the stamp.
constexpr char kStampFrameName[] = "PARLAVOX_STAMP";
/// The freeform atom's owner ("mean").
constexpr char kStampAtomOwner[] = "org.parlavox";

/// Every tag but the chapters into an ID3v2 tag: title, artist and album artist (the author),
/// album, genre, year, track with total, narrator as composer, publisher, language, series
/// (movement name and number, and TXXX SERIES / SERIES-PART), the description (as the comment
/// and TXXX DESCRIPTION), the cover and the stamp. Empty values write no frame. Any thread.
void PutBookTags(TagLib::ID3v2::Tag& tag, const JoinTags& tags);
/// The same into an MP4's atoms (the description as "desc" and the comment).
void PutBookTags(TagLib::MP4::Tag& tag, const JoinTags& tags);

/// The tags into an open MP3 or MP4 file and saves it once; nothing for a null reference or a
/// file of another kind. Any thread.
void SetBookTags(TagLib::FileRef& file, const JoinTags& tags);

/// Whether the file carries the stamp: in its private frame, or, for a file without one (every
/// file made before the stamp had its own frame), in its comment as a decimal number. False for
/// a null reference. Any thread.
bool CarriesStamp(TagLib::FileRef& file, uint32_t stamp);
