#pragma once
// What the AAC encoder and the M4B join share in their use of FFmpeg's libraries: owning
// pointers, file names the libraries read as plain files, and their error texts.

#include <filesystem>
#include <memory>
#include <string>

#include "Failure.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;

struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

struct AvCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;

struct AvInputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputClose>;

/// An output file being muxed; closes its file and frees the context, written or not.
class AvOutput {
public:
    AvOutput() = default;
    ~AvOutput();
    AvOutput(const AvOutput&) = delete;
    AvOutput& operator=(const AvOutput&) = delete;

    /// Makes the muxer (by format name) and opens path for writing: made when missing, refused
    /// unless it is a regular file itself (not a link, a FIFO or a device).
    Result<> Open(const char* formatName, const std::filesystem::path& path);
    /// Closes the file, putting what is buffered on disk.
    Result<> Close(const std::filesystem::path& path);
    AVFormatContext* get() const { return m_context; }
    AVFormatContext* operator->() const { return m_context; }

private:
    AVFormatContext* m_context = nullptr;
};

/// Opens a media file for reading, as a plain file whatever its name holds; refused unless it is a
/// regular file itself (not a link, a FIFO or a device). Without findStreamInfo only the headers
/// are read (a cover picture is not decoded to describe it).
Result<AvInputPtr> OpenAvInput(const std::filesystem::path& path, bool findStreamInfo = true);

/// The libraries' words for an error code.
std::string AvErrorText(int error);

/// Keeps the libraries from printing on the terminal; the pipeline reports its own failures.
/// Any thread; the first call wins.
void SilenceLibav();
