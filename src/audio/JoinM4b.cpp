/*
 * Builds the M4B in three stages that share one AVCodecParameters and the running sample position.
 * MeasureFragments opens every fragment, takes its length in samples from the stream's declared
 * duration and checks its format against the first fragment's. The muxer then gets one stream
 * copied from that format and the chapters PlaceChapters derives from those lengths, and
 * CopyPackets lays each fragment's packets end to end. TagLib reopens the file to add the tags
 * only after the muxer has written its trailer and closed it. The cancel token is checked before
 * the muxer opens, before each fragment and before tagging.
 */
#include "JoinAudio.h"

#include <algorithm>

#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "CancelToken.h"
#include "FileTags.h"
#include "LibavSupport.h"
#include "Mp3Tags.h"

namespace fs = std::filesystem;

namespace {

// The iTunes media kind of an audiobook: players file the book under books, remember the place
// and do not shuffle it.
constexpr unsigned char kAudiobookMediaKind = 2;

// A null token means the join is never cancelled.
bool Cancelled(const CancelToken* cancel) { return cancel && cancel->IsCancelled(); }

// Negative when the file has no audio stream, which both callers treat as a failure.
int AudioStreamOf(AVFormatContext* input)
{
    return av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

// Copying packets under a single stream header only works if the codec, rate, channel count and
// the codec's extradata (for AAC, its decoder configuration) match byte for byte.
bool SameAudio(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_id == b->codec_id && a->sample_rate == b->sample_rate &&
           a->ch_layout.nb_channels == b->ch_layout.nb_channels && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::equal(a->extradata, a->extradata + a->extradata_size, b->extradata));
}

// The fragments' lengths in samples, read from their indexes (no packet is read), and the
// format of the first, which every other must share.
Result<> MeasureFragments(const std::vector<fs::path>& fragments, std::vector<int64_t>& samples,
                          AVCodecParameters* format)
{
    // The first fragment fills format, since samples is still empty; samples grows by one entry
    // per fragment, in order, so its indexes match JoinChapter::firstFragment.
    for (const fs::path& path : fragments) {
        Result<AvInputPtr> opened = OpenAvInput(path);
        if (!opened) return opened.Why();
        AvInputPtr input = std::move(*opened);
        const int index = AudioStreamOf(input.get());
        if (index < 0 || input->streams[index]->codecpar->codec_id != AV_CODEC_ID_AAC) {
            return Failure("'" + path.string() + "' holds no AAC audio");
        }
        const AVStream* stream = input->streams[index];
        if (samples.empty()) {
            avcodec_parameters_copy(format, stream->codecpar);
        } else if (!SameAudio(format, stream->codecpar)) {
            return Failure("'" + path.string() + "' differs in its audio format from the book's first fragment");
        }
        // A fragment without a declared duration counts as 0 samples. Example: duration 60000 in
        // time base 1/1000 at 44100 Hz gives 2,646,000 samples.
        const int64_t length =
            stream->duration == AV_NOPTS_VALUE ? 0
                                               : av_rescale_q(stream->duration, stream->time_base,
                                                              AVRational{1, stream->codecpar->sample_rate});
        samples.push_back(length);
    }
    return {};
}

// Returns false only when an allocation fails; chapters already attached stay on the context and
// are freed with it.
bool AddChapters(AVFormatContext* output, const std::vector<ChapterSpan>& spans, int sampleRate)
{
    if (spans.empty()) return true;
    // The array is sized once for every span, so nb_chapters never passes its capacity.
    output->chapters = static_cast<AVChapter**>(av_calloc(spans.size(), sizeof(AVChapter*)));
    if (!output->chapters) return false;
    for (const ChapterSpan& span : spans) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) return false;
        output->chapters[output->nb_chapters++] = chapter;
        // nb_chapters is raised first, so chapter ids run from 1.
        chapter->id = output->nb_chapters;
        // One tick per sample, so the spans' sample positions go in unchanged.
        chapter->time_base = AVRational{1, sampleRate};
        chapter->start = span.start;
        chapter->end = span.end;
        av_dict_set(&chapter->metadata, "title", ToUtf8(span.title).c_str(), 0);
    }
    return true;
}

