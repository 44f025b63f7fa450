#include "Converter.h"

#include <algorithm>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "BookPlan.h"
#include "CancelToken.h"
#include "CompletionSink.h"
#include "CoverImage.h"
#include "CutBook.h"
#include "FileEntry.h"
#include "FolderCover.h"
#include "FragmentStamps.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "Playlist.h"
#include "PluginRegistry.h"
#include "PrivateFile.h"
#include "VoiceDispatch.h"
#include "ReadAlongBook.h"
#include "VoiceLabel.h"
#include "RenderFragment.h"
#include "TimedText.h"
#include "RunFolder.h"
#include "SettingRows.h"
#include "SpokenText.h"

namespace fs = std::filesystem;

/// Forwards notices to the front end's sink while the converter lives. Workers hold it by
/// shared ownership, so an abandoned worker that finishes after the converter is gone posts
/// into nothing instead of into freed memory.
class Converter::SinkRelay : public CompletionSink {
public:
    explicit SinkRelay(CompletionSink& target) : m_target(&target) {}
    void PostCompletion(uint64_t workerId) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_target) m_target->PostCompletion(workerId);
    }
    void Disconnect()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    CompletionSink* m_target;
};

namespace {

// "2026-01-31T12:00:00Z": when a read-along book was made, as its package records it.
std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

PluginRegistry& WithPlugins(PluginRegistry& registry, const fs::path& pluginsFolder)
{
    registry.LoadPluginFolder(pluginsFolder);
    return registry;
}

} // namespace

/// The number of worker threads alive, abandoned ones included.
struct Converter::WorkerCount {
    std::mutex mutex;
    std::condition_variable changed;
    int alive = 0;
};

Converter::Converter(const fs::path& storeFolder, const fs::path& preprocessorFolder, const fs::path& programFolder,
                     const fs::path& pluginsFolder, CompletionSink& sink, PluginRegistry& registry)
    : m_books(storeFolder, programFolder),
      m_queue(m_books),
      m_registry(WithPlugins(registry, pluginsFolder)),
      m_voicing(m_registry, preprocessorFolder),
      m_sink(std::make_shared<SinkRelay>(sink)),
      m_workers(std::make_shared<WorkerCount>()),
      m_programFolder(programFolder)
{
    SetSettings(SettingsFrom(NewUserValues()));
    m_settings.voice = m_voicing.Voice();
    m_queue.SetCallback(&Converter::OnQueueEvent, this);
}

Converter::~Converter()
{
    StopAll();
    // The queue outlives the batch count it reports into.
    m_queue.SetCallback(nullptr, nullptr);
    m_sink->Disconnect();
}

std::vector<VoiceDescriptor> Converter::EnumerateVoices() const { return ::EnumerateVoices(m_registry); }

void Converter::SetVoice(const VoiceDescriptor& voice)
{
    m_settings.voice = voice;
    m_voicing.SetVoice(voice);
}

void Converter::SetMatchLanguage(bool on)
{
    m_settings.matchLanguage = on;
    m_voicing.SetMatchLanguage(on);
}

void Converter::SetSettings(const ConversionSettings& settings)
{
    const VoiceDescriptor voice = m_settings.voice;
    m_settings = settings;
    m_settings.voice = voice;
    if (settings.voice != voice) SetVoice(settings.voice);
    m_voicing.SetMatchLanguage(settings.matchLanguage);
    m_queue.SetFragmentSize(settings.fragmentSize);
    m_queue.SetChapters(settings.chapters);
    m_books.SetReadOptions(settings.reading);
}

void Converter::SetFragmentSize(uint32_t units)
{
    m_settings.fragmentSize = units;
    m_queue.SetFragmentSize(units);
}

void Converter::SetChapters(bool byChapters)
{
    m_settings.chapters = byChapters;
    m_queue.SetChapters(byChapters);
}

