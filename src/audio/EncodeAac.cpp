/*
 * Turns a WAV of 8- or 16-bit mono or stereo speech into an M4A holding one AAC-LC channel.
 * EncodeAac checks the header, then starts the encoder, the resampler and the muxer in that order,
 * each one needing the one before it. It reads blocks of kBlockFrames frames and converts each to
 * float planar samples at the encoder's rate. Those samples are scaled, clamped and queued in a
 * FIFO, and whole frames are handed to the encoder. At the end the resampler is emptied, the last
 * partial frame is padded with silence, the encoder is flushed and the trailer written.
 */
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
#include "EvenLoudness.h"
#include "LibavSupport.h"
#include "WavInput.h"

namespace {

// WAV frames read per pass; the FIFO's first capacity and the size of the conversion buffer follow
// from it.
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
    // best is the smallest offered rate at or above the input. With 16000, 22050 and 24000
    // offered, 20000 Hz gives 22050, and 30000 Hz finds no best and takes the highest, 24000.
    int best = 0;
    int highest = 0;
    for (const int* rate = codec->supported_samplerates; rate && *rate; ++rate) {
        highest = std::max(highest, *rate);
        // Widening to int64_t keeps the comparison signed instead of turning *rate into an
        // unsigned value.
        if (*rate >= static_cast<int64_t>(inputRate) && (best == 0 || *rate < best)) best = *rate;
    }
    return best ? best : highest;
}

// Encodes one frame (or flushes with null) and writes every packet it yields, stamped with the
// running frame count so the stream has no gap and no negative start.
Result<> EncodeAndWrite(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* muxer, AVPacket* packet,
                        int64_t& packets, const std::filesystem::path& path)
{
    // A null frame puts the encoder into draining, after which the loop below runs until it
    // reports end of stream.
    int sent = avcodec_send_frame(encoder, frame);
    if (sent < 0) return Failure("cannot encode '" + path.string() + "'", AvErrorText(sent));
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        // EAGAIN (wants more input) and EOF (fully flushed) both end this call with success.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
        if (got < 0) return Failure("cannot encode '" + path.string() + "'", AvErrorText(got));
        // Timestamps count in samples at the encoder's 1/rate time base. With frame_size 1024, the
        // third packet (packets 2) gets pts 2048, so the first starts at zero.
        packet->pts = packet->dts = packets * encoder->frame_size;
        packet->duration = encoder->frame_size;
        ++packets;
        packet->stream_index = 0;
        // The muxer may have chosen another stream time base while writing the header, so the
        // stamps are converted into it.
        av_packet_rescale_ts(packet, encoder->time_base, muxer->streams[0]->time_base);
        const int written = av_write_frame(muxer, packet);
        // Unreferencing lets the same packet be filled again by the next receive.
        av_packet_unref(packet);
        if (written < 0) return Failure("cannot write '" + path.string() + "'", AvErrorText(written));
    }
}

} // namespace

int64_t AacBitrate(int32_t maxBitrateKbps)
{
    // Zero or negative means no limit was given, giving 64 kbps. Otherwise the value is clamped:
    // 96 gives 64000 and 5 gives 8000.
    if (maxBitrateKbps <= 0) return 64000;
    return int64_t{1000} * std::clamp(maxBitrateKbps, 8, 64);
}