// position is carried from one call to the next: it is where the next packet starts, in the output
// stream's time base, across the whole book.
Result<> CopyPackets(const fs::path& path, AVFormatContext* output, AVPacket* packet, int64_t& position)
{
    Result<AvInputPtr> opened = OpenAvInput(path);
    if (!opened) return opened.Why();
    AvInputPtr input = std::move(*opened);
    const int index = AudioStreamOf(input.get());
    if (index < 0) return Failure("'" + path.string() + "' holds no AAC audio");
    const AVRational inBase = input->streams[index]->time_base;
    const AVRational outBase = output->streams[0]->time_base;
    for (;;) {
        const int read = av_read_frame(input.get(), packet);
        if (read == AVERROR_EOF) return {};
        if (read < 0) return Failure("cannot read '" + path.string() + "'", AvErrorText(read));
        // Packets of other streams, such as a cover picture, are dropped.
        if (packet->stream_index != index) {
            av_packet_unref(packet);
            continue;
        }
        // Laid end to end: each packet starts where the one before it ended.
        const int64_t duration = av_rescale_q(packet->duration, inBase, outBase);
        packet->pts = packet->dts = position;
        packet->duration = duration;
        // A byte position in the fragment means nothing in the joined file.
        packet->pos = -1;
        packet->stream_index = 0;
        position += duration;
        const int written = av_write_frame(output, packet);
        av_packet_unref(packet);
        if (written < 0) return Failure("cannot write the book", AvErrorText(written));
    }
}

// TagLib opens the file without reading its audio properties; PutBookTags fills the common items
// and stik marks it an audiobook.
Result<> WriteMp4Tags(const fs::path& path, const JoinTags& tags)
{
    TagLib::MP4::File file(path.c_str(), false);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) return Failure("cannot tag '" + path.string() + "'");
    PutBookTags(*tag, tags);
    tag->setItem("stik", TagLib::MP4::Item(kAudiobookMediaKind));
    if (!file.save()) return Failure("cannot tag '" + path.string() + "'");
    return {};
}

} // namespace

Result<AudioExtent> JoinM4b(const std::vector<fs::path>& fragments, const std::vector<JoinChapter>& chapters,
                 const JoinTags& tags, const fs::path& outPath, const CancelToken* cancel)
{
    if (fragments.empty()) return Failure("a book without fragments cannot be joined");
    SilenceLibav();
    std::vector<int64_t> samples;
    // The parameters are freed on every return path by the deleter.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> format(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    // One failure value is reused for every allocation that can fail below.
    const Failure outOfMemory("cannot write '" + outPath.string() + "'", "out of memory");
    if (!format) return outOfMemory;
    if (const Result<> measured = MeasureFragments(fragments, samples, format.get()); !measured) return measured.Why();
    if (Cancelled(cancel)) return Failure::Cancelled();

    AudioExtent made;
    {
        // The scope ends the AvOutput, closing its file and freeing the context, before TagLib
        // opens the same file.
        AvOutput output;
        if (const Result<> opened = output.Open("ipod", outPath); !opened) return opened.Why();
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream) return outOfMemory;
        avcodec_parameters_copy(stream->codecpar, format.get());
        // Cleared so the ipod muxer picks its own tag for the codec instead of keeping the
        // fragment's.
        stream->codecpar->codec_tag = 0;
        stream->time_base = AVRational{1, format->sample_rate};
        // The track's own language (its media header), which players and servers read first.
        if (!tags.language.empty()) av_dict_set(&stream->metadata, "language", tags.language.c_str(), 0);
        if (!AddChapters(output.get(), PlaceChapters(samples, chapters), format->sample_rate)) return outOfMemory;
        AVDictionary* options = nullptr;
        // No edit list is written, so the track's time is the packets' own, the timeline the
        // chapter starts were placed on.
        av_dict_set(&options, "use_editlist", "0", 0);
        av_dict_set(&options, "brand", "M4B ", 0);
        // The index in front of the audio, so that a server can stream the book from its start;
        // the muxer moves it there in a second pass over the file the trailer finishes.
        av_dict_set(&options, "movflags", "faststart", 0);
        const int header = avformat_write_header(output.get(), &options);
        av_dict_free(&options);
        if (header < 0) return Failure("cannot write '" + outPath.string() + "'", AvErrorText(header));
        // One packet is reused for every fragment; CopyPackets unreferences it after each write.
        AvPacketPtr packet(av_packet_alloc());
        if (!packet) return outOfMemory;
        int64_t position = 0;
        for (const fs::path& fragment : fragments) {
            if (Cancelled(cancel)) return Failure::Cancelled();
            const Result<> copied = CopyPackets(fragment, output.get(), packet.get(), position);
            if (!copied) return copied.Why();
        }
        const int trailer = av_write_trailer(output.get());
        if (trailer < 0) return Failure("cannot write '" + outPath.string() + "'", AvErrorText(trailer));
        if (const Result<> closed = output.Close(outPath); !closed) return closed.Why();
        // position is the sum of every copied packet's duration.
        made.samples = position;
        made.chapters = output->nb_chapters;
    }
    if (Cancelled(cancel)) return Failure::Cancelled();
    // A tagging failure leaves an untagged file, which the caller removes like any other failed
    // join.
    if (const Result<> tagged = WriteMp4Tags(outPath, tags); !tagged) return tagged.Why();
    return made;
}
