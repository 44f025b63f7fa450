/*
 * Writes a book's tags into MP3 and MP4 files and reads back whether a file carries the
 * fingerprint stamp. SetBookTags picks the file kind by dynamic_cast and hands its tag to the
 * matching PutBookTags overload, then saves once and seeks to 0. Each overload replaces every
 * field with the JoinTags value, or removes it when that value is empty, and writes the stamp
 * last. CarriesStamp looks for the stamp in the same TXXX frame or freeform atom, and falls back
 * to the comment only when neither exists.
 */
#include "FileTags.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "Mp3Tags.h"
#include "Records.h"

namespace {

// The names audiobook players look for a series by where a format has no field of its own.
constexpr char kSeriesName[] = "SERIES";
constexpr char kSeriesPartName[] = "SERIES-PART";
constexpr char kDescriptionName[] = "DESCRIPTION";
// Owner of the freeform atoms for language and series, which FreeformKey joins into
// "----:owner:name" keys.
constexpr char kAppleOwner[] = "com.apple.iTunes";

// Passes every field but the description and language through OneLineValue before converting it.
TagLib::String OneLineTag(const WideText& value) { return ToTagString(OneLineValue(value)); }

// Track 3 of 12 gives "3/12", track 3 with a count of 0 gives "3", and track 0 gives empty text,
// so the TRCK frame is removed.
WideText TrackText(const JoinTags& tags)
{
    if (tags.track == 0) return {};
    WideText text = ToWide(tags.track);
    if (tags.trackCount > 0) text += u"/" + ToWide(tags.trackCount);
    return text;
}

// A whole number as the movement-number atom keeps it; 0 for "2.5", "II" or nothing.
int WholeNumber(const WideText& text)
{
    // Empty text has no number.
    if (text.empty()) return 0;
    // Any non-digit rejects the whole text, so ReadDecimal only ever sees digits.
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
    }
    const int64_t value = ReadDecimal(text);
    // Only 1 to 999999 pass: "0" or "1234567" give 0, and PutBookTags then removes the
    // movement-number atom.
    return value > 0 && value < 1000000 ? static_cast<int>(value) : 0;
}

// Removes every frame with this id first, so no duplicate is left, and an empty value leaves none
// at all.
void PutTextFrame(TagLib::ID3v2::Tag& tag, const char* id, const TagLib::String& value)
{
    tag.removeFrames(id);
    if (value.isEmpty()) return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(value);
    tag.addFrame(frame); // the tag owns it from here
}

void PutUserFrame(TagLib::ID3v2::Tag& tag, const char* description, const TagLib::String& value)
{
    while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description)) tag.removeFrame(old);
    if (value.isEmpty()) return;
    tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(description, TagLib::StringList(value),
                                                                 TagLib::String::UTF8));
}

// FreeformKey(kAppleOwner, "LANGUAGE") gives "----:com.apple.iTunes:LANGUAGE".
TagLib::String FreeformKey(const char* owner, const char* name)
{
    return TagLib::String("----:") + owner + ":" + name;
}

void PutAtom(TagLib::MP4::Tag& tag, const TagLib::String& key, const TagLib::String& value)
{
    // An empty value removes the item instead of storing an empty list.
    if (value.isEmpty()) {
        tag.removeItem(key);
    } else {
        tag.setItem(key, TagLib::StringList(value));
    }
}

TagLib::String StampText(const JoinTags& tags)
{
    // Without a stamp this is empty, so the stamp frame or atom is removed rather than left stale.
    return tags.stamp ? ToTagString(ToWide(*tags.stamp)) : TagLib::String();
}

} // namespace

void PutBookTags(TagLib::ID3v2::Tag& tag, const JoinTags& tags)
{
    tag.setTitle(OneLineTag(tags.title));
    tag.setArtist(OneLineTag(tags.artist));
    tag.setAlbum(OneLineTag(tags.album));
    tag.setGenre(OneLineTag(tags.genre));
    tag.setYear(tags.year);
    // The album artist repeats the artist.
    PutTextFrame(tag, "TPE2", OneLineTag(tags.artist));
    PutTextFrame(tag, "TRCK", ToTagString(TrackText(tags)));
    PutTextFrame(tag, "TCOM", OneLineTag(tags.narrator));
    PutTextFrame(tag, "TPUB", OneLineTag(tags.publisher));
    PutTextFrame(tag, "TLAN", TagLib::String(tags.language));
    PutTextFrame(tag, "MVNM", OneLineTag(tags.series));
    // The movement number is written only alongside a series; with no series it is empty, so a
    // leftover MVIN frame is removed.
    PutTextFrame(tag, "MVIN", tags.series.empty() ? TagLib::String() : OneLineTag(tags.seriesNumber));
    PutUserFrame(tag, kSeriesName, OneLineTag(tags.series));
    PutUserFrame(tag, kSeriesPartName, tags.series.empty() ? TagLib::String() : OneLineTag(tags.seriesNumber));
    PutUserFrame(tag, kDescriptionName, ToTagString(tags.description));
    // The description goes into the comment too, besides TXXX DESCRIPTION.
    tag.setComment(ToTagString(tags.description));
    const std::string coverType = CoverMimeType(tags.cover);
    // APIC is removed whatever the cover is, so an image that is neither JPEG nor PNG leaves the
    // file with no cover.
    tag.removeFrames("APIC");
    if (!coverType.empty()) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType(coverType);
        picture->setPicture(TagLib::ByteVector(tags.cover.data(), static_cast<unsigned int>(tags.cover.size())));
        tag.addFrame(picture);
    }
    // The stamp last: a file that carries it carries everything else.
    PutUserFrame(tag, kStampFrameName, StampText(tags));
}