namespace {

// The WAV's header, when it holds speech the encoder takes.
Result<WavFormat> ReadUsableWavHeader(std::FILE* wav, const std::filesystem::path& wavPath)
{
    unsigned char header[kWavHeaderBytes] = {};
    // A short file leaves the header partly zero from its initializer, and headerRead then makes
    // it unusable. On success the file is left at the first sample, where the encoding loop reads
    // on.
    const size_t headerRead = std::fread(header, 1, kWavHeaderBytes, wav);
    const WavFormat format = ReadWavFormat(header);
    const bool usable = headerRead == kWavHeaderBytes && (format.channels == 1 || format.channels == 2) &&
                        (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.sampleRate >= 1000 &&
                        format.sampleRate <= 384000;
    if (!usable) {
        return Failure("'" + wavPath.string() + "' holds no speech the AAC encoder takes",
                       std::to_string(format.channels) + " channels, " + std::to_string(format.sampleRate) + " Hz, " +
                           std::to_string(format.bitsPerSample) + " bits");
    }
    return format;
}

// An AAC-LC encoder of one channel, at the AAC rate next to the input's.
Result<AvCodecPtr> StartEncoder(uint32_t inputRate, int32_t maxBitrateKbps)
{
    // The encoder is looked up by name, so it is found only when the linked libavcodec has one
    // called "aac".
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return Failure("this FFmpeg has no AAC encoder");
    AvCodecPtr encoder(avcodec_alloc_context3(codec));
    const int outRate = AacSampleRate(codec, inputRate);
    // Float planar with one channel is what the resampler is set to produce and what the FIFO and
    // frame hold.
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
    return encoder;
}

// A converter from the WAV's samples to the encoder's.
Result<SwrPtr> StartResampler(const WavFormat& format, AVCodecContext* encoder,
                              const std::filesystem::path& wavPath)
{
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, static_cast<int>(format.channels));
    SwrContext* swrRaw = nullptr;
    const AVSampleFormat inFormat = format.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    // Stereo input is mixed down to the encoder's single channel here. A failure leaves swrRaw
    // null, which the check below catches.
    swr_alloc_set_opts2(&swrRaw, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate, &inLayout, inFormat,
                        static_cast<int>(format.sampleRate), 0, nullptr);
    SwrPtr swr(swrRaw);
    if (!swr || swr_init(swr.get()) < 0) {
        return Failure("cannot convert the speech of '" + wavPath.string() + "' for the AAC encoder");
    }
    return swr;
}

// Opens the M4A with the encoder's one stream and writes its header.
Result<> StartM4a(AvOutput& muxer, const AVCodecContext* encoder, const std::filesystem::path& m4aPath)
{
    // The "ipod" muxer writes the M4A form of MP4.
    if (const Result<> opened = muxer.Open("ipod", m4aPath); !opened) return opened;
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream) return Failure("cannot write '" + m4aPath.string() + "'", "out of memory");
    avcodec_parameters_from_context(stream->codecpar, encoder);
    // This is only a request; avformat_write_header may change it, which is why EncodeAndWrite
    // rescales.
    stream->time_base = encoder->time_base;
    AVDictionary* muxOptions = nullptr;
    // Asks the muxer for no edit list; the stream's timestamps start at zero without one.
    av_dict_set(&muxOptions, "use_editlist", "0", 0);
    const int headerWritten = avformat_write_header(muxer.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (headerWritten < 0) return Failure("cannot write '" + m4aPath.string() + "'", AvErrorText(headerWritten));
    return {};
}

// Converted samples on their way to the encoder, gathered into whole frames.
class AacFrames {
public:
    // The paths are kept by reference, so they must outlive the object, as EncodeAac's parameters
    // do. m_maxOut bounds one block's converted output with 16 samples to spare, and m_converted
    // holds at least one sample.
    AacFrames(AVCodecContext* encoder, SwrContext* swr, AVFormatContext* muxer, float volumeScale,
              const std::filesystem::path& m4aPath, const std::filesystem::path& wavPath)
        : m_encoder(encoder), m_swr(swr), m_muxer(muxer), m_volumeScale(volumeScale), m_m4aPath(m4aPath),
          m_wavPath(wavPath), m_frameSize(encoder->frame_size),
          m_fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 2 * kBlockFrames + m_frameSize)),
          m_frame(av_frame_alloc()), m_packet(av_packet_alloc()),
          m_outOfMemory("cannot encode '" + m4aPath.string() + "'", "out of memory"),
          m_maxOut(swr_get_out_samples(swr, kBlockFrames) + 16),
          m_converted(static_cast<size_t>(std::max(m_maxOut, 1)))
    {
    }

    /// Makes the frame the encoder is handed; false when memory ran out.
    Result<> Start()
    {
        // Construction cannot report failure, so a failed allocation in it is caught here.
        if (!m_fifo || !m_frame || !m_packet) return m_outOfMemory;
        m_frame->nb_samples = m_frameSize;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_encoder->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout);
        if (av_frame_get_buffer(m_frame.get(), 0) < 0) return m_outOfMemory;
        return {};
    }

    /// Converts inFrames of the WAV's samples (null: what the converter still holds) and queues
    /// them, scaled.
    Result<> Convert(const uint8_t* in, int inFrames)
    {
        // One plane is enough because the output is mono float planar.
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(m_converted.data())};
        // A null input with zero frames makes swr_convert hand over what it still buffers; made is
        // never more than m_maxOut.
        const int made = swr_convert(m_swr, out, m_maxOut, in ? &in : nullptr, inFrames);
        if (made < 0) return Failure("cannot convert the speech of '" + m_wavPath.string() + "'", AvErrorText(made));
        // Scaling can exceed full scale: 0.8 at scale 1.5 gives 1.2, which is clamped to 1.0.
        for (int i = 0; i < made; ++i) m_converted[i] = std::clamp(m_converted[i] * m_volumeScale, -1.0f, 1.0f);
        void* chunk[] = {m_converted.data()};
        // A short write means the FIFO could not grow to take the samples.
        if (av_audio_fifo_write(m_fifo.get(), chunk, made) != made) return m_outOfMemory;
        return {};
    }

    /// Moves whole frames from the queue to the encoder; with flush, pads the rest with silence.
    Result<> Drain(bool flush)
    {
        // Without flush, fewer than m_frameSize samples wait for the next block; with flush the
        // last partial frame goes too.
        while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize || (flush && av_audio_fifo_size(m_fifo.get()) > 0)) {
            // The encoder may still hold a reference to the frame's buffer; making it writable
            // gives this frame a buffer of its own.
            if (av_frame_make_writable(m_frame.get()) < 0) return m_outOfMemory;
            const int got = av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->data), m_frameSize);
            auto* samples = reinterpret_cast<float*>(m_frame->data[0]);
            // With frame size 1024 and 300 samples left, samples 300 to 1023 become silence; a
            // negative read counts as none.
            std::fill(samples + std::max(got, 0), samples + m_frameSize, 0.0f);
            const Result<> written = Encode(m_frame.get());
            if (!written) return written;
        }
        return {};
    }

    /// Hands the frame to the encoder (null: flushes it) and writes what it yields.
    Result<> Encode(AVFrame* frame)
    {
        return EncodeAndWrite(m_encoder, frame, m_muxer, m_packet.get(), m_packets, m_m4aPath);
    }

