/*
 * Joins MP3 fragments by copying their frame bytes unchanged. ReadFragment loads a fragment whole
 * and splits it into frames with ParseHeader, dropping its ID3v2 tag, its ID3v1 tag and a leading
 * information frame. JoinMp3 reads every fragment twice: the first pass collects each frame's
 * offset in the joined audio, each fragment's sample count and whether every frame has the first
 * frame's bitrate; the second writes the frames. In front of them go an ID3v2.4 tag from
 * RenderTag, with chapter times in milliseconds, and an information frame from InformationFrame
 * whose seek table points at the offsets from the first pass.
 */
#include "JoinAudio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include "CancelToken.h"
#include "FileEntry.h"
#include "FileTags.h"
#include "Mp3Tags.h"

namespace fs = std::filesystem;

namespace {

// Each fragment is read whole into memory, so its size is capped at 256 MiB.
constexpr size_t kMaxFragmentBytes = 256u << 20;
constexpr size_t kTocEntries = 100;
// Flag bits saying which fields follow the information frame's tag.
constexpr uint32_t kXingFrames = 0x1, kXingBytes = 0x2, kXingToc = 0x4;

// What a Layer III frame header says. Versions as the header codes them: 3 MPEG-1, 2 MPEG-2,
// 0 MPEG-2.5.
struct FrameHeader {
    unsigned version = 0;
    unsigned bitrateIndex = 0;
    unsigned rateIndex = 0;
    bool padding = false;
    bool mono = false;

    // rateIndex is 0 to 2 here, since ParseHeader refuses 3. Example: version 2 with index 0 gives
    // 22050 Hz.
    int SampleRate() const
    {
        static const int kRates[] = {44100, 48000, 32000};
        const int base = kRates[rateIndex];
        return version == 3 ? base : version == 2 ? base / 2 : base / 4;
    }
    // Layer III frames: 1152 samples for MPEG-1, 576 for MPEG-2 and 2.5.
    int SamplesPerFrame() const { return version == 3 ? 1152 : 576; }
    // bitrateIndex is 1 to 14 once parsed, so both 15-entry tables are indexed in range.
    int Kbps() const
    {
        static const int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        return version == 3 ? kMpeg1[bitrateIndex] : kMpeg2[bitrateIndex];
    }
    // Example: MPEG-1, 128 kbps, 44100 Hz: 144 × 128000 / 44100 = 417 bytes after the integer
    // division, 418 with padding.
    size_t Bytes() const
    {
        const int factor = version == 3 ? 144 : 72;
        return static_cast<size_t>(factor * Kbps() * 1000 / SampleRate() + (padding ? 1 : 0));
    }
    // Where the information frame's tag stands: after the header and the side information.
    size_t SideInfoEnd() const { return 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17)); }
    // Bitrate and padding may differ between frames, so a variable-bitrate stream still counts as
    // one stream.
    bool SameStream(const FrameHeader& o) const
    {
        return version == o.version && rateIndex == o.rateIndex && mono == o.mono;
    }
};

// p must have four readable bytes. The header is refused on a missing sync, the reserved version,
// any layer but III, a free or invalid bitrate, or the reserved rate; channel mode 3 is mono.
std::optional<FrameHeader> ParseHeader(const unsigned char* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    FrameHeader h;
    h.version = (p[1] >> 3) & 3;
    const unsigned layer = (p[1] >> 1) & 3;
    h.bitrateIndex = p[2] >> 4;
    h.rateIndex = (p[2] >> 2) & 3;
    h.padding = (p[2] >> 1) & 1;
    h.mono = (p[3] >> 6) == 3;
    if (h.version == 1 || layer != 1 || h.bitrateIndex == 0 || h.bitrateIndex == 15 || h.rateIndex == 3) {
        return std::nullopt;
    }
    return h;
}

// The MPEG audio frames of one fragment file: the tags around them and the information frame
// LAME puts first are left out.
struct FragmentFrames {
    // The whole file; frames holds offsets into it, and first is the first kept frame's header.
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> frames; // offset, size in bytes
    FrameHeader first;
};

