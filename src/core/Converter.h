#pragma once
// The converter: settings, book list, fragment queue, rule list and the running workers. It
// hands fragments to workers, skips fragments whose MP3 already carries the right fingerprint,
// and abandons a batch at once on Stop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BatchProgress.h"
#include "BookList.h"
#include "BookVoicing.h"
#include "Failure.h"
#include "FragmentQueue.h"
#include "JoinBook.h"
#include "OutputLayout.h"
#include "PreprocessorRules.h"
#include "Records.h"
#include "Templates.h"
#include "VoiceDispatch.h"

class CancelToken;
class CompletionSink;
class PluginRegistry;

/// Everything but the workers runs on the thread that built the converter (the owning thread):
/// construction, destruction, the setters, Schedule, StopAll and OnCompletion.
class Converter {
public:
    /// Builds the book list (loading the store folder), loads the plug-ins found directly in
    /// pluginsFolder into the registry, and starts from a new user's settings with the first voice.
    /// Completion notices of workers go to sink, whose owner must hand each one back to
    /// OnCompletion on the owning thread.
    Converter(const std::filesystem::path& storeFolder, const std::filesystem::path& preprocessorFolder,
              const std::filesystem::path& programFolder, const std::filesystem::path& pluginsFolder,
              CompletionSink& sink, PluginRegistry& registry);
    /// Abandons the running workers; the store files stay.
    ~Converter();

    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    /// Every voice the engines and the loaded plug-ins offer, in voice-list order (asked anew).
    std::vector<VoiceDescriptor> EnumerateVoices() const;
    /// Sets the voice and reloads the rule list ("all", then the voice's own dictionary); the
    /// other voices' dictionaries are read again when next used.
    void SetVoice(const VoiceDescriptor& voice);
    /// On (as built, a new user's setting): a book without a voice of its own is spoken by a voice
    /// of its language (BookVoice). Off: by the batch's voice.
    void SetMatchLanguage(bool on);
    /// The voice the book's fragments are given when scheduled now (BookVoice).
    VoiceDescriptor VoiceFor(const BookRecord& book) const { return m_voicing.VoiceFor(book); }
    /// The rules a fragment spoken by this voice is rewritten with: "all", then the voice's own
    /// dictionary. A voice other than the batch's has its dictionary read on first use.
    const std::vector<PreprocessorRule>& RulesFor(const VoiceDescriptor& voice) { return m_voicing.RulesFor(voice); }
    /// The voices as the converter was built with them, with their languages.
    const std::vector<ListedVoice>& ListedVoices() const { return m_voicing.Voices(); }
    void SetThreadCount(int32_t count) { m_settings.threadCount = count; }
    void SetRate(int32_t rate) { m_settings.rate = rate; }
    void SetPitch(int32_t pitch) { m_settings.pitch = pitch; }
    void SetOutputFolder(const std::filesystem::path& folder) { m_settings.outputFolder = folder; }
    void SetVolumeScale(float scale) { m_settings.volumeScale = scale; }
    void SetMinBitrate(int32_t kbps) { m_settings.minBitrate = kbps; }
    void SetMaxBitrate(int32_t kbps) { m_settings.maxBitrate = kbps; }
    void SetQuality(int32_t quality) { m_settings.quality = quality; }
    void SetFragmentSize(uint32_t units);
    /// Books cut from now on start a fragment at every chapter, each MP3 titled after its chapter.
    void SetChapters(bool byChapters);
    void SetBookHeader(const WideText& text) { m_settings.bookHeader = text; }
    void SetBookFooter(const WideText& text) { m_settings.bookFooter = text; }
    void SetFragmentHeader(const WideText& text) { m_settings.fragmentHeader = text; }
    void SetFragmentFooter(const WideText& text) { m_settings.fragmentFooter = text; }
    /// What books become whose first fragment is scheduled from now on.
    void SetOutputFormat(OutputFormat output) { m_settings.output = output; }
    void SetKeepFragments(bool keep) { m_settings.keepFragments = keep; }
    void SetTimedText(TimedTextFormat format) { m_settings.timedText = format; }
    void SetReadAlong(bool on) { m_settings.readAlong = on; }
    /// Takes every setting at once, as SettingsFrom gives them with the front end's voice and
    /// output folder: the queue cuts books from now on by their fragment size and chapters, and a
    /// voice other than the current one is set as SetVoice sets it.
    void SetSettings(const ConversionSettings& settings);
    const ConversionSettings& Settings() const { return m_settings; }
    /// The batch's voice, the voices offered and their dictionaries.
    const BookVoicing& Voicing() const { return m_voicing; }
    AnnouncementTemplates Templates() const { return TemplatesOf(m_settings); }

    /// Installs the front end's progress callback (events are sent with the queue's lock held),
    /// called after the converter's own BatchProgress took the event.
    void SetCallback(ProgressCallback callback, void* userData);
    /// A progress event as the fragment queue reports it: counted in Progress, then handed to the
    /// front end's callback. Owning thread.
    void Report(int event, uint32_t bookKey, uint32_t value);
    /// Starts a batch of every listed book, counted by the fragments its cut gives, and
    /// schedules it. Owning thread.
    void StartBatch();
    /// The batch and each book as far as they stand: the one count the front ends show. It stays
    /// readable after the batch ends (no longer Active) until the next StartBatch.
    const BatchProgress& Progress() const { return m_progress; }

    bool IsRunning() const { return !m_running.empty(); }
    size_t BookCount() const { return m_books.Count(); }
    BookList& Books() { return m_books; }
    const BookList& Books() const { return m_books; }

