#pragma once
// What a worker checks before it publishes a file it made (a fragment, a joined book): that the
// file is on disk and reads back whole, so that nothing silent or cut short ever stands at an
// output path under a stamp that says it is done.

#include <filesystem>

#include "Failure.h"

/// Puts the file's data on disk (fsync); a failure names shownPath, the path the user knows the
/// file by. Any thread.
Result<> SyncFile(const std::filesystem::path& file, const std::filesystem::path& shownPath);

/// Why the file made for shownPath did not read back as it was made, said as what the user can
/// do something about: "cannot write 'shownPath'" and "No space left on device" when its file
/// system has less room left than the file takes (a write that fell short is the likely cause,
/// as the tag library reports none), else what the read-back found. Any thread.
Failure NotWholeFailure(const std::filesystem::path& file, const std::filesystem::path& shownPath,
                        const Failure& readBack);

/// The failure with the private file it names (the one a worker writes before it publishes)
/// called by the path the user knows it by. Any thread.
Failure ShownAs(Failure failure, const std::filesystem::path& file, const std::filesystem::path& shownPath);