// The size is stored seven bits to a byte. Example: size bytes 00 00 02 01 give 2 × 128 + 1 = 257,
// so the tag takes 267 bytes (277 with a footer). Returns 0 when there is no tag.
size_t Id3v2Size(const std::string& bytes)
{
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return 0;
    const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[i])); };
    const size_t size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
    const bool footer = (b(5) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

bool IsInformationFrame(const std::string& bytes, size_t at, const FrameHeader& h)
{
    const size_t tag = at + h.SideInfoEnd();
    // A frame too short to hold the four-byte tag after its side information cannot be an
    // information frame.
    if (tag + 4 > at + h.Bytes()) return false;
    return bytes.compare(tag, 4, "Xing") == 0 || bytes.compare(tag, 4, "Info") == 0;
}

Result<> ReadFragment(const fs::path& path, FragmentFrames& out)
{
    if (const std::string why = NotAFileReason(path); !why.empty()) {
        return Failure("cannot read '" + path.string() + "'", why);
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return SystemFailure("cannot read '" + path.string() + "'", ec);
    if (size > kMaxFragmentBytes) return Failure("cannot read '" + path.string() + "'", "too large");
    // In one read: the join's time is mostly this.
    std::ifstream in(path, std::ios::binary);
    out.bytes.resize(static_cast<size_t>(size));
    // A failed read means the file shrank, and bytes left past the size mean it grew, both after
    // file_size was taken.
    if (!in.read(out.bytes.data(), static_cast<std::streamsize>(size)) || in.peek() != std::char_traits<char>::eof()) {
        return Failure("cannot read '" + path.string() + "'", "it changed while it was read");
    }
    size_t end = out.bytes.size();
    // A trailing ID3v1 tag is 128 bytes starting "TAG".
    if (end >= 128 && out.bytes.compare(end - 128, 3, "TAG") == 0) end -= 128;
    // An ID3v2 size that runs past the audio leaves nothing to scan rather than reading out of
    // range.
    const size_t audioStart = std::min(Id3v2Size(out.bytes), end);
    const auto* data = reinterpret_cast<const unsigned char*>(out.bytes.data());
    for (size_t at = audioStart; at + 4 <= end;) {
        const std::optional<FrameHeader> h = ParseHeader(data + at);
        if (!h || at + h->Bytes() > end) break; // the end of the audio, or a frame cut short
        // Only a frame at the very start of the audio is taken for an information frame.
        if (at == audioStart && IsInformationFrame(out.bytes, at, *h)) {
            at += h->Bytes();
            continue;
        }
        if (out.frames.empty()) out.first = *h;
        else if (!h->SameStream(out.first)) break;
        out.frames.emplace_back(at, h->Bytes());
        at += h->Bytes();
    }
    if (out.frames.empty()) return Failure("'" + path.string() + "' holds no MP3 audio");
    return {};
}

// Big-endian; the caller keeps at + 4 within s.
void PutBe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The information frame for the whole stream: a silent frame of the stream's own format whose
// side information is followed by the frame count, the byte count and the seek table, so that
// players show the length and seek without reading every frame.
std::string InformationFrame(const FrameHeader& format, const std::vector<uint32_t>& frameOffsets,
                             uint32_t audioBytes, bool constantBitrate)
{
    // The smallest bitrate whose unpadded frame holds the tag, flags, three counts and the
    // 100-byte table. Example: MPEG-1 stereo at 44100 Hz needs 36 + 16 + 100 = 152 bytes; index 1
    // gives 104 and index 2 gives 130, so index 3 (48 kbps, 156 bytes) is used.
    FrameHeader h = format;
    h.padding = false;
    const size_t needed = h.SideInfoEnd() + 4 + 4 + 4 + 4 + kTocEntries;
    for (h.bitrateIndex = 1; h.bitrateIndex < 14 && h.Bytes() < needed; ++h.bitrateIndex) {
    }
    std::string frame(h.Bytes(), '\0');
    frame[0] = static_cast<char>(0xFF);
    // Protection bit 1 means no CRC follows the header.
    frame[1] = static_cast<char>(0xE0 | (h.version << 3) | (1 << 1) | 1); // Layer III, no CRC
    frame[2] = static_cast<char>((h.bitrateIndex << 4) | (h.rateIndex << 2));
    // Mode bits 11 mark it mono, matching the side information size chosen above; the rest of the
    // frame stays zero, so it decodes as silence.
    frame[3] = static_cast<char>(h.mono ? 0xC0 : 0x00);
    size_t at = h.SideInfoEnd();
    frame.replace(at, 4, constantBitrate ? "Info" : "Xing");
    PutBe32(frame, at + 4, kXingFrames | kXingBytes | kXingToc);
    const auto frames = static_cast<uint32_t>(frameOffsets.size());
    // The byte count covers this frame and the audio, not the ID3 tag; the limit JoinMp3 checks
    // keeps this sum within 32 bits.
    const auto totalBytes = static_cast<uint32_t>(frame.size() + audioBytes);
    PutBe32(frame, at + 8, frames);
    PutBe32(frame, at + 12, totalBytes);
    for (size_t i = 0; i < kTocEntries; ++i) {
        // Entry i is the byte position of the frame i percent of the way through, in 256ths of the
        // total. Example: 1000 frames, i = 50 takes frame 500; at byte 2,000,000 of 4,000,000 that
        // gives 128. frames is at least 1, since every fragment kept a frame.
        const size_t target = std::min<size_t>(frames - 1, i * frames / kTocEntries);
        const uint64_t offset = frame.size() + frameOffsets[target];
        frame[at + 16 + i] = static_cast<char>(std::min<uint64_t>(255, offset * 256 / totalBytes));
    }
    return frame;
}

TagLib::ID3v2::Frame* TextFrame(const char* id, const WideText& text)
{
    // Allocated with new: the chapter frame it is embedded in takes ownership.
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(ToTagString(text));
    return frame;
}

std::string RenderTag(const JoinTags& tags, const std::vector<ChapterSpan>& chapters, int sampleRate)
{
    TagLib::ID3v2::Tag tag;
    PutBookTags(tag, tags);
    if (!chapters.empty()) {
        TagLib::ByteVectorList children;
        // Milliseconds rounded to nearest. Example: 44123 samples at 44100 Hz is 1000.52 ms,
        // written as 1001.
        const auto ms = [sampleRate](int64_t samples) {
            return static_cast<unsigned int>((samples * 1000 + sampleRate / 2) / sampleRate);
        };
        for (size_t i = 0; i < chapters.size(); ++i) {
            // Element ids chp0, chp1, and so on, listed in the table of contents in the same
            // order.
            const TagLib::ByteVector id(("chp" + std::to_string(i)).c_str());
            children.append(id);
            TagLib::ID3v2::FrameList embedded;
            embedded.append(TextFrame("TIT2", Mp3ChapterTitle(chapters[i].title)));
            // No byte offsets: players place chapters by time.
            tag.addFrame(new TagLib::ID3v2::ChapterFrame(id, ms(chapters[i].start), ms(chapters[i].end), 0xFFFFFFFF,
                                                         0xFFFFFFFF, embedded));
        }
        // Marked top-level and ordered so the chapter frames are read as the book's one chapter
        // list, in order.
        auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        tag.addFrame(toc);
    }
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v4);
    return std::string(rendered.data(), rendered.size());
}

} // namespace

