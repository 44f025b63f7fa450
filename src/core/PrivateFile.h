#pragma once
// How a worker publishes a file without ever showing a partial one at its final name: it writes
// a private hidden file beside the final path (same folder, so the rename is atomic), named after
// its run and machine, and renames it onto the final path only if its cancel token is still
// unmarked, checked under PublishLock, which StopAll also holds while it marks the tokens. So
// after StopAll no abandoned worker publishes, and what a killed run leaves is known as debris.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "Failure.h"

class CancelToken;
class RunFolder;

/// A fresh hidden file beside finalPath, ".<stem>.<run tag>.<host id>.<random><extension>" (the
/// stem cut short when the name would be too long for the file system), created empty with the
/// usual 0666-minus-umask mode (it becomes the user's file). The host id names the machine, as
/// the folder may be shared with others whose process numbers mean nothing here. Any thread.
Result<std::filesystem::path> MakePrivateFile(const std::filesystem::path& finalPath, const RunFolder& run);

/// Whether name is one of the files MakePrivateFile makes (.mp3, .m4a, .m4b, the playlist's
/// .m3u8, the folder's cover .jpg or .png, the subtitles' .vtt and .srt, the read-along .epub), or
/// one without
/// the host id as earlier versions made them; gives the run tag and the host id (empty when the
/// name has none). Any thread.
bool IsPrivateFileName(const std::string& name, std::string* runTag = nullptr, std::string* hostId = nullptr);

/// The lock under which a worker checks its cancel token and publishes; StopAll holds it while
/// marking the tokens. Any thread.
std::mutex& PublishLock();

/// Renames file onto finalPath unless cancel is marked (then the failure is a cancel), both under
/// PublishLock. Any thread.
Result<> PublishFile(const std::filesystem::path& file, const std::filesystem::path& finalPath,
                     const CancelToken* cancel);

/// Has write fill a private file beside finalPath, puts it on disk and publishes it there
/// (PublishFile): a reader finds the old file or the whole new one, never a part. A failed write
/// or publish leaves no file of its own. Any thread.
Result<> PublishWritten(const std::filesystem::path& finalPath,
                        const std::function<Result<>(const std::filesystem::path& file)>& write,
                        const CancelToken* cancel);

/// PublishWritten of bytes. Any thread.
Result<> PublishBytes(const std::string& bytes, const std::filesystem::path& finalPath, const CancelToken* cancel);
