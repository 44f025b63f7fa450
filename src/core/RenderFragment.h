#pragma once
// Rendering one fragment on a worker thread: speech into a temporary WAV, MP3 (or, for a book
// made into an M4B, AAC) encoding, the tags with the fingerprint last, a read-back, and
// publication by renaming onto the output path.
//
// A worker never writes its output path directly: it builds the file as a private file beside it
// and publishes it (PrivateFile.h). So a worker abandoned by Stop can neither overwrite what a
// later batch writes nor leave a partial or unstamped file where the skip test would look.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Failure.h"
#include "Records.h"
#include "TimedText.h"

class PluginRegistry;

/// Speaks the fragment's text with the item's voice, rate and pitch, its breaks as silences,
/// into a temporary WAV in the run folder, brings it to the item's loudness target (if any),
/// encodes it into mp3Path (AAC in MP4 when the item's output is M4B) and writes, in
/// one checked write flushed to disk, the book's tags (artist, album, genre, year, cover), the
/// fragment's title and track (index + 1) and, last, its fingerprint (TextHash of the spoken
/// text, unsigned decimal). Done only when mp3Path reads back whole: its audio as long as encoded
/// and its fingerprint there. Otherwise the failure says why (naming the voice, a full temporary
/// folder, or the output path and the system error), or that it was cancelled. The temporary WAV
/// is gone on every path. With the item's timed text, cues is filled with the fragment's cues
/// (the engine's marks, else the pauses of its speech). Worker threads, concurrently.
Result<> RenderFragment(const WorkItem& item, const PluginRegistry& registry, const std::filesystem::path& mp3Path,
                        std::vector<Cue>* cues = nullptr);

/// The body of a worker thread. Renders into a private file beside the output path, then renames
/// it onto item->outputPath unless cancelled; with timed text, its subtitle file first. A failed or cancelled rendering leaves the
/// output path untouched and no file of its own anywhere; a failure that was not a cancel is
/// put in *failure before the notice goes, for the converter's thread to read. Finally posts the
/// completion notice (item->workerId) to item->notifyTarget, if set, whatever happened. Never
/// throws.
void Worker(std::unique_ptr<WorkItem> item, const PluginRegistry& registry,
            std::optional<Failure>* failure = nullptr);
