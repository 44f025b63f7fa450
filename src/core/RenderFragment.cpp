#include "RenderFragment.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "CutBook.h"
#include "EvenLoudness.h"
#include "FileTags.h"
#include "Finally.h"
#include "JoinBook.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "PrivateFile.h"
#include "RunFolder.h"
#include "SpeechHelper.h"
#include "SpokenText.h"
#include "VoiceDispatch.h"
#include "WholeFile.h"
#include "WorkerEnd.h"

namespace fs = std::filesystem;

namespace {

bool Cancelled(const WorkItem& item) { return item.cancel && item.cancel->IsCancelled(); }

void RemoveQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// Whether the folder's file system is all but full: a voice that could not write its WAV there
// says only that it failed, and the user should hear the cause instead.
bool AllButFull(const fs::path& folder)
{
    constexpr unsigned long long kRoomForSpeech = 1u << 20;
    struct statvfs disk {};
    return ::statvfs(folder.c_str(), &disk) == 0 &&
           static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < kRoomForSpeech;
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
    std::vector<Cue> cues;
    const Result<> rendered = RenderFragment(item, registry, mp3, &cues);
    if (!rendered) return rendered;
    // The subtitles go first: a fragment whose audio stands stamped has its cues beside it.
    if (item.timedText != TimedTextFormat::None) {
        const Result<> subtitled = PublishBytes(SubtitleText(cues, item.timedText, TextHash(item.fragment->text)),
                                                SubtitlePathOf(item.outputPath, item.timedText), item.cancel.get());
        if (!subtitled) return subtitled;
    }
    const Result<> published = PublishFile(mp3, item.outputPath, item.cancel.get());
    if (published) removeMp3.Dismiss();
    return published;
}

} // namespace

Result<> RenderFragment(const WorkItem& item, const PluginRegistry& registry, const fs::path& mp3Path,
                        std::vector<Cue>* cues)
{
    if (!item.fragment) return Failure{"no fragment to render"};
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> wav = (*run)->MakeFile("speech-XXXXXX.wav");
    if (!wav) return wav.Why();
    const Finally removeWav([&wav] { RemoveQuietly(*wav); });
    const bool timed = cues && item.timedText != TimedTextFormat::None;
    SpeechTiming timing;
    const Result<> spoken = SpeakWithVoice(registry, item.voice, item.rate, item.pitch, item.fragment->text, *wav,
                                           item.cancel.get(), item.fragment->breaks, timed ? &timing : nullptr);
    if (Cancelled(item)) return Failure::Cancelled();
    if (!spoken && AllButFull((*run)->Path())) {
        return Failure{"no space left in the temporary folder '" + (*run)->Path().parent_path().string() + "'"};
    }
    if (!spoken) return spoken;
    if (timed && !timing.marks.empty()) {
        *cues = CuesFromMarks(item.fragment->text, timing, 0);
    } else if (timed) {
        // A voice that tells nothing of its timing: its pauses say where the sentences meet.
        const Result<SpeechPauses> pauses = FindPauses(*wav);
        if (!pauses) return Failure{"cannot time the speech of '" + item.outputPath.string() + "'", pauses.Why().why};
        *cues = CuesFromPauses(item.fragment->text, *pauses);
    }
    // Leveled speech is encoded at the gain that levels it, in place of the volume scale.
    float volumeScale = item.volumeScale;
    std::optional<Leveling> leveling;
    if (item.loudnessTarget != 0) {
        Result<Leveling> even = EvenLoudness(*wav, item.loudnessTarget, item.cancel.get());
        if (!even) return even.Why();
        leveling = std::move(*even);
        volumeScale = leveling->Gain();
    }
    const Result<> encoded = EncoderFor(item.output)(mp3Path, *wav, volumeScale, item.minBitrate, item.maxBitrate,
                                                     item.quality, item.cancel.get(), leveling ? &*leveling : nullptr);
    if (!encoded) return ShownAs(encoded.Why(), mp3Path, item.outputPath);
    if (Cancelled(item)) return Failure::Cancelled();

    // Only what the encoder made is measured: the tags must leave every sample of it in place.
    const Result<AudioExtent> encodedAudio = MeasureAudio(mp3Path);
    if (!encodedAudio) return Failure{"the encoder made no readable file of '" + item.outputPath.string() + "'",
                                      encodedAudio.Why().why};
    const uint32_t fingerprint = TextHash(item.fragment->text);
    // The book's tags as its joined file carries them (the album the one a player files the book
    // by), the fragment's own title and place, and the stamp.
    JoinTags tags = JoinedBookTags(item.tags);
    tags.title = FragmentTitleTag(*item.fragment);
    tags.track = static_cast<unsigned int>(item.fragment->index) + 1;
    tags.trackCount = static_cast<unsigned int>(std::max(item.fragment->count, item.fragment->index + 1));
    if (item.cover) tags.cover = *item.cover;
    tags.stamp = fingerprint;
    const Result<> tagged = RewriteWithTags(mp3Path, [&](TagLib::FileRef& file) { SetBookTags(file, tags); });
    if (!tagged) return Failure{"cannot write '" + item.outputPath.string() + "'", tagged.Why().why};
    if (Cancelled(item)) return Failure::Cancelled();

    // Read back as the skip test and the join will read it.
    const Result<AudioExtent> writtenAudio = MeasureAudio(mp3Path);
    if (!writtenAudio) return NotWholeFailure(mp3Path, item.outputPath, writtenAudio.Why());
    if (writtenAudio->samples != encodedAudio->samples) {
        return NotWholeFailure(mp3Path, item.outputPath, Failure{"its audio is not as long as encoded"});
    }
    TagLib::FileRef file = OpenTagFile(mp3Path);
    if (!CarriesStamp(file, fingerprint)) {
        return NotWholeFailure(mp3Path, item.outputPath, Failure{"its stamp is missing"});
    }
    return {};
}

void Worker(std::unique_ptr<WorkItem> item, const PluginRegistry& registry, std::optional<Failure>* failure)
{
    if (!item) return;
    // A fragment whose rendering throws simply has no MP3.
    const Result<> published = GuardedWork([&] { return PublishFragment(*item, registry); }, "the rendering failed");
    EndWorker(published, item->cancel.get(), failure, item->notifyTarget.get(), item->workerId);
}
