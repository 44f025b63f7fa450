#include "EncodeAac.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "CancelToken.h"
#include "LibavSupport.h"
#include "WavInput.h"

namespace {

constexpr int kBlockFrames = 4096;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// The encoder takes only the rates AAC defines; any other is resampled to the next one up (or
// the highest), so that no speech loses its upper frequencies.
int AacSampleRate(const AVCodec* codec, uint32_t inputRate)
{
    int best = 0;
    int highest = 0;
    for (const int* rate = codec->supported_samplerates; rate && *rate; ++rate) {
        highest = std::max(highest, *rate);
        if (*rate >= static_cast<int64_t>(inputRate) && (best == 0 || *rate < best)) best = *rate;
    }
    return best ? best : highest;
}

// Encodes one frame (or flushes with null) and writes every packet it yields, stamped with the
// running frame count so the stream has no gap and no negative start.
Result<> EncodeAndWrite(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* muxer, AVPacket* packet,
                        int64_t& packets, const std::filesystem::path& path)
{
    int sent = avcodec_send_frame(encoder, frame);
    if (sent < 0) return Failure("cannot encode '" + path.string() + "'", AvErrorText(sent));
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
        if (got < 0) return Failure("cannot encode '" + path.string() + "'", AvErrorText(got));
        packet->pts = packet->dts = packets * encoder->frame_size;
        packet->duration = encoder->frame_size;
        ++packets;
        packet->stream_index = 0;
        av_packet_rescale_ts(packet, encoder->time_base, muxer->streams[0]->time_base);
        const int written = av_write_frame(muxer, packet);
        av_packet_unref(packet);
        if (written < 0) return Failure("cannot write '" + path.string() + "'", AvErrorText(written));
    }
}

} // namespace

int64_t AacBitrate(int32_t maxBitrateKbps)
{
    if (maxBitrateKbps <= 0) return 64000;
    return int64_t{1000} * std::clamp(maxBitrateKbps, 8, 64);
}

