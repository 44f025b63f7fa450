#include "JoinBook.h"

#include <algorithm>
#include <system_error>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "BookLanguage.h"
#include "FileEntry.h"
#include "FileTags.h"
#include "Finally.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "PrivateFile.h"
#include "RunFolder.h"
#include "SpokenText.h"
#include "TimedText.h"
#include "WholeFile.h"
#include "WorkerEnd.h"

namespace fs = std::filesystem;

namespace {

// A fragment's subtitles: a sentence a line, some hundred bytes each.
constexpr size_t kMaxSubtitleBytes = 64u << 20;

bool Cancelled(const JoinItem& item) { return item.cancel && item.cancel->IsCancelled(); }

// A fragment rewritten or removed since it was stamped (by another run on the same folder, or
// by hand) must not go into the book under the stamp of the text it no longer holds.
Result<> CheckFragments(const JoinItem& item)
{
    if (item.fragments.size() != item.fingerprints.size()) return Failure("cannot join the book: fragments unknown");
    for (size_t i = 0; i < item.fragments.size(); ++i) {
        TagLib::FileRef file = IsFileEntry(item.fragments[i]) ? TagLib::FileRef(item.fragments[i].c_str(), false)
                                                              : TagLib::FileRef();
        if (!CarriesStamp(file, item.fingerprints[i])) {
            return Failure("cannot join '" + item.outputPath.string() + "'",
                           "'" + item.fragments[i].string() + "' is missing or out of date");
        }
    }
    return {};
}

// The fragments' cues, each moved by the length of the fragments before it, as one file beside
// the book.
Result<> PublishJoinedCues(const JoinItem& item)
{
    std::vector<Cue> cues;
    uint64_t offsetMs = 0;
    for (const fs::path& fragment : item.fragments) {
        const fs::path path = SubtitlePathOf(fragment, item.timedText);
        const Result<std::string> bytes = ReadFileEntry(path, kMaxSubtitleBytes);
        std::optional<SubtitleContent> content;
        if (bytes) content = ParseSubtitleText(*bytes, item.timedText);
        if (!content) return Failure("cannot join the subtitles of '" + item.outputPath.string() + "'",
                                     "'" + path.string() + "' is missing or damaged");
        ShiftCues(content->cues, offsetMs);
        cues.insert(cues.end(), content->cues.begin(), content->cues.end());
        const Result<AudioExtent> extent = MeasureAudio(fragment);
        if (!extent) return extent.Why();
        offsetMs += static_cast<uint64_t>(extent->samples) * 1000 / static_cast<uint64_t>(std::max(extent->sampleRate, 1));
    }
    return PublishBytes(SubtitleText(cues, item.timedText, JoinedStamp(item.fingerprints)),
                        SubtitlePathOf(item.outputPath, item.timedText), item.cancel.get());
}

// The read-along book of the fragments' text, cues and audio, published beside the joined file.
Result<> PublishReadAlong(const JoinItem& item)
{
    ReadAlongBook book = *item.readAlong;
    if (book.parts.size() != item.fragments.size()) return Failure{"cannot make the read-along book: fragments unknown"};
    const fs::path path = ReadAlongPathOf(item.outputPath);
    for (size_t i = 0; i < book.parts.size(); ++i) {
        ReadAlongPart& part = book.parts[i];
        part.audio = item.fragments[i];
        const fs::path cuesPath = SubtitlePathOf(part.audio, item.fragmentTimedText);
        const Result<std::string> bytes = ReadFileEntry(cuesPath, kMaxSubtitleBytes);
        std::optional<SubtitleContent> content;
        if (bytes) content = ParseSubtitleText(*bytes, item.fragmentTimedText);
        if (!content) return Failure("cannot make '" + path.string() + "'", "'" + cuesPath.string() + "' is missing or damaged");
        part.cues = std::move(content->cues);
        const Result<AudioExtent> extent = MeasureAudio(part.audio);
        if (!extent) return extent.Why();
        part.audioMs = static_cast<uint64_t>(extent->samples) * 1000 / static_cast<uint64_t>(std::max(extent->sampleRate, 1));
    }
    return PublishWritten(
        path,
        [&](const fs::path& file) -> Result<> {
            const Result<> written = WriteReadAlongEpub(book, file);
            if (!written) return ShownAs(written.Why(), file, path);
            return {};
        },
        item.cancel.get());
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
    tags.stamp = JoinedStamp(item.fingerprints);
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
    if (!CarriesStamp(stamped, JoinedStamp(item.fingerprints))) {
        return NotWholeFailure(file, item.outputPath, Failure("its stamp is missing"));
    }
    stamped = TagLib::FileRef();
    if (item.timedText != TimedTextFormat::None) {
        const Result<> subtitled = PublishJoinedCues(item);
        if (!subtitled) return subtitled;
    }
    const Result<> published = PublishFile(file, item.outputPath, item.cancel.get());
    if (!published) return published;
    removeFile.Dismiss();
    // Made of the fragments, so before they go.
    if (item.readAlong) {
        const Result<> readAlong = PublishReadAlong(item);
        if (!readAlong) return readAlong;
    }
    if (item.keepFragments) return {};
    // The book is whole in its one file; a folder that will not go entirely is only clutter.
    std::error_code ec;
    fs::remove_all(item.fragmentFolder, ec);
    return {};
}

} // namespace

fs::path ReadAlongPathOf(const fs::path& joined)
{
    fs::path path = joined;
    return path.replace_extension(".epub");
}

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
    if (!CarriesStamp(file, stamp)) return false;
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
    tags.narrator = book.narrator;
    tags.description = book.description;
    tags.publisher = book.publisher;
    tags.series = book.series;
    tags.seriesNumber = book.seriesNumber;
    tags.language = AudioLanguageCode(book.language);
    return tags;
}

std::vector<JoinChapter> ChapterMarks(const WideText& bookTitle, const std::vector<FragmentChapter>& fragments,
                                      bool byChapters)
{
    std::vector<JoinChapter> marks;
    for (size_t i = 0; i < fragments.size(); ++i) {
        const FragmentChapter& fragment = fragments[i];
        if (!byChapters && fragments.size() == 1) {
            // One file is the whole book: "(1/1)" would tell the listener nothing.
            marks.push_back({i, BoundedChapterTitle(bookTitle)});
        } else if (!byChapters) {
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
