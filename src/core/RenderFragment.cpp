#include "RenderFragment.h"

#include <cerrno>
#include <system_error>
#include <stdlib.h>
#include <unistd.h>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "CutBook.h"
#include "EncodeAac.h"
#include "EncodeMp3.h"
#include "Finally.h"
#include "Mp3Tags.h"
#include "PrivateFile.h"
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

Result<> PublishFragment(const WorkItem& item, const PluginRegistry& registry)
{
    // The queue may drop the fragment once the worker is abandoned; this copy keeps it alive.
    const std::shared_ptr<Fragment> fragment = item.fragment;
    if (!fragment || Cancelled(item)) return Failure::Cancelled();
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> made = MakePrivateFile(item.outputPath, **run);
    if (!made) return made.Why();
    const fs::path& mp3 = *made;
    Finally removeMp3([&mp3] { RemoveQuietly(mp3); });
    const Result<> rendered = RenderFragment(item, registry, mp3);
    if (!rendered) return rendered;
    if (Cancelled(item)) return Failure::Cancelled();
    TagLib::FileRef file = OpenTagFile(mp3);
    // Only a file the tag writer can open carries the fingerprint; anything else would
    // replace whatever stands at the output path with an MP3 that is no MP3.
    if (file.isNull()) return Failure{"the encoder made no readable file of '" + mp3.string() + "'"};
    SetTitle(file, FragmentTitleTag(*fragment));
    SetTrack(file, static_cast<unsigned int>(fragment->index) + 1);
    SetComment(file, ToWide(TextHash(fragment->text)));
    file = TagLib::FileRef(); // closed before it is renamed
    const Result<> published = PublishFile(mp3, item.outputPath, item.cancel.get());
    if (published) removeMp3.Dismiss();
    return published;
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
        item.output == OutputFormat::M4b
            ? EncodeAac(mp3Path, *wav, item.volumeScale, item.maxBitrate, item.cancel.get())
            : EncodeMp3(mp3Path, *wav, item.volumeScale, item.minBitrate, item.maxBitrate, item.quality,
                        item.cancel.get());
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
