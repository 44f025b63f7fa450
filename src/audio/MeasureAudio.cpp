#include "MeasureAudio.h"

#include <cstring>

#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/xingheader.h>

#include "LibavSupport.h"

Result<AudioExtent> MeasureAudio(const std::filesystem::path& path)
{
    Result<AvInputPtr> opened = OpenAvInput(path);
    if (!opened) return opened.Why();
    AVFormatContext* input = opened->get();
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return Failure("cannot read '" + path.string() + "'", "it holds no audio");
    const AVStream* stream = input->streams[index];
    const AVRational samples{1, stream->codecpar->sample_rate > 0 ? stream->codecpar->sample_rate : 1};
    AvPacketPtr packet(av_packet_alloc());
    if (!packet) return Failure("cannot read '" + path.string() + "'", "out of memory");
    int64_t length = 0;
    size_t packets = 0;
    for (;;) {
        const int read = av_read_frame(input, packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) return Failure("cannot read '" + path.string() + "'", AvErrorText(read));
        if (packet->stream_index == index) {
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                av_packet_unref(packet.get());
                return Failure("cannot read '" + path.string() + "'", "its audio is damaged");
            }
            length += packet->duration;
            ++packets;
        }
        av_packet_unref(packet.get());
    }
    if (packets == 0) return Failure("cannot read '" + path.string() + "'", "it holds no audio");
    AudioExtent extent;
    extent.samples = av_rescale_q(length, stream->time_base, samples);
    extent.chapters = input->nb_chapters;
    // The header's own count says what a whole file holds; packets that end before it mean the
    // file ends early. For an MP3 that is its information frame's frame count: the library
    // estimates a constant-bitrate MP3's length from its size, tags at its end included.
    const Failure cutShort("cannot read '" + path.string() + "'", "its audio ends before its length");
    if (std::strcmp(input->iformat->name, "mp3") == 0) {
        TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Fast);
        const TagLib::MPEG::Properties* properties = file.isValid() ? file.audioProperties() : nullptr;
        const TagLib::MPEG::XingHeader* xing = properties ? properties->xingHeader() : nullptr;
        if (xing && xing->totalFrames() > packets) return cutShort;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
               av_rescale_q(stream->duration, stream->time_base, samples) > extent.samples) {
        return cutShort;
    }
    return extent;
}

Result<> CheckAudioIndex(const std::filesystem::path& path)
{
    const Failure cutShort("cannot read '" + path.string() + "'", "its audio ends before its length");
    Result<AvInputPtr> opened = OpenAvInput(path);
    if (!opened) return opened.Why();
    AVFormatContext* input = opened->get();
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return Failure("cannot read '" + path.string() + "'", "it holds no audio");
    const int64_t size = avio_size(input->pb);
    if (std::strcmp(input->iformat->name, "mp3") == 0) {
        TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Fast);
        const TagLib::MPEG::Properties* properties = file.isValid() ? file.audioProperties() : nullptr;
        const TagLib::MPEG::XingHeader* xing = properties ? properties->xingHeader() : nullptr;
        if (xing && xing->totalSize() > 0 && file.firstFrameOffset() + static_cast<int64_t>(xing->totalSize()) > size) {
            return cutShort;
        }
        return {};
    }
    AVStream* stream = input->streams[index];
    const int entries = avformat_index_get_entries_count(stream);
    if (entries <= 0) return Failure("cannot read '" + path.string() + "'", "it holds no audio");
    const AVIndexEntry* last = avformat_index_get_entry(stream, entries - 1);
    if (!last || last->pos + last->size > size) return cutShort;
    return {};
}