void Converter::SetCallback(ProgressCallback callback, void* userData)
{
    m_callback = callback;
    m_callbackData = userData;
}

void Converter::OnQueueEvent(int event, uint32_t bookKey, uint32_t value, void* converter)
{
    static_cast<Converter*>(converter)->Report(event, bookKey, value);
}

void Converter::Report(int event, uint32_t bookKey, uint32_t value)
{
    m_progress.OnEvent(event, bookKey, value);
    if (event == AllFinished) m_progress.End();
    if (m_callback) m_callback(event, bookKey, value, m_callbackData);
}

void Converter::StartBatch()
{
    std::vector<BatchProgress::BookEstimate> books;
    for (const BookRecord& book : m_books.Books())
        books.push_back({book.key, static_cast<uint32_t>(CutBook(book, m_settings.fragmentSize, m_settings.chapters).size())});
    m_progress.Start(books, BatchProgress::Clock::now());
    // Failures of books that left the list are not theirs if they come back.
    for (auto it = m_failures.begin(); it != m_failures.end();)
        it = m_books.FindBook(it->first) ? std::next(it) : m_failures.erase(it);
    Schedule();
}

void Converter::Schedule()
{
    for (;;) {
        if (static_cast<int64_t>(m_queue.InProgressCount()) >= m_settings.threadCount) return;
        std::shared_ptr<Fragment> fragment = m_queue.NextFragment();
        if (!fragment) return;
        // A book is cut from its first fragment on: what failed before is tried anew.
        if (fragment->index == 0) ForgetFailure(fragment->bookKey);

        if (fragment->index == 0) StartBook(*fragment);
        const auto join = m_joins.find(fragment->bookKey);
        if (join != m_joins.end() && join->second.current) {
            Retire(*fragment);
            continue;
        }
        const BookOutput output = OutputOf(*fragment);

        auto item = std::make_unique<WorkItem>();

        const fs::path& bookFolder = output.Folder();
        // Nothing is written through a link at the book folder's name: it may lead into another
        // user's folder, as the output folder may be shared.
        const Result<> folder = MakeFolderEntry(bookFolder);
        if (!folder) {
            if (!LaunchFailure(fragment, folder.Why())) return;
            continue;
        }
        RemoveDebris(bookFolder);
        const BookRecord* book = m_books.FindBook(fragment->bookKey);
        FillWorkItem(*item, fragment, output, book);
        // The dictionaries of the voice that speaks it, then the announcements: the text now
        // holds exactly what is spoken.
        ComposeSpokenText(*fragment, item->tags, RulesFor(item->voice),
                          BookTemplates(Templates(), book != nullptr ? book->language : std::string()));
        const uint32_t fingerprint = TextHash(fragment->text);
        const auto index = static_cast<size_t>(fragment->index);
        if (join != m_joins.end() && index < join->second.fingerprints.size()) {
            join->second.fingerprints[index] = fingerprint;
            join->second.chapters[index] = {fragment->chapter, fragment->chapterTitle};
            if (m_settings.readAlong) {
                join->second.spoken.resize(join->second.fingerprints.size());
                join->second.spoken[index] = fragment->text;
            }
        }

        // A stamped file whose audio cannot be read is spoken again, not skipped for ever.
        if (FragmentIsCurrent(item->outputPath, fingerprint, item->timedText, fragment->text)) {
            Settle(fragment, false);
            continue;
        }

        item->cancel = std::make_shared<CancelToken>();
        item->workerId = m_nextWorkerId++;
        RunningWorker running{item->workerId, fragment, item->cancel, std::make_shared<std::optional<Failure>>()};
        const bool started = Launch(std::move(running), [item = std::shared_ptr<WorkItem>(std::move(item)),
                                                         &registry = m_registry](std::optional<Failure>* failure) {
            Worker(std::make_unique<WorkItem>(std::move(*item)), registry, failure);
        });
        if (!started) {
            Retire(*fragment, true);
            return;
        }
    }
}