private:
    AVCodecContext* m_encoder;
    SwrContext* m_swr;
    AVFormatContext* m_muxer;
    float m_volumeScale;
    const std::filesystem::path& m_m4aPath;
    const std::filesystem::path& m_wavPath;
    int m_frameSize;
    FifoPtr m_fifo;
    AvFramePtr m_frame;
    AvPacketPtr m_packet;
    Failure m_outOfMemory;
    int m_maxOut;
    std::vector<float> m_converted;
    // Packets written so far, the basis of every timestamp.
    int64_t m_packets = 0;
};

} // namespace

Result<> EncodeAac(const std::filesystem::path& m4aPath, const std::filesystem::path& wavPath, float volumeScale,
                   int32_t maxBitrateKbps, const CancelToken* cancel, const Leveling* leveling)
{
    if (m4aPath.empty() || wavPath.empty()) return Failure("cannot encode '" + m4aPath.string() + "'", "no path given");
    SilenceLibav();

    FilePtr wav(std::fopen(wavPath.c_str(), "rb"));
    if (!wav) return SystemFailure("cannot read '" + wavPath.string() + "'", errno);
    const Result<WavFormat> format = ReadUsableWavHeader(wav.get(), wavPath);
    if (!format) return format.Why();
    Result<AvCodecPtr> encoder = StartEncoder(format->sampleRate, maxBitrateKbps);
    if (!encoder) return encoder.Why();
    Result<SwrPtr> swr = StartResampler(*format, encoder->get(), wavPath);
    if (!swr) return swr.Why();
    AvOutput muxer;
    if (const Result<> started = StartM4a(muxer, encoder->get(), m4aPath); !started) return started;
    AacFrames frames(encoder->get(), swr->get(), muxer.get(), volumeScale, m4aPath, wavPath);
    if (const Result<> started = frames.Start(); !started) return started;

    // Stereo 16-bit gives 4 bytes per frame, so one block is 16384 bytes.
    const size_t bytesPerFrame = format->channels * format->bitsPerSample / 8;
    std::vector<uint8_t> pcm(kBlockFrames * bytesPerFrame);
    uint64_t framesRead = 0;
    for (;;) {
        // Cancelling returns at once, leaving the M4A without its trailer.
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        const size_t read = std::fread(pcm.data(), 1, pcm.size(), wav.get());
        if (std::ferror(wav.get())) return SystemFailure("cannot read '" + wavPath.string() + "'", errno);
        // Reading 10 bytes at 4 per frame gives 2 frames; the 2 leftover bytes are not used.
        const int count = static_cast<int>(read / bytesPerFrame); // a sample cut short is dropped
        // Zero frames means the file ended, or fewer bytes remained than one frame.
        if (count == 0) break;
        // Leveling sees the raw WAV bytes before conversion, together with the index of their
        // first frame.
        if (leveling) leveling->HoldPeaks(pcm.data(), framesRead, static_cast<size_t>(count));
        framesRead += static_cast<uint64_t>(count);
        if (const Result<> done = frames.Convert(pcm.data(), count); !done) return done;
        if (const Result<> done = frames.Drain(false); !done) return done;
    }
    // The order matters: the resampler's tail must reach the FIFO before the padded last frame,
    // and the encoder is flushed only after that frame.
    if (const Result<> done = frames.Convert(nullptr, 0); !done) return done;
    if (const Result<> done = frames.Drain(true); !done) return done;
    if (const Result<> flushed = frames.Encode(nullptr); !flushed) return flushed;
    // The trailer is written only after the encoder has yielded its last packet.
    const int trailer = av_write_trailer(muxer.get());
    if (trailer < 0) return Failure("cannot write '" + m4aPath.string() + "'", AvErrorText(trailer));
    return muxer.Close(m4aPath);
}
