#pragma once
// Rendering one fragment on a worker thread: speech into a temporary WAV, MP3 encoding, the book's
// tags, then title, track and fingerprint, and publication by renaming onto the output path.
//
// A worker never writes its output path directly. It builds the MP3 in a private hidden file in
// the book's folder and renames it onto the output path only if its cancel token is still
// unmarked, checked under PublishLock, which StopAll also holds while it marks the tokens. So a
// worker abandoned by Stop can neither overwrite what a later batch writes nor leave a partial
// or unstamped MP3 where the skip test would look.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Failure.h"
#include "Records.h"

class PluginRegistry;

/// Speaks the fragment's text with the item's voice, rate and pitch into a temporary WAV in the
/// run folder, encodes it into mp3Path and sets the book's tags (title, artist, album, genre,
/// year). Done only when a complete MP3 stands at mp3Path: the engine succeeded and the encoder
/// ran to its end, not cancelled. Otherwise the failure says why (naming the voice, or the path
/// and the system error), or that it was cancelled. The temporary WAV is gone on every path.
/// Worker threads, concurrently.
Result<> RenderFragment(const WorkItem& item, const PluginRegistry& registry, const std::filesystem::path& mp3Path);

/// The lock under which a worker checks its cancel token and publishes; StopAll holds it while
/// marking the tokens, so after StopAll no abandoned worker publishes. Any thread.
std::mutex& PublishLock();

/// The body of a worker thread. Renders into a private file beside the output path, stamps
/// title, track (index + 1) and fingerprint (TextHash of the spoken text, unsigned decimal), then
/// renames it onto item->outputPath unless cancelled. A failed or cancelled rendering leaves the
/// output path untouched and no file of its own anywhere; a failure that was not a cancel is
/// put in *failure before the notice goes, for the converter's thread to read. Finally posts the
/// completion notice (item->workerId) to item->notifyTarget, if set, whatever happened. Never
/// throws.
void Worker(std::unique_ptr<WorkItem> item, const PluginRegistry& registry,
            std::optional<Failure>* failure = nullptr);

/// Whether name is one of the private files workers make beside an output path
/// (".0001.<run tag>.<host id>.<random>.mp3", or without the host id as earlier versions made
/// them); gives the run tag and the host id (empty when the name has none). Any thread.
bool IsPrivateMp3Name(const std::string& name, std::string* runTag = nullptr, std::string* hostId = nullptr);
