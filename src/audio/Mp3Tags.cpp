/*
 * Reads and writes tags through TagLib. Each setter changes one value and saves at once.
 * RewriteWithTags instead tags an in-memory copy and writes the whole file back with every write
 * checked. Text goes to and from TagLib as UTF-16LE code units, so WideText keeps each character.
 * Two helpers read numbers from tag text: a year for the year tag, and a fingerprint compared
 * against a comment.
 */
#include "Mp3Tags.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>

#include "FileEntry.h"
#include "Finally.h"

#include "Records.h"

namespace {

// Shared by every single-value setter: on a null reference or a file without a tag nothing is set
// or saved.
template <typename Setter>
void SetAndSave(TagLib::FileRef& file, Setter set)
{
    if (file.isNull() || !file.tag()) return;
    set(*file.tag());
    file.save();
    // TagLib writes through stdio and leaves its last block (the ID3v1 tag) in the stream's
    // buffer until the next seek or the close; seeking now puts the whole save on disk before
    // the operation returns, as a reader of the file or a crash right after it would expect.
    file.file()->seek(0);
}

} // namespace

TagLib::FileRef OpenTagFile(const std::filesystem::path& path)
{
    // TagLib opens by name: a link would lead it to another file, a FIFO would keep it waiting.
    if (!IsFileEntry(path)) return {};
    return TagLib::FileRef(path.c_str(), true, TagLib::AudioProperties::Average);
}

// The callback's changes go only into the in-memory copy. The file on disk is touched only after
// the copy opened as audio and was tagged.
Result<> RewriteWithTags(const std::filesystem::path& path, const std::function<void(TagLib::FileRef&)>& tag)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return Failure("cannot read '" + path.string() + "'");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Failure("cannot read '" + path.string() + "'");
    in.close();
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
    {
        const std::string extension = path.extension().string();
        TagLib::File* opened = nullptr;
        // The extension is compared exactly as written; every other name is opened as MPEG.
        if (extension == ".m4a" || extension == ".m4b") {
            opened = new TagLib::MP4::File(&stream, true, TagLib::AudioProperties::Average);
        } else {
            opened = new TagLib::MPEG::File(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                            TagLib::AudioProperties::Average);
        }
        TagLib::FileRef file(opened); // owns it
        // Returning here leaves the file on disk as it was: it has not yet been truncated.
        if (!opened->isValid()) return Failure("cannot read '" + path.string() + "'", "not an audio file");
        tag(file);
    }
    const TagLib::ByteVector& tagged = *stream.data();
    // From the truncation on, a failure leaves a partial file, as the header warns.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return SystemFailure("cannot write '" + path.string() + "'", errno);
    Finally closeFd([fd] { ::close(fd); });
    for (size_t done = 0; done < tagged.size();) {
        const ssize_t n = ::write(fd, tagged.data() + done, tagged.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that wrote nothing is reported as EIO; retrying it could loop without end.
        if (n <= 0) return SystemFailure("cannot write '" + path.string() + "'", n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return SystemFailure("cannot write '" + path.string() + "'", errno);
    // Dismissed so the descriptor is closed only once, by the call below, whose error is then
    // reported.
    closeFd.Dismiss();
    if (::close(fd) != 0) return SystemFailure("cannot write '" + path.string() + "'", errno);
    return {};
}

void SetCover(TagLib::FileRef& file, const std::string& image)
{
    // Covers are written only into an MPEG file's ID3v2 tag, created if missing.
    auto* mpeg = file.isNull() ? nullptr : dynamic_cast<TagLib::MPEG::File*>(file.file());
    if (mpeg == nullptr || image.empty()) return;
    TagLib::ID3v2::Tag* tag = mpeg->ID3v2Tag(true);
    // Every earlier picture frame goes, so exactly one cover remains.
    tag->removeFrames("APIC");
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    // Only the PNG signature in the first four bytes is checked; any other bytes are labelled
    // JPEG.
    const bool png = image.compare(0, 4, "\x89PNG") == 0;
    picture->setMimeType(png ? "image/png" : "image/jpeg");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector(image.data(), static_cast<unsigned int>(image.size())));
    tag->addFrame(picture); // the tag owns it from here
    mpeg->save();
    // The seek flushes TagLib's buffered last block, as in SetAndSave.
    mpeg->seek(0);
}

void SetTitle(TagLib::FileRef& file, const WideText& value)
{
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setTitle(ToTagString(OneLineValue(value))); });
}

void SetArtist(TagLib::FileRef& file, const WideText& value)
{
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setArtist(ToTagString(OneLineValue(value))); });
}

void SetAlbum(TagLib::FileRef& file, const WideText& value)
{
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setAlbum(ToTagString(OneLineValue(value))); });
}

void SetGenre(TagLib::FileRef& file, const WideText& value)
{
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setGenre(ToTagString(OneLineValue(value))); });
}

void SetYear(TagLib::FileRef& file, unsigned int value)
{
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setYear(value); });
}

void SetTrack(TagLib::FileRef& file, unsigned int value)
{
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setTrack(value); });
}

void SetComment(TagLib::FileRef& file, const WideText& value)
{
    // Unlike the four text tags, the comment is not made one line, so line breaks are kept.
    SetAndSave(file, [&](TagLib::Tag& tag) { tag.setComment(ToTagString(value)); });
}

WideText GetComment(TagLib::FileRef& file)
{
    if (file.isNull() || !file.tag()) return {};
    return FromTagString(file.tag()->comment());
}

unsigned int YearTagValue(const WideText& yearText)
{
    // E.g. "1999" gives 1999; "-5" gives 0 through the range check below.
    const int64_t year = ReadDecimal(yearText);
    // A negative or oversized year would wrap into a meaningless number; 0 means "no year".
    if (year < 0 || year > std::numeric_limits<unsigned int>::max()) return 0;
    return static_cast<unsigned int>(year);
}

bool CommentMatchesFingerprint(const WideText& comment, uint32_t fingerprint)
{
    // The fingerprint widens to a non-negative int64, so a comment reading as a negative number
    // never matches.
    return ReadDecimal(comment) == static_cast<int64_t>(fingerprint);
}

// TagLib keeps UTF-16 code units internally, so passing the units through as UTF-16LE bytes keeps
// every character, surrogate pairs included, where wchar_t (32-bit here) would need a conversion.
TagLib::String ToTagString(const WideText& text)
{
    TagLib::ByteVector bytes;
    // Two bytes per code unit, low byte first: U+00E9 becomes E9 00.
    bytes.resize(static_cast<unsigned int>(text.size() * 2));
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[static_cast<unsigned int>(2 * i)] = static_cast<char>(text[i] & 0xFF);
        bytes[static_cast<unsigned int>(2 * i + 1)] = static_cast<char>(text[i] >> 8);
    }
    return TagLib::String(bytes, TagLib::String::UTF16LE);
}

WideText FromTagString(const TagLib::String& text)
{
    const TagLib::ByteVector bytes = text.data(TagLib::String::UTF16LE);
    WideText out;
    out.reserve(bytes.size() / 2);
    // A trailing odd byte, if any, is dropped.
    for (unsigned int i = 0; i + 1 < bytes.size(); i += 2) {
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return out;
}
