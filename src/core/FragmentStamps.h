#pragma once
// How far a book's conversion stands in an output folder, told from the fingerprints alone:
// nothing is spoken to find out.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Records.h"
#include "TimedText.h"

struct BookPlan;

/// The state of one fragment's file.
enum class FragmentState {
    Right,   ///< carries the fingerprint of the text the fragment is spoken as now, audio whole
    Missing, ///< no file there
    Stale,   ///< a file whose fingerprint is another (a changed text, template or dictionary) or
             ///< that carries none (not an MP3 of ours)
    Damaged, ///< carries the fingerprint, but its audio cannot be read to its end
};

/// The state of the fragment file at path against the fingerprint its text gives now. Any thread.
FragmentState CheckFragmentFile(const std::filesystem::path& path, uint32_t fingerprint);

/// A fragment's file that a conversion skips: Right, and, where timed text is asked, its
/// subtitle file current for the spoken text. Any thread.
bool FragmentIsCurrent(const std::filesystem::path& path, uint32_t fingerprint, TimedTextFormat timedText,
                       const WideText& spoken);

/// A book's joined file that a conversion keeps: it carries the stamp of the planned fragments
/// and reads to its end, and its subtitles and read-along book stand beside it where the plan
/// asks for them. Any thread.
bool JoinedBookIsCurrent(const BookPlan& plan);

/// A book's fragments by the state of their MP3 at its output path; a right one whose subtitles
/// are missing or stale counts as stale.
struct FragmentStamps {
    uint32_t right = 0;
    uint32_t missing = 0;
    uint32_t stale = 0;
    uint32_t damaged = 0;

    /// The book is to become one file (M4B or MP3).
    bool joinedOutput = false;
    /// For a joined output: the book's joined file, when it is current (JoinedBookIsCurrent; then
    /// every fragment counts as right, its file there or not).
    std::filesystem::path joined;

    uint32_t Total() const { return right + missing + stale + damaged; }
    /// Every fragment right, and a book to become one file is that file.
    bool Complete() const { return joinedOutput ? !joined.empty() : right == Total(); }
};

/// Reads the fingerprint of every fragment's file of the planned book, or, for a joined output,
/// first the stamp of the joined file. Any thread.
FragmentStamps CheckFragmentStamps(const BookPlan& plan);