Result<> EncodeAac(const std::filesystem::path& m4aPath, const std::filesystem::path& wavPath, float volumeScale,
                   int32_t maxBitrateKbps, const CancelToken* cancel)
{
    if (m4aPath.empty() || wavPath.empty()) return Failure("cannot encode '" + m4aPath.string() + "'", "no path given");
    SilenceLibav();

    FilePtr wav(std::fopen(wavPath.c_str(), "rb"));
    if (!wav) return SystemFailure("cannot read '" + wavPath.string() + "'", errno);
    unsigned char header[kWavHeaderBytes] = {};
    const size_t headerRead = std::fread(header, 1, kWavHeaderBytes, wav.get());
    const WavFormat format = ReadWavFormat(header);
    const bool usable = headerRead == kWavHeaderBytes && (format.channels == 1 || format.channels == 2) &&
                        (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.sampleRate >= 1000 &&
                        format.sampleRate <= 384000;
    if (!usable) {
        return Failure("'" + wavPath.string() + "' holds no speech the AAC encoder takes",
                       std::to_string(format.channels) + " channels, " + std::to_string(format.sampleRate) + " Hz, " +
                           std::to_string(format.bitsPerSample) + " bits");
    }

    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return Failure("this FFmpeg has no AAC encoder");
    AvCodecPtr encoder(avcodec_alloc_context3(codec));
    const int outRate = AacSampleRate(codec, format.sampleRate);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = outRate;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->bit_rate = AacBitrate(maxBitrateKbps);
    encoder->profile = FF_PROFILE_AAC_LOW;
    encoder->time_base = AVRational{1, outRate};
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // MP4 keeps the decoder setup in its header
    // The default coder spends six times as long for a difference speech does not need.
    av_opt_set(encoder->priv_data, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(encoder.get(), codec, nullptr);
    if (opened < 0) return Failure("cannot start the AAC encoder", AvErrorText(opened));

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, static_cast<int>(format.channels));
    SwrContext* swrRaw = nullptr;
    const AVSampleFormat inFormat = format.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    swr_alloc_set_opts2(&swrRaw, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout, inFormat,
                        static_cast<int>(format.sampleRate), 0, nullptr);
    SwrPtr swr(swrRaw);
    if (!swr || swr_init(swr.get()) < 0) {
        return Failure("cannot convert the speech of '" + wavPath.string() + "' for the AAC encoder");
    }

    AvOutput muxer;
    if (const Result<> opened = muxer.Open("ipod", m4aPath); !opened) return opened;
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream) return Failure("cannot write '" + m4aPath.string() + "'", "out of memory");
    avcodec_parameters_from_context(stream->codecpar, encoder.get());
    stream->time_base = encoder->time_base;
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "use_editlist", "0", 0);
    const int headerWritten = avformat_write_header(muxer.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (headerWritten < 0) return Failure("cannot write '" + m4aPath.string() + "'", AvErrorText(headerWritten));

    const int frameSize = encoder->frame_size;
    FifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 2 * kBlockFrames + frameSize));
    AvFramePtr frame(av_frame_alloc());
    AvPacketPtr packet(av_packet_alloc());
    const Failure outOfMemory("cannot encode '" + m4aPath.string() + "'", "out of memory");
    if (!fifo || !frame || !packet) return outOfMemory;
    frame->nb_samples = frameSize;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = outRate;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return outOfMemory;

    const size_t bytesPerFrame = format.channels * format.bitsPerSample / 8;
    std::vector<uint8_t> pcm(kBlockFrames * bytesPerFrame);
    const int maxOut = swr_get_out_samples(swr.get(), kBlockFrames) + 16;
    std::vector<float> converted(static_cast<size_t>(std::max(maxOut, 1)));
    int64_t packets = 0;

    // Moves whole frames from the fifo to the encoder; with flush, pads the rest with silence.
    auto drain = [&](bool flush) -> Result<> {
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            if (av_frame_make_writable(frame.get()) < 0) return outOfMemory;
            const int got = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), frameSize);
            auto* samples = reinterpret_cast<float*>(frame->data[0]);
            std::fill(samples + std::max(got, 0), samples + frameSize, 0.0f);
            const Result<> written = EncodeAndWrite(encoder.get(), frame.get(), muxer.get(), packet.get(), packets, m4aPath);
            if (!written) return written;
        }
        return {};
    };
    auto convert = [&](const uint8_t* in, int inFrames) -> Result<> {
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(converted.data())};
        const int made = swr_convert(swr.get(), out, maxOut, in ? &in : nullptr, inFrames);
        if (made < 0) return Failure("cannot convert the speech of '" + wavPath.string() + "'", AvErrorText(made));
        for (int i = 0; i < made; ++i) converted[i] = std::clamp(converted[i] * volumeScale, -1.0f, 1.0f);
        void* chunk[] = {converted.data()};
        if (av_audio_fifo_write(fifo.get(), chunk, made) != made) return outOfMemory;
        return {};
    };

    for (;;) {
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        const size_t read = std::fread(pcm.data(), 1, pcm.size(), wav.get());
        if (std::ferror(wav.get())) return SystemFailure("cannot read '" + wavPath.string() + "'", errno);
        const int frames = static_cast<int>(read / bytesPerFrame); // a sample cut short is dropped
        if (frames == 0) break;
        if (const Result<> done = convert(pcm.data(), frames); !done) return done;
        if (const Result<> done = drain(false); !done) return done;
    }
    if (const Result<> done = convert(nullptr, 0); !done) return done;
    if (const Result<> done = drain(true); !done) return done;
    const Result<> flushed = EncodeAndWrite(encoder.get(), nullptr, muxer.get(), packet.get(), packets, m4aPath);
    if (!flushed) return flushed;
    const int trailer = av_write_trailer(muxer.get());
    if (trailer < 0) return Failure("cannot write '" + m4aPath.string() + "'", AvErrorText(trailer));
    return muxer.Close(m4aPath);
}