Result<AudioExtent> JoinMp3(const std::vector<fs::path>& fragments, const std::vector<JoinChapter>& chapters,
                 const JoinTags& tags, const fs::path& outPath, const CancelToken* cancel)
{
    if (fragments.empty()) return Failure("a book without fragments cannot be joined");
    // A first pass over the fragments' headers: the frame offsets the seek table needs, the
    // chapters' times, and whether the fragments can make one stream at all.
    std::vector<int64_t> samples;
    // Offsets count from the first audio byte after the information frame, one entry per frame
    // across all fragments.
    std::vector<uint32_t> frameOffsets;
    uint64_t audioBytes = 0;
    FrameHeader format;
    // Becomes false once any frame's bitrate index differs from the first fragment's first frame.
    bool constantBitrate = true;
    for (const fs::path& path : fragments) {
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        FragmentFrames f;
        if (const Result<> read = ReadFragment(path, f); !read) return read.Why();
        if (samples.empty()) {
            format = f.first;
        } else if (!f.first.SameStream(format)) {
            return Failure("'" + path.string() + "' differs in its audio format from the book's first fragment");
        }
        for (const auto& [offset, size] : f.frames) {
            frameOffsets.push_back(static_cast<uint32_t>(audioBytes));
            audioBytes += size;
            // The header was parsed once in ReadFragment, so parsing it again cannot give an empty
            // result here.
            constantBitrate = constantBitrate && ParseHeader(reinterpret_cast<const unsigned char*>(f.bytes.data()) +
                                                             offset)->bitrateIndex == format.bitrateIndex;
        }
        // Example: 1000 MPEG-1 frames make 1,152,000 samples.
        samples.push_back(static_cast<int64_t>(f.frames.size()) * format.SamplesPerFrame());
    }
    // Keeps every frame offset and the information frame's byte count within 32 bits.
    if (audioBytes > 0xFFFF0000u) return Failure("the book is too long for one MP3 file");

    const std::vector<ChapterSpan> spans = PlaceChapters(samples, chapters);
    const std::string tag = RenderTag(tags, spans, format.SampleRate());
    const Result<std::FILE*> opened = OpenFileEntry(outPath, true);
    if (!opened) return opened.Why();
    // Closes the file on an early return, such as a cancel or a fragment that fails its second
    // read.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(*opened, std::fclose);
    const auto put = [&](const char* data, size_t size) { return std::fwrite(data, 1, size, out.get()) == size; };
    const std::string info = InformationFrame(format, frameOffsets, static_cast<uint32_t>(audioBytes), constantBitrate);
    // Written in order: ID3 tag, information frame, then the frames of each fragment.
    bool ok = put(tag.data(), tag.size()) && put(info.data(), info.size());
    for (const fs::path& path : fragments) {
        if (!ok) break;
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        FragmentFrames f;
        if (const Result<> read = ReadFragment(path, f); !read) return read.Why();
        for (const auto& [offset, size] : f.frames) ok = ok && put(f.bytes.data() + offset, size);
    }
    // Released so the file is closed only once; buffered bytes reach the file here, so a failed
    // close counts as a failed write.
    ok = std::fclose(out.release()) == 0 && ok;
    if (!ok) return SystemFailure("cannot write '" + outPath.string() + "'", errno);
    AudioExtent made;
    // The total frame count times the frame's sample count, which equals the sum of the
    // per-fragment counts.
    made.samples = static_cast<int64_t>(frameOffsets.size()) * format.SamplesPerFrame();
    made.chapters = spans.size();
    return made;
}
