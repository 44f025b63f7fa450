#include "RenderFragment.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <system_error>
#include <stdlib.h>
#include <unistd.h>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "CutBook.h"
#include "EncodeMp3.h"
#include "Finally.h"
#include "Mp3Tags.h"
#include "RunFolder.h"
#include "SpeechHelper.h"
#include "VoiceDispatch.h"

namespace fs = std::filesystem;

namespace {

bool Cancelled(const WorkItem& item) { return item.cancel && item.cancel->IsCancelled(); }

void RemoveQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// A fresh hidden file beside the output path (same folder, so the final rename is atomic), named
// after the run and its machine so that a later run can tell whether it is debris: the folder may
// be shared with other machines, whose process numbers mean nothing here. Made with the usual
// 0666-minus-umask mode rather than mkstemp's 0600, because it becomes the user's MP3 file.
Result<fs::path> MakePrivateMp3(const fs::path& outputPath, const RunFolder& run)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string stem = "." + outputPath.stem().string() + "." + run.Tag() + "." + RunFolder::HostId() + ".";
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = outputPath.parent_path() / (stem + suffix + ".mp3");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return fs::path(candidate);
        }
        error = errno;
        if (error != EEXIST) break;
    }
    return SystemFailure("cannot create a file in '" + outputPath.parent_path().string() + "'", error);
}

Result<> PublishFragment(const WorkItem& item, const PluginRegistry& registry)
{
    // The queue may drop the fragment once the worker is abandoned; this copy keeps it alive.
    const std::shared_ptr<Fragment> fragment = item.fragment;
    if (!fragment || Cancelled(item)) return Failure::Cancelled();
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> made = MakePrivateMp3(item.outputPath, **run);
    if (!made) return made.Why();
    const fs::path& mp3 = *made;
    Finally removeMp3([&mp3] { RemoveQuietly(mp3); });
    const Result<> rendered = RenderFragment(item, registry, mp3);
    if (!rendered) return rendered;
    if (Cancelled(item)) return Failure::Cancelled();
    TagLib::FileRef file = OpenTagFile(mp3);
    // Only a file the tag writer can open carries the fingerprint; anything else would
    // replace whatever stands at the output path with an MP3 that is no MP3.
    if (file.isNull()) return Failure{"the encoder made no readable MP3 file of '" + mp3.string() + "'"};
    SetTitle(file, FragmentTitleTag(*fragment));
    SetTrack(file, static_cast<unsigned int>(fragment->index) + 1);
    SetComment(file, ToWide(TextHash(fragment->text)));
    file = TagLib::FileRef(); // closed before it is renamed

    std::lock_guard<std::mutex> lock(PublishLock());
    if (Cancelled(item)) return Failure::Cancelled();
    std::error_code ec;
    fs::rename(mp3, item.outputPath, ec);
    if (ec) return SystemFailure("cannot write '" + item.outputPath.string() + "'", ec);
    removeMp3.Dismiss();
    return {};
}

} // namespace

Result<> RenderFragment(const WorkItem& item, const PluginRegistry& registry, const fs::path& mp3Path)
{
    if (!item.fragment) return Failure{"no fragment to render"};
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> wav = (*run)->MakeFile("speech-XXXXXX.wav");
    if (!wav) return wav.Why();
    const Finally removeWav([&wav] { RemoveQuietly(*wav); });
    const Result<> spoken =
        SpeakWithVoice(registry, item.voice, item.rate, item.pitch, item.fragment->text, *wav, item.cancel.get());
    if (Cancelled(item)) return Failure::Cancelled();
    if (!spoken) return spoken;
    const Result<> encoded =
        EncodeMp3(mp3Path, *wav, item.volumeScale, item.minBitrate, item.maxBitrate, item.quality, item.cancel.get());
    if (!encoded) return encoded;
    if (Cancelled(item)) return Failure::Cancelled();

    TagLib::FileRef file = OpenTagFile(mp3Path);
    SetTitle(file, item.tags.title);
    SetArtist(file, item.tags.author);
    // A player files a book's MP3s by album: one without an album keeps its files together
    // under its title. The book itself keeps its album empty.
    SetAlbum(file, item.tags.album.empty() ? item.tags.title : item.tags.album);
    SetGenre(file, item.tags.genre);
    SetYear(file, YearTagValue(item.tags.year));
    if (item.cover) SetCover(file, *item.cover);
    return {};
}

std::mutex& PublishLock()
{
    static std::mutex lock;
    return lock;
}

void Worker(std::unique_ptr<WorkItem> item, const PluginRegistry& registry, std::optional<Failure>* failure)
{
    if (!item) return;
    Result<> published;
    try {
        published = PublishFragment(*item, registry);
    } catch (const std::exception& e) {
        // A worker thread must not end the program; the fragment simply has no MP3.
        published = Failure{e.what()};
    } catch (...) {
        published = Failure{"the rendering failed"};
    }
    if (failure && !published && !published.Why().cancelled && !Cancelled(*item)) *failure = published.Why();
    if (item->notifyTarget) item->notifyTarget->PostCompletion(item->workerId);
}

bool IsPrivateMp3Name(const std::string& name, std::string* runTag, std::string* hostId)
{
    // "." digits "." tag "." 16 hex digits (the host) "." 16 hex digits ".mp3"; names made before
    // the host was named lack it.
    const auto digits = [](std::string_view s, bool hex) {
        if (s.empty()) return false;
        for (char c : s) {
            const bool ok = (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
            if (!ok) return false;
        }
        return true;
    };
    const std::string_view view(name);
    if (view.size() < 6 || view.front() != '.' || view.substr(view.size() - 4) != ".mp3") return false;
    std::string_view inner = view.substr(1, view.size() - 5);
    std::string_view fields[4];
    size_t count = 0;
    for (;;) {
        const size_t dot = inner.find('.');
        if (count == 4) return false;
        fields[count++] = inner.substr(0, dot);
        if (dot == std::string_view::npos) break;
        inner.remove_prefix(dot + 1);
    }
    if (count < 3) return false;
    const std::string_view tag = fields[1];
    const std::string_view host = count == 4 ? fields[2] : std::string_view();
    const size_t dash = tag.find('-');
    if (!digits(fields[0], false) || !digits(fields[count - 1], true) || dash == std::string_view::npos ||
        !digits(tag.substr(0, dash), false) || tag.size() - dash - 1 != 6 ||
        (count == 4 && (host.size() != 16 || !digits(host, true)))) {
        return false;
    }
    if (runTag) *runTag = std::string(tag);
    if (hostId) *hostId = std::string(host);
    return true;
}