void Converter::FillWorkItem(WorkItem& item, const std::shared_ptr<Fragment>& fragment, const BookOutput& output,
                             const BookRecord* book)
{
    item.outputPath = output.FragmentPath(fragment->index);
    item.notifyTarget = m_sink;
    item.fragment = fragment;
    // Rate and pitch stay the batch's whatever voice speaks the book.
    item.voice = book != nullptr ? VoiceFor(*book) : m_settings.voice;
    item.pitch = m_settings.pitch;
    item.rate = m_settings.rate;
    item.volumeScale = m_settings.volumeScale;
    item.loudnessTarget = m_settings.loudnessTarget;
    item.minBitrate = m_settings.minBitrate;
    item.maxBitrate = m_settings.maxBitrate;
    item.quality = m_settings.quality;
    item.output = output.Format();
    item.timedText = FragmentTimedText(m_settings);
    if (book != nullptr) {
        item.tags = BookTags(*book, item.voice);
        item.cover = CoverOf(*book);
    }
}

bool Converter::Launch(RunningWorker running, std::function<void(std::optional<Failure>*)> body)
{
    {
        std::lock_guard<std::mutex> lock(m_workers->mutex);
        ++m_workers->alive;
    }
    try {
        std::thread([body = std::move(body), count = m_workers, failure = running.failure]() {
            body(failure.get());
            std::lock_guard<std::mutex> lock(count->mutex);
            --count->alive;
            count->changed.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        {
            std::lock_guard<std::mutex> lock(m_workers->mutex);
            --m_workers->alive;
        }
        NoteFailure(running.fragment->bookKey, SystemFailure("cannot start a worker thread", e.code()));
        return false;
    }
    m_running.push_back(std::move(running));
    return true;
}

bool Converter::LaunchFailure(const std::shared_ptr<Fragment>& fragment, const Failure& why)
{
    const uint64_t id = m_nextWorkerId++;
    RunningWorker running{id, fragment, std::make_shared<CancelToken>(), std::make_shared<std::optional<Failure>>()};
    const bool started = Launch(std::move(running), [why, id, sink = m_sink](std::optional<Failure>* failure) {
        *failure = why;
        sink->PostCompletion(id);
    });
    if (!started) Retire(*fragment, true);
    return started;
}

void Converter::StartBook(const Fragment& fragment)
{
    m_joins.erase(fragment.bookKey);
    const BookOutput output(m_settings.outputFolder, fragment.title, fragment.bookKey, m_settings.output);
    if (!output.Joined()) return;
    const auto count = static_cast<size_t>(std::max(fragment.count, 0));
    BookJoin& join = m_joins
                         .insert_or_assign(fragment.bookKey, BookJoin{output, std::vector<uint32_t>(count, 0),
                                                                      std::vector<FragmentChapter>(count),
                                                                      fragment.chapterParts > 0, false})
                         .first->second;
    RemoveDebris(m_settings.outputFolder);
    // Only when a joined file stands there is the whole book composed up front to check its stamp.
    std::error_code ec;
    const BookRecord* book = m_books.FindBook(fragment.bookKey);
    if (!book || !fs::exists(output.JoinedPath(), ec)) return;
    const VoiceDescriptor voice = VoiceFor(*book);
    const BookPlan plan = Plan(m_settings, *book, voice, RulesFor(voice));
    join.current = plan.fingerprints.size() == count && JoinedBookIsCurrent(plan);
    if (join.current && !m_settings.keepFragments) {
        // Fragments a run killed after it published the book could not remove.
        fs::remove_all(output.Folder(), ec);
    }
}

void Converter::Settle(const std::shared_ptr<Fragment>& fragment, bool failed)
{
    const auto join = m_joins.find(fragment->bookKey);
    // A book with a fragment that failed since it was cut has nothing whole to join; it stays
    // listed for the next Go.
    if (!failed && join != m_joins.end() && !join->second.current && m_queue.IsLastOfBook(fragment.get()) &&
        !BookFailure(fragment->bookKey) && StartJoin(fragment, join->second)) {
        return;
    }
    Retire(*fragment, failed);
}

bool Converter::StartJoin(const std::shared_ptr<Fragment>& fragment, const BookJoin& join)
{
    auto item = std::make_shared<JoinItem>();
    item->output = join.output.Format();
    item->fragmentFolder = join.output.Folder();
    item->fragments = join.output.FragmentPaths(fragment->count);
    item->fingerprints = join.fingerprints;
    item->chapters = ChapterMarks(fragment->title, join.chapters, join.byChapters);
    if (const BookRecord* book = m_books.FindBook(fragment->bookKey)) {
        item->tags = JoinedBookTags(BookTags(*book, VoiceFor(*book)));
        if (const std::shared_ptr<const std::string> cover = CoverOf(*book)) item->tags.cover = *cover;
    }
    item->outputPath = join.output.JoinedPath();
    item->keepFragments = m_settings.keepFragments;
    item->timedText = m_settings.timedText;
    item->fragmentTimedText = FragmentTimedText(m_settings);
    const BookRecord* book = m_books.FindBook(fragment->bookKey);
    if (m_settings.readAlong && book && join.spoken.size() == join.fingerprints.size()) {
        auto readAlong = std::make_shared<ReadAlongBook>();
        readAlong->title = book->title;
        readAlong->author = book->author;
        readAlong->language = book->language;
        readAlong->key = book->key;
        readAlong->narrator = BookTags(*book, VoiceFor(*book)).narrator;
        if (const std::shared_ptr<const std::string> cover = CoverOf(*book)) readAlong->cover = *cover;
        readAlong->modified = UtcNow();
        for (size_t i = 0; i < join.spoken.size(); ++i) {
            ReadAlongPart part;
            part.chapter = join.chapters[i].chapter;
            part.chapterTitle = join.chapters[i].title;
            part.spoken = join.spoken[i];
            readAlong->parts.push_back(std::move(part));
        }
        item->readAlong = std::move(readAlong);
    }
    item->notifyTarget = m_sink;
    item->cancel = std::make_shared<CancelToken>();
    item->workerId = m_nextWorkerId++;
    RunningWorker running{item->workerId, fragment, item->cancel, std::make_shared<std::optional<Failure>>(), true};
    return Launch(std::move(running), [item](std::optional<Failure>* failure) {
        JoinWorker(std::make_unique<JoinItem>(std::move(*item)), failure);
    });
}

void Converter::OnCompletion(uint64_t workerId)
{
    auto it = std::find_if(m_running.begin(), m_running.end(),
                           [workerId](const RunningWorker& w) { return w.id == workerId; });
    if (it == m_running.end()) return; // a notice from a batch that StopAll abandoned
    const std::shared_ptr<Fragment> fragment = it->fragment;
    const bool join = it->join;
    // A join speaks nothing: the time left is told from spoken fragments.
    if (!join) m_progress.OnSpoken();
    const bool failed = it->failure->has_value();
    if (failed) NoteFailure(fragment->bookKey, **it->failure);
    m_running.erase(it);
    if (join) Retire(*fragment, failed);
    else Settle(fragment, failed);
    Schedule();
    if (m_queue.InProgressCount() == 0) StopAll();
}

void Converter::StopAll()
{
    {
        // Under the publish lock, so that no worker renames its file onto an output path after
        // it has been told to stop.
        std::lock_guard<std::mutex> lock(PublishLock());
        for (const RunningWorker& worker : m_running) worker.cancel->Cancel();
    }
    m_running.clear();
    m_queue.ClearQueue();
    m_joins.clear();
    m_progress.End();
}

const Failure* Converter::BookFailure(uint32_t bookKey) const
{
    const auto it = m_failures.find(bookKey);
    return it != m_failures.end() && m_books.FindBook(bookKey) ? &it->second : nullptr;
}

std::string Converter::VoiceProblem() const
{
    const VoiceDescriptor& voice = m_settings.voice;
    if (voice.engineId.empty() && voice.voiceName.empty()) return "no voice is chosen";
    const std::vector<VoiceDescriptor> voices = EnumerateVoices();
    if (std::find(voices.begin(), voices.end(), voice) != voices.end()) return std::string();
    return "the voice '" + VoiceLabel(voice) + "' is not installed";
}

void Converter::Retire(const Fragment& fragment, bool failed)
{
    // Read before the queue may free it.
    const WideText title = fragment.title;
    const uint32_t key = fragment.bookKey;
    const int32_t count = fragment.count;
    // Once the book is finished with every fragment (again, after a resumed run): its files as
    // one list and its cover beside them (for players that take a folder for a book), written
    // before the book is retired so that a file that cannot be written fails the book with its
    // reason.
    if (!failed && !BookFailure(key) && m_queue.IsLastOfBook(&fragment)) {
        const fs::path folder = OutputOf(fragment).Folder();
        Result<> listed = WritePlaylist(folder, title, count);
        if (listed) {
            const BookRecord* book = m_books.FindBook(key);
            const std::shared_ptr<const std::string> cover = book ? CoverOf(*book) : nullptr;
            if (cover) listed = WriteFolderCover(folder, *cover);
        }
        if (!listed) {
            NoteFailure(key, listed.Why());
            failed = true;
        }
    }
    m_queue.FragmentDone(&fragment, failed);
}

BookOutput Converter::OutputOf(const Fragment& fragment) const
{
    const auto join = m_joins.find(fragment.bookKey);
    if (join != m_joins.end()) return join->second.output;
    return BookOutput(m_settings.outputFolder, fragment.title, fragment.bookKey, OutputFormat::Fragments);
}

std::shared_ptr<const std::string> Converter::CoverOf(const BookRecord& book)
{
    if (m_cover.second && m_cover.first == book.key) return m_cover.second;
    std::string image = book.coverImage;
    if (image.empty() && !book.coverPath.empty()) image = ReadCoverFile(book.coverPath);
    // The store file names a picture; one changed or damaged since is left out.
    if (CoverExtension(image).empty()) return nullptr;
    m_cover = {book.key, std::make_shared<const std::string>(std::move(image))};
    return m_cover.second;
}

void Converter::NoteFailure(uint32_t bookKey, const Failure& reason)
{
    // The first reason counts; a book no longer listed has no row to show it.
    if (m_books.FindBook(bookKey)) m_failures.emplace(bookKey, reason);
}

void Converter::RemoveDebris(const fs::path& folder)
{
    // Once per folder and converter: a run killed while it rendered or joined leaves its private files
    // behind, and only this run's own workers (and other live runs) may still be writing some.
    // Only files of this machine's runs: whether another machine's run lives cannot be told
    // here. Files named before machines were named came from runs here, as folders were not
    // shared then.
    if (!m_cleanedFolders.insert(folder).second) return;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string tag, host;
        if (!IsPrivateFileName(it->path().filename().string(), &tag, &host)) continue;
        if ((!host.empty() && host != RunFolder::HostId()) || !RunFolder::RunIsOver(tag)) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
}

void Converter::StartPreview() const
{
    StartPreview(m_settings.voice);
}

void Converter::StartPreview(const VoiceDescriptor& voice) const
{
    ::StartPreview(m_registry, voice, m_settings.rate, m_settings.pitch);
}

bool Converter::WaitForWorkers(int timeoutMs) const
{
    return WorkerWaiter()(timeoutMs);
}

std::function<bool(int)> Converter::WorkerWaiter() const
{
    return [workers = m_workers](int timeoutMs) {
        std::unique_lock<std::mutex> lock(workers->mutex);
        return workers->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&workers] { return workers->alive == 0; });
    };
}