    /// Starts workers until thread count fragments are in progress or the queue runs dry.
    void Schedule();
    /// Abandons every running worker at once (no waiting) and clears the fragment queue.
    void StopAll();
    /// The completion handler: call it on the owning thread for every notice the sink received.
    void OnCompletion(uint64_t workerId);
    /// Speaks the sample sentence of the current voice on a thread nobody waits for.
    void StartPreview() const;
    /// The same with another voice (a book's), at the current rate and pitch.
    void StartPreview(const VoiceDescriptor& voice) const;

    /// Why a fragment of this listed book ended without audio since the book was last cut: the
    /// first reason; null when none did (or the book is not listed). A failed book stays listed,
    /// so this still answers after BookFinished and after the batch. Owning thread.
    const Failure* BookFailure(uint32_t bookKey) const;
    /// Keeps the reason as the book's failure unless it has one already. Owning thread.
    void NoteFailure(uint32_t bookKey, const Failure& reason);
    /// The book has not failed (again): it is cut anew. Owning thread.
    void ForgetFailure(uint32_t bookKey) { m_failures.erase(bookKey); }
    /// Why the current voice cannot speak anything (none chosen, or no engine or plug-in offers
    /// it), in one line; empty when it is offered. Owning thread.
    std::string VoiceProblem() const;

    /// Waits until every worker thread this converter started has ended, abandoned ones
    /// included (at most timeoutMs); true when none is left. For front ends that are about to
    /// exit (the command line, tests); the window never waits.
    bool WaitForWorkers(int timeoutMs) const;
    /// The same wait, usable after the converter is gone: a front end that deletes the converter
    /// with its window can still let the abandoned workers unwind before the process ends.
    std::function<bool(int timeoutMs)> WorkerWaiter() const;

private:
    struct RunningWorker {
        uint64_t id;
        std::shared_ptr<Fragment> fragment; // for a join, the book's last fragment, retired after it
        std::shared_ptr<CancelToken> cancel;
        std::shared_ptr<std::optional<Failure>> failure; // written by the worker before its notice
        bool join = false;
    };
    /// A book of this batch that becomes one file: the output it was started with, and its
    /// fragments' fingerprints and chapters as they are scheduled.
    struct BookJoin {
        BookOutput output;
        std::vector<uint32_t> fingerprints;
        std::vector<FragmentChapter> chapters;
        bool byChapters = false;
        bool current = false; // its joined file already carries the right stamp: nothing to do
        std::vector<WideText> spoken; // each fragment's text, kept for a read-along book only
    };
    struct WorkerCount;
    class SinkRelay;

    ConversionSettings m_settings;
    std::vector<RunningWorker> m_running;
    BookList m_books;
    FragmentQueue m_queue;
    PluginRegistry& m_registry; // with the plug-ins loaded before the voices are listed
    BookVoicing m_voicing;
    std::shared_ptr<SinkRelay> m_sink;
    std::shared_ptr<WorkerCount> m_workers;
    std::filesystem::path m_programFolder;
    uint64_t m_nextWorkerId = 1;
    std::set<std::filesystem::path> m_cleanedFolders; // folders rid of dead runs' files
    std::map<uint32_t, BookJoin> m_joins;              // per book key, until StopAll
    std::pair<uint32_t, std::shared_ptr<const std::string>> m_cover; // the last book's key and cover
    BatchProgress m_progress;
    std::map<uint32_t, Failure> m_failures; // per book key, the first reason since it was cut
    ProgressCallback m_callback = nullptr;    // the front end's, after m_progress
    void* m_callbackData = nullptr;

    static void OnQueueEvent(int event, uint32_t bookKey, uint32_t value, void* converter);

    /// Where the fragment's book is being made: as its joined output was started, else its
    /// fragments alone.
    BookOutput OutputOf(const Fragment& fragment) const;
    /// FragmentDone on the queue; the playlist of a book it finishes, written first, so that a
    /// list that cannot be written fails the book with its reason.
    void Retire(const Fragment& fragment, bool failed = false);
    /// The book's cover picture, read once per book and shared by its work items.
    std::shared_ptr<const std::string> CoverOf(const BookRecord& book);
    void RemoveDebris(const std::filesystem::path& folder);
    /// Starts a thread running body (given the worker's failure slot) and lists it as running;
    /// false, with the reason noted for the book, when no thread can be started.
    bool Launch(RunningWorker running, std::function<void(std::optional<Failure>*)> body);
    /// Ends the fragment as a worker that failed with why would, through a completion notice
    /// (counted as spoken, as every fragment not found done is), without rendering it.
    /// False, with the fragment retired, when no thread can be started.
    bool LaunchFailure(const std::shared_ptr<Fragment>& fragment, const Failure& why);
    /// The output of the book whose first fragment this is: a joined one gets its BookJoin, and
    /// is found current when its joined file carries the stamp its fragments would give and reads
    /// whole; then a fragment folder left beside it goes, unless the fragments are kept.
    void StartBook(const Fragment& fragment);
    /// A fragment that is done (failed when it ended without audio): retired, unless it is the last
    /// of a book to be joined none of whose fragments failed; then the join starts, and the
    /// fragment is retired when it ends.
    void Settle(const std::shared_ptr<Fragment>& fragment, bool failed);
    bool StartJoin(const std::shared_ptr<Fragment>& fragment, const BookJoin& join);
    /// The fragment's work as the settings and its book say: where it goes, the voice, the sound,
    /// the tags and cover; its text is composed after.
    void FillWorkItem(WorkItem& item, const std::shared_ptr<Fragment>& fragment, const BookOutput& output,
                      const BookRecord* book);
};
