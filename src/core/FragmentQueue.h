#pragma once
// The bookkeeping between the book list and the workers: books are cut only when their first
// fragment is needed, fragments go out one at a time in book order, and a book leaves the book
// list when the last of its fragments is retired with audio. A book with a fragment that failed
// stays listed, with its store file, and is not cut again before the queue is cleared. Every step
// is reported as a progress event.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Records.h"

class BookList;

/// Owned by the converter and called from the thread that owns it. Every operation holds the
/// queue's lock for its whole duration, progress events included; the lock is recursive, so the
/// callback may read the queue (InProgressCount) but must not change it.
class FragmentQueue {
public:
    explicit FragmentQueue(BookList& books);

    /// The next fragment, already in progress, or null when there is none. The caller may
    /// rewrite its text once; workers keep it alive by holding the pointer.
    std::shared_ptr<Fragment> NextFragment();
    /// Retires a fragment handed out by NextFragment; failed when it ended without audio. A
    /// fragment the queue does not hold (a late notice after ClearQueue) changes nothing and is
    /// never dereferenced. When the book's last fragment is retired, the book leaves the book list
    /// unless one of its fragments failed; BookFinished is sent either way, and AllFinished once
    /// no listed book is left to convert. True when the book has left the book list.
    bool FragmentDone(const Fragment* fragment, bool failed = false);
    /// Whether retiring this fragment would finish its book: it is the only one of its book in
    /// progress and none is pending. False for a fragment the queue does not hold.
    bool IsLastOfBook(const Fragment* fragment);
    /// Fragments handed out and not yet retired, over all books.
    size_t InProgressCount();
    /// Drops every fragment, forgets which books failed, sends no event and leaves the book list
    /// alone. Fragments still held by workers stay valid for them.
    void ClearQueue();

    void SetFragmentSize(uint32_t size);
    uint32_t FragmentSize() const;
    /// Books cut from now on start a fragment at every chapter (see CutBook).
    void SetChapters(bool byChapters);
    /// cb may be null: then no events are sent.
    void SetCallback(ProgressCallback cb, void* userData);

private:
    struct Entry {
        uint32_t bookKey = 0;
        std::deque<std::shared_ptr<Fragment>> fragments;
        bool failed = false; // a fragment of the book retired without audio
    };

    void Send(int event, uint32_t bookKey, uint32_t value);
    Entry* FindInProgress(uint32_t bookKey);
    bool IsPending(uint32_t bookKey) const;
    /// Cuts the first book that has nothing in progress and has not failed into a pending entry;
    /// false when the walk finds none. Empty books on the way leave the book list.
    bool CutNextBook();
    /// True when every listed book has failed in this batch (or none is listed).
    bool NothingLeftToConvert() const;

    mutable std::recursive_mutex m_lock;
    BookList& m_books;
    uint32_t m_fragmentSize = 0;
    bool m_chapters = false;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    std::deque<Entry> m_pending;
    std::vector<Entry> m_inProgress;
    std::unordered_set<uint32_t> m_failedBooks; // retired with a failure since the last ClearQueue
};
