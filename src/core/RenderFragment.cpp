#include "RenderFragment.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdlib.h>
#include <unistd.h>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "EncodeMp3.h"
#include "Mp3Tags.h"
#include "VoiceDispatch.h"

namespace fs = std::filesystem;

namespace {

bool Cancelled(const WorkItem& item) { return item.cancel && item.cancel->IsCancelled(); }

// Deletes its file when it goes out of scope, on every path out (an exception included).
struct TemporaryFile {
    fs::path path;
    ~TemporaryFile()
    {
        std::error_code ec;
        if (!path.empty()) fs::remove(path, ec);
    }
};

// A fresh name in the system temporary folder, reserved by creating the file (mode 0600).
fs::path MakeTemporaryWav()
{
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec) return {};
    std::string name = (folder / "parlavox-XXXXXX.wav").string();
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

// A fresh hidden file beside the output path (same folder, so the final rename is atomic). Made
// with the usual 0666-minus-umask mode rather than mkstemp's 0600, because it becomes the
// user's MP3 file.
fs::path MakePrivateMp3(const fs::path& outputPath)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string stem = "." + outputPath.stem().string() + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = outputPath.parent_path() / (stem + suffix + ".mp3");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

void PublishFragment(const WorkItem& item, const PluginRegistry& registry)
{
    // The queue may drop the fragment once the worker is abandoned; this copy keeps it alive.
    const std::shared_ptr<Fragment> fragment = item.fragment;
    if (!fragment || Cancelled(item)) return;
    const TemporaryFile temporary{MakePrivateMp3(item.outputPath)}; // gone already once published
    const fs::path& mp3 = temporary.path;
    if (mp3.empty()) return;
    if (RenderFragment(item, registry, mp3) && !Cancelled(item)) {
        TagLib::FileRef file = OpenTagFile(mp3);
        // Only a file the tag writer can open carries the fingerprint; anything else would
        // replace whatever stands at the output path with an MP3 that is no MP3.
        if (!file.isNull()) {
            SetTitle(file, fragment->title);
            SetTrack(file, static_cast<unsigned int>(fragment->index) + 1);
            SetComment(file, ToWide(TextHash(fragment->text)));
            file = TagLib::FileRef(); // closed before it is renamed

            std::lock_guard<std::mutex> lock(PublishLock());
            if (!Cancelled(item)) {
                std::error_code ec;
                fs::rename(mp3, item.outputPath, ec);
            }
        }
    }
}

} // namespace

bool RenderFragment(const WorkItem& item, const PluginRegistry& registry, const fs::path& mp3Path)
{
    if (!item.fragment) return false;
    const TemporaryFile temporary{MakeTemporaryWav()};
    const fs::path& wav = temporary.path;
    if (wav.empty()) return false;
    const bool spoken = SpeakWithVoice(registry, item.voice, item.rate, item.pitch, item.fragment->text, wav,
                                       item.cancel.get());
    const bool encoded = spoken && !Cancelled(item) &&
                         EncodeMp3(mp3Path, wav, item.volumeScale, item.minBitrate, item.maxBitrate, item.quality,
                                   item.cancel.get()) == EncodeResult::Done;
    if (!encoded) return false;

    TagLib::FileRef file = OpenTagFile(mp3Path);
    SetTitle(file, item.tags.title);
    SetArtist(file, item.tags.author);
    SetAlbum(file, item.tags.album);
    SetGenre(file, item.tags.genre);
    SetYear(file, YearTagValue(item.tags.year));
    return true;
}

std::mutex& PublishLock()
{
    static std::mutex lock;
    return lock;
}

void Worker(std::unique_ptr<WorkItem> item, const PluginRegistry& registry)
{
    if (!item) return;
    try {
        PublishFragment(*item, registry);
    } catch (...) {
        // A worker thread must not end the program; the fragment simply has no MP3.
    }
    if (item->notifyTarget) item->notifyTarget->PostCompletion(item->workerId);
}
