#include "JoinBook.h"

#include <system_error>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "FileEntry.h"
#include "Finally.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "PrivateFile.h"
#include "RunFolder.h"
#include "SpokenText.h"
#include "WholeFile.h"
#include "WorkerEnd.h"

namespace fs = std::filesystem;

namespace {

bool Cancelled(const JoinItem& item) { return item.cancel && item.cancel->IsCancelled(); }

// A fragment rewritten or removed since it was stamped (by another run on the same folder, or
// by hand) must not go into the book under the stamp of the text it no longer holds.
Result<> CheckFragments(const JoinItem& item)
{
    if (item.fragments.size() != item.fingerprints.size()) return Failure("cannot join the book: fragments unknown");
    for (size_t i = 0; i < item.fragments.size(); ++i) {
        TagLib::FileRef file = IsFileEntry(item.fragments[i]) ? TagLib::FileRef(item.fragments[i].c_str(), false)
                                                              : TagLib::FileRef();
        if (!CommentMatchesFingerprint(GetComment(file), item.fingerprints[i])) {
            return Failure("cannot join '" + item.outputPath.string() + "'",
                           "'" + item.fragments[i].string() + "' is missing or out of date");
        }
    }
    return {};
}

Result<> PublishJoined(const JoinItem& item)
{
    if (Cancelled(item)) return Failure::Cancelled();
    const Result<> checked = CheckFragments(item);
    if (!checked) return checked;
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> made = MakePrivateFile(item.outputPath, **run);
    if (!made) return made.Why();
    const fs::path& file = *made;
    Finally removeFile([&file] {
        std::error_code ec;
        fs::remove(file, ec);
    });
    JoinTags tags = item.tags;
    tags.comment = ToWide(JoinedStamp(item.fingerprints));
    const Result<AudioExtent> joined = JoinerFor(item.output)(item.fragments, item.chapters, tags, file, item.cancel.get());
    if (!joined) return ShownAs(joined.Why(), file, item.outputPath);
    if (const Result<> synced = SyncFile(file, item.outputPath); !synced) return synced;
    if (Cancelled(item)) return Failure::Cancelled();
    // Read back before anything is given up for it: the older book at the path, the fragments.
    const Result<AudioExtent> written = MeasureAudio(file);
    if (!written) return NotWholeFailure(file, item.outputPath, written.Why());
    if (written->samples != joined->samples || written->chapters != joined->chapters) {
        return NotWholeFailure(file, item.outputPath, Failure("its audio or chapters are not as joined"));
    }
    TagLib::FileRef stamped(file.c_str(), false);
    if (!CommentMatchesFingerprint(GetComment(stamped), JoinedStamp(item.fingerprints))) {
        return NotWholeFailure(file, item.outputPath, Failure("its stamp is missing"));
    }
    stamped = TagLib::FileRef();
    const Result<> published = PublishFile(file, item.outputPath, item.cancel.get());
    if (!published) return published;
    removeFile.Dismiss();
    if (item.keepFragments) return {};
    // The book is whole in its one file; a folder that will not go entirely is only clutter.
    std::error_code ec;
    fs::remove_all(item.fragmentFolder, ec);
    return {};
}

} // namespace

uint32_t JoinedStamp(const std::vector<uint32_t>& fingerprints)
{
    WideText lines;
    for (uint32_t print : fingerprints) lines += ToWide(print) + u"\n";
    return TextHash(lines);
}

bool JoinedFileIsCurrent(const fs::path& path, uint32_t stamp)
{
    // Not a link to another's file, nor a FIFO that would keep the check waiting.
    if (!IsFileEntry(path)) return false;
    TagLib::FileRef file(path.c_str(), false);
    if (!CommentMatchesFingerprint(GetComment(file), stamp)) return false;
    file = TagLib::FileRef();
    // A stamped book whose audio is not all there is made again, not trusted.
    return static_cast<bool>(CheckAudioIndex(path));
}

JoinTags JoinedBookTags(const TagSet& book)
{
    JoinTags tags;
    tags.title = book.title;
    tags.artist = book.author;
    tags.album = ShelfAlbum(book);
    tags.genre = book.genre;
    tags.year = YearTagValue(book.year);
    return tags;
}

std::vector<JoinChapter> ChapterMarks(const WideText& bookTitle, const std::vector<FragmentChapter>& fragments,
                                      bool byChapters)
{
    std::vector<JoinChapter> marks;
    for (size_t i = 0; i < fragments.size(); ++i) {
        const FragmentChapter& fragment = fragments[i];
        if (!byChapters) {
            marks.push_back({i, BoundedChapterTitle(bookTitle, u" (" + ToWide(static_cast<uint32_t>(i + 1)) + u"/" +
                                                                   ToWide(static_cast<uint32_t>(fragments.size())) +
                                                                   u")")});
        } else if (i == 0 || fragment.chapter != fragments[i - 1].chapter) {
            marks.push_back({i, BoundedChapterTitle(fragment.chapter < 0 || fragment.title.empty() ? bookTitle
                                                                                                   : fragment.title)});
        }
    }
    return marks;
}

void JoinWorker(std::unique_ptr<JoinItem> item, std::optional<Failure>* failure)
{
    if (!item) return;
    const Result<> published = GuardedWork([&] { return PublishJoined(*item); }, "the join failed");
    if (!published && !item->keepFragments) {
        // A join that lost a race with another run on the book (which joined it and removed
        // the fragments) leaves an empty folder behind; one with fragments in it stays.
        std::error_code ec;
        fs::remove(item->fragmentFolder, ec);
    }
    EndWorker(published, item->cancel.get(), failure, item->notifyTarget.get(), item->workerId);
}
