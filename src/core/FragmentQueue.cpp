/*
 * Hands out fragments one at a time from books in list order, cutting a book only when the pending
 * queue is empty. NextFragment moves a fragment from m_pending into its book's entry in
 * m_inProgress, and FragmentDone takes it out again. A book is finished when its in-progress entry
 * is empty and none of it is pending. It then leaves the BookList, or, after a failure, goes into
 * m_failedBooks so that CutNextBook skips it. Each step sends a progress event while the recursive
 * lock is held.
 */
#include "FragmentQueue.h"

#include <algorithm>

#include "BookList.h"
#include "CutBook.h"

FragmentQueue::FragmentQueue(BookList& books) : m_books(books) {}

std::shared_ptr<Fragment> FragmentQueue::NextFragment()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Books are cut only when m_pending is empty, so at most one cut book waits at a time.
    if (m_pending.empty() && !CutNextBook()) return nullptr;

    Entry& first = m_pending.front();
    std::shared_ptr<Fragment> fragment = std::move(first.fragments.front());
    first.fragments.pop_front();
    // An empty entry never stays in m_pending, so IsPending tells whether a book still has
    // fragments to hand out.
    if (first.fragments.empty()) m_pending.pop_front();

    const uint32_t key = fragment->bookKey;
    if (Entry* entry = FindInProgress(key)) {
        entry->fragments.push_back(fragment);
    } else {
        m_inProgress.push_back(Entry{key, {fragment}});
        // FragmentDone erases an entry only when nothing of the book is pending, so the entry
        // survives an empty moment and BookStarted is sent once per cut.
        Send(BookStarted, key, static_cast<uint32_t>(fragment->count));
    }
    Send(FragmentStarted, key, PackFragmentValue(fragment->count, fragment->index));
    return fragment;
}

bool FragmentQueue::CutNextBook()
{
    const auto& books = m_books.Books();
    size_t i = 0;
    while (i < books.size()) {
        const BookRecord& book = books[i];
        // Skipping books in progress keeps a book from being cut twice while its fragments are
        // out.
        if (FindInProgress(book.key) || m_failedBooks.count(book.key) != 0) {
            ++i;
            continue;
        }
        // Size and chapter mode are read at cut time, so the setters affect only books cut
        // afterwards.
        std::vector<Fragment> pieces = CutBook(book, m_fragmentSize, m_chapters);
        if (pieces.empty()) {
            // The book that follows now stands at i.
            m_books.RemoveBook(book.key);
            continue;
        }
        Entry entry{book.key, {}};
        // Shared ownership lets workers keep using a fragment after ClearQueue drops the queue's
        // reference.
        for (Fragment& piece : pieces) entry.fragments.push_back(std::make_shared<Fragment>(std::move(piece)));
        m_pending.push_back(std::move(entry));
        return true;
    }
    return false;
}

bool FragmentQueue::FragmentDone(const Fragment* fragment, bool failed)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Found by identity alone: until it is found the pointer may be stale and must not be read.
    Entry* entry = nullptr;
    std::deque<std::shared_ptr<Fragment>>::iterator held;
    for (Entry& candidate : m_inProgress) {
        held = std::find_if(candidate.fragments.begin(), candidate.fragments.end(),
                            [fragment](const std::shared_ptr<Fragment>& f) { return f.get() == fragment; });
        if (held != candidate.fragments.end()) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) return false;

    // Our own reference keeps the fragment alive until the end of this call.
    const std::shared_ptr<Fragment> retired = std::move(*held);
    entry->fragments.erase(held);
    entry->failed = entry->failed || failed;
    const uint32_t key = entry->bookKey;
    // A book is done only when nothing of it is either in progress or still waiting in m_pending.
    const bool bookDone = entry->fragments.empty() && !IsPending(key);
    const bool bookFailed = entry->failed;
    Send(FragmentFinished, key, PackFragmentValue(retired->count, retired->index));
    if (!bookDone) return false;

    // The iterator is looked up again by key; it is never end, since entry was found in
    // m_inProgress.
    m_inProgress.erase(std::find_if(m_inProgress.begin(), m_inProgress.end(),
                                    [key](const Entry& e) { return e.bookKey == key; }));
    // A book with a gap is never dropped: it stays listed, with its store file, for the next Go,
    // which renders only what is missing.
    if (bookFailed) m_failedBooks.insert(key);
    else m_books.RemoveBook(key);
    Send(BookFinished, key, 0);
    // AllFinished follows BookFinished when every listed book has failed, or when the list is now
    // empty.
    if (NothingLeftToConvert()) Send(AllFinished, 0, 0);
    return !bookFailed;
}

bool FragmentQueue::NothingLeftToConvert() const
{
    const auto& books = m_books.Books();
    return std::all_of(books.begin(), books.end(),
                       [this](const BookRecord& book) { return m_failedBooks.count(book.key) != 0; });
}

bool FragmentQueue::IsLastOfBook(const Fragment* fragment)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const Entry& entry : m_inProgress) {
        // Only the sole fragment of its book in progress, with none pending, is last; an unknown
        // pointer gives false.
        if (entry.fragments.size() == 1 && entry.fragments.front().get() == fragment) return !IsPending(entry.bookKey);
    }
    return false;
}

size_t FragmentQueue::InProgressCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    size_t total = 0;
    for (const Entry& entry : m_inProgress) total += entry.fragments.size();
    return total;
}

void FragmentQueue::ClearQueue()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_pending.clear();
    m_inProgress.clear();
    // With failures forgotten, the next run cuts failed books again.
    m_failedBooks.clear();
}

void FragmentQueue::SetFragmentSize(uint32_t size)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fragmentSize = size;
}

void FragmentQueue::SetChapters(bool byChapters)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_chapters = byChapters;
}

uint32_t FragmentQueue::FragmentSize() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fragmentSize;
}

void FragmentQueue::SetCallback(ProgressCallback cb, void* userData)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_callback = cb;
    m_userData = userData;
}

void FragmentQueue::Send(int event, uint32_t bookKey, uint32_t value)
{
    // Runs with m_lock held, so a callback that reads the queue on the same thread relies on the
    // lock being recursive.
    if (m_callback) m_callback(event, bookKey, value, m_userData);
}

FragmentQueue::Entry* FragmentQueue::FindInProgress(uint32_t bookKey)
{
    for (Entry& entry : m_inProgress) {
        if (entry.bookKey == bookKey) return &entry;
    }
    return nullptr;
}

bool FragmentQueue::IsPending(uint32_t bookKey) const
{
    return std::any_of(m_pending.begin(), m_pending.end(), [bookKey](const Entry& e) { return e.bookKey == bookKey; });
}
