#include "LibavSupport.h"

#include <mutex>

#include "FileEntry.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// "file:" keeps a name with a colon in it ("Part 1: Dawn.m4a") from being read as a protocol.
std::string PlainFileUrl(const std::filesystem::path& path) { return "file:" + path.string(); }

} // namespace

AvOutput::~AvOutput()
{
    if (!m_context) return;
    if (m_context->pb) avio_closep(&m_context->pb);
    avformat_free_context(m_context);
}

Result<> AvOutput::Open(const char* formatName, const std::filesystem::path& path)
{
    SilenceLibav();
    const int made = avformat_alloc_output_context2(&m_context, nullptr, formatName, nullptr);
    if (made < 0 || !m_context) return Failure(std::string("no ") + formatName + " writer", AvErrorText(made));
    // libav opens by name: it would follow a link standing there, or wait on a FIFO.
    if (EntryAt(path) != EntryKind::Missing && !IsFileEntry(path)) {
        return Failure("cannot write '" + path.string() + "'", NotAFileReason(path));
    }
    // A muxer that reads its file back (an MP4 with its index moved to the front) opens it by url.
    av_freep(&m_context->url);
    m_context->url = av_strdup(PlainFileUrl(path).c_str());
    if (!m_context->url) return Failure("cannot write '" + path.string() + "'", "out of memory");
    const int opened = avio_open(&m_context->pb, m_context->url, AVIO_FLAG_WRITE);
    if (opened < 0) return Failure("cannot write '" + path.string() + "'", AvErrorText(opened));
    return {};
}

Result<> AvOutput::Close(const std::filesystem::path& path)
{
    if (!m_context || !m_context->pb) return {};
    const int error = m_context->pb->error;
    const int closed = avio_closep(&m_context->pb);
    if (error < 0 || closed < 0) return Failure("cannot write '" + path.string() + "'", AvErrorText(error < 0 ? error : closed));
    return {};
}

Result<AvInputPtr> OpenAvInput(const std::filesystem::path& path, bool findStreamInfo)
{
    // libav opens by name: asked first, so that a link leads nowhere and a FIFO keeps nobody waiting.
    if (const std::string why = NotAFileReason(path); !why.empty()) {
        return Failure("cannot read '" + path.string() + "'", why);
    }
    SilenceLibav();
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&context, PlainFileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return Failure("cannot read '" + path.string() + "'", AvErrorText(opened));
    AvInputPtr input(context);
    if (!findStreamInfo) return Result<AvInputPtr>(std::move(input));
    const int found = avformat_find_stream_info(context, nullptr);
    if (found < 0) return Failure("cannot read '" + path.string() + "'", AvErrorText(found));
    return Result<AvInputPtr>(std::move(input));
}

std::string AvErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

void SilenceLibav()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}
