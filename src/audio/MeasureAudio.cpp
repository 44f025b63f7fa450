#include "MeasureAudio.h"

#include <cstring>

#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/xingheader.h>

#include "LibavSupport.h"

namespace {

// The first audio stream. Only the headers are read (a cover picture beside the audio need not
// be decoded), so the library's own choice, which wants a stream described in full, is not used.
int AudioStreamOf(const AVFormatContext* input)
{
    for (unsigned int i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    }
    return -1;
}

bool IsMp3(const AVFormatContext* input) { return std::strcmp(input->iformat->name, "mp3") == 0; }

Failure CannotRead(const std::filesystem::path& path, const std::string& why)
{
    return Failure("cannot read '" + path.string() + "'", why);
}

} // namespace

Result<AudioExtent> MeasureAudio(const std::filesystem::path& path)
{
    Result<AvInputPtr> opened = OpenAvInput(path, false);
    if (!opened) return opened.Why();
    AVFormatContext* input = opened->get();
    const int index = AudioStreamOf(input);
    if (index < 0) return CannotRead(path, "it holds no audio");
    const AVStream* stream = input->streams[index];
    int rate = stream->codecpar->sample_rate;
    // A whole MP3 holds as many frames as its information frame counts. (The library estimates a
    // constant-bitrate MP3's length from its size, tags at its end included, so its length is
    // no measure.) Its headers leave the sample rate to the first frame.
    unsigned int declaredFrames = 0;
    if (IsMp3(input)) {
        TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Fast);
        if (const TagLib::MPEG::Properties* properties = file.isValid() ? file.audioProperties() : nullptr) {
            if (rate <= 0) rate = properties->sampleRate();
            if (const TagLib::MPEG::XingHeader* xing = properties->xingHeader()) declaredFrames = xing->totalFrames();
        }
    }
    if (rate <= 0) return CannotRead(path, "it holds no audio");
    AvPacketPtr packet(av_packet_alloc());
    if (!packet) return CannotRead(path, "out of memory");
    int64_t length = 0;
    unsigned int packets = 0;
    for (;;) {
        const int read = av_read_frame(input, packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) return CannotRead(path, AvErrorText(read));
        const bool audio = packet->stream_index == index;
        const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        if (audio) length += packet->duration;
        av_packet_unref(packet.get());
        if (!audio) continue;
        if (corrupt) return CannotRead(path, "its audio is damaged");
        ++packets;
    }
    if (packets == 0) return CannotRead(path, "it holds no audio");
    AudioExtent extent;
    extent.samples = av_rescale_q(length, stream->time_base, AVRational{1, rate});
    extent.chapters = input->nb_chapters;
    extent.sampleRate = rate;
    // The header's own count says what a whole file holds; packets that end before it mean the
    // file ends early.
    const bool cutShort = IsMp3(input) ? declaredFrames > packets
                                       : stream->duration != AV_NOPTS_VALUE &&
                                             av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate}) >
                                                 extent.samples;
    if (cutShort) return CannotRead(path, "its audio ends before its length");
    return extent;
}

Result<> CheckAudioIndex(const std::filesystem::path& path)
{
    Result<AvInputPtr> opened = OpenAvInput(path, false);
    if (!opened) return opened.Why();
    AVFormatContext* input = opened->get();
    const int index = AudioStreamOf(input);
    if (index < 0) return CannotRead(path, "it holds no audio");
    const int64_t size = avio_size(input->pb);
    if (IsMp3(input)) {
        TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Fast);
        const TagLib::MPEG::Properties* properties = file.isValid() ? file.audioProperties() : nullptr;
        const TagLib::MPEG::XingHeader* xing = properties ? properties->xingHeader() : nullptr;
        if (!properties) return CannotRead(path, "it holds no audio");
        if (xing && file.firstFrameOffset() + static_cast<int64_t>(xing->totalSize()) > size) {
            return CannotRead(path, "its audio ends before its length");
        }
        return {};
    }
    AVStream* stream = input->streams[index];
    const int entries = avformat_index_get_entries_count(stream);
    if (entries <= 0) return CannotRead(path, "it holds no audio");
    const AVIndexEntry* last = avformat_index_get_entry(stream, entries - 1);
    if (!last || last->pos + last->size > size) return CannotRead(path, "its audio ends before its length");
    return {};
}
