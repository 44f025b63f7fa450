#pragma once
// Making a book's one file once its last fragment is stamped: the fragments are checked against
// the fingerprints the scheduler gave them, joined into a private file beside the book's folder,
// stamped, and published at "<title>_<key>.m4b" (".mp3"); then, unless the user keeps them, the
// fragment folder goes. Runs on a worker thread of its own, abandoned by StopAll like any worker.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "JoinAudio.h"
#include "ReadAlongBook.h"
#include "Records.h"

/// The stamp of a joined file: the TextHash of its fragments' fingerprints in order (unsigned
/// decimal, one a line). It changes when any fragment's spoken text does. Any thread.
uint32_t JoinedStamp(const std::vector<uint32_t>& fingerprints);

/// Whether a file stands at path whose comment holds the stamp and whose index finds all its
/// audio in it (CheckAudioIndex). Any thread.
bool JoinedFileIsCurrent(const std::filesystem::path& path, uint32_t stamp);

/// The joined file's tags from the book's (its album as ShelfAlbum gives it). The cover is left
/// to the caller. Any thread.
JoinTags JoinedBookTags(const TagSet& book);

/// Where a fragment stands among its book's chapters, as it was cut: Fragment::chapter and
/// Fragment::chapterTitle.
struct FragmentChapter {
    int32_t chapter = -1;
    WideText title;
};

/// The chapter marks of a joined book. With its chapters cut apart (byChapters), one at every
/// fragment whose chapter differs from the one before, titled after the chapter (the book's
/// title for the text before the first chapter); otherwise one per fragment, "<title> (3/12)".
/// Any thread.
std::vector<JoinChapter> ChapterMarks(const WideText& bookTitle, const std::vector<FragmentChapter>& fragments,
                                      bool byChapters);

/// Everything the join of one book needs, copied when its last fragment is done.
struct JoinItem {
    OutputFormat output = OutputFormat::M4b;
    std::vector<std::filesystem::path> fragments; ///< in order
    std::vector<uint32_t> fingerprints;           ///< what each fragment's comment must hold
    std::vector<JoinChapter> chapters;
    JoinTags tags; ///< the comment is set to the stamp by the join
    std::filesystem::path outputPath;
    std::filesystem::path fragmentFolder; ///< removed after a successful join unless keepFragments
    bool keepFragments = false;
    /// The book's subtitles, made of its fragments' (beside them, in this format), or none.
    TimedTextFormat timedText = TimedTextFormat::None;
    /// The subtitles beside each fragment (a read-along book is made of their cues).
    TimedTextFormat fragmentTimedText = TimedTextFormat::None;
    /// A read-along book to make beside the joined file: its metadata and each fragment's text;
    /// the join adds their cues and audio. Null: none.
    std::shared_ptr<const ReadAlongBook> readAlong;
    std::shared_ptr<CompletionSink> notifyTarget;
    std::shared_ptr<CancelToken> cancel;
    uint64_t workerId = 0;
};

/// The read-along book beside a joined file: its path with ".epub". Any thread.
std::filesystem::path ReadAlongPathOf(const std::filesystem::path& joined);

/// The body of a join thread: with timed text, first publishes the book's subtitles (its
/// fragments' cues moved to their places, stamped as the book); joins into a private file, flushes it to disk and reads it back
/// (its length and chapters as joined, its stamp), publishes it at item->outputPath unless
/// cancelled, then removes the fragment folder unless told to keep it. A cancelled or failed join
/// leaves the path as it was (an older book stays) and no file of its own, and removes the
/// fragment folder only when it is empty; a failure that was not a cancel is put in *failure.
/// Finally posts the completion notice whatever happened. Never throws.
void JoinWorker(std::unique_ptr<JoinItem> item, std::optional<Failure>* failure = nullptr);