void PutBookTags(TagLib::MP4::Tag& tag, const JoinTags& tags)
{
    tag.setTitle(OneLineTag(tags.title));
    tag.setArtist(OneLineTag(tags.artist));
    tag.setAlbum(OneLineTag(tags.album));
    tag.setGenre(OneLineTag(tags.genre));
    tag.setYear(tags.year);
    PutAtom(tag, "aART", OneLineTag(tags.artist));
    // Only a track above 0 writes trkn; a trackCount of 0 is stored as it is.
    if (tags.track > 0) {
        tag.setItem("trkn", TagLib::MP4::Item(static_cast<int>(tags.track), static_cast<int>(tags.trackCount)));
    } else {
        tag.removeItem("trkn");
    }
    PutAtom(tag, "\251wrt", OneLineTag(tags.narrator));
    PutAtom(tag, "\251pub", OneLineTag(tags.publisher));
    PutAtom(tag, FreeformKey(kAppleOwner, "LANGUAGE"), TagLib::String(tags.language));
    PutAtom(tag, "\251mvn", OneLineTag(tags.series));
    // Only a whole series number fills the numeric movement atom: "2.5" removes it, while
    // SERIES-PART below still keeps the text "2.5".
    const int seriesNumber = tags.series.empty() ? 0 : WholeNumber(tags.seriesNumber);
    if (seriesNumber > 0) {
        tag.setItem("\251mvi", TagLib::MP4::Item(seriesNumber));
    } else {
        tag.removeItem("\251mvi");
    }
    PutAtom(tag, FreeformKey(kAppleOwner, kSeriesName), OneLineTag(tags.series));
    PutAtom(tag, FreeformKey(kAppleOwner, kSeriesPartName),
            tags.series.empty() ? TagLib::String() : OneLineTag(tags.seriesNumber));
    PutAtom(tag, "desc", ToTagString(tags.description));
    tag.setComment(ToTagString(tags.description));
    const std::string coverType = CoverMimeType(tags.cover);
    // Unlike the ID3v2 overload, an unrecognised cover leaves any existing covr item in place.
    if (!coverType.empty()) {
        // CoverMimeType returns only JPEG or PNG types, so anything but PNG is JPEG here.
        const auto format = coverType == "image/png" ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(
            format, TagLib::ByteVector(tags.cover.data(), static_cast<unsigned int>(tags.cover.size()))));
        tag.setItem("covr", covers);
    }
    PutAtom(tag, FreeformKey(kStampAtomOwner, kStampFrameName), StampText(tags));
}

void SetBookTags(TagLib::FileRef& file, const JoinTags& tags)
{
    // A null reference writes and saves nothing.
    if (file.isNull()) return;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
        // The ID3v1 tag (when the file has one) gets what fits it; the ID3v2 tag gets everything.
        if (TagLib::Tag* both = file.tag()) {
            // Writing through the combined tag fills the ID3v1 tag too, when the file has one.
            both->setTitle(OneLineTag(tags.title));
            both->setArtist(OneLineTag(tags.artist));
            both->setAlbum(OneLineTag(tags.album));
            both->setGenre(OneLineTag(tags.genre));
            both->setYear(tags.year);
            both->setTrack(tags.track);
            // The comment is cleared here so that the ID3v1 comment stays empty; the ID3v2 comment
            // is set again by PutBookTags.
            both->setComment(TagLib::String());
        }
        // true makes the ID3v2 tag when the file has none yet.
        PutBookTags(*mpeg->ID3v2Tag(true), tags);
        // Not synchronised: the ID3v1 comment would take the description's first 28 characters,
        // which readers that merge both tags show as a second comment.
        mpeg->save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate);
        // TagLib writes through stdio; the seek puts its last block on disk now (see Mp3Tags).
        mpeg->seek(0);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.file())) {
        // An MP4 without a tag is neither written nor saved.
        if (mp4->tag() == nullptr) return;
        PutBookTags(*mp4->tag(), tags);
        mp4->save();
        mp4->seek(0);
    }
}

bool CarriesStamp(TagLib::FileRef& file, uint32_t stamp)
{
    if (file.isNull()) return false;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
        // false only looks the tag up; it does not make one in the file.
        TagLib::ID3v2::Tag* tag = mpeg->ID3v2Tag(false);
        const auto* frame = tag ? TagLib::ID3v2::UserTextIdentificationFrame::find(tag, kStampFrameName) : nullptr;
        // A stamp frame that is present settles the answer, so a mismatch returns false without
        // looking at the comment.
        if (frame != nullptr) {
            const TagLib::StringList values = frame->fieldList();
            // The first field is the frame's description; the value follows it.
            return values.size() >= 2 && CommentMatchesFingerprint(FromTagString(values[1]), stamp);
        }
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.file())) {
        const TagLib::String key = FreeformKey(kStampAtomOwner, kStampFrameName);
        // As with the MP3 frame, a present atom decides the result on its own.
        if (mp4->tag() != nullptr && mp4->tag()->contains(key)) {
            const TagLib::StringList values = mp4->tag()->item(key).toStringList();
            return !values.isEmpty() && CommentMatchesFingerprint(FromTagString(values.front()), stamp);
        }
    }
    // Made before the stamp had a frame of its own: the comment held it.
    return CommentMatchesFingerprint(GetComment(file), stamp);
}
