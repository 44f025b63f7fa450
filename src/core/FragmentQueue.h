#pragma once
// The bookkeeping between the book list and the workers: books are cut only when their first
// fragment is needed, fragments go out one at a time in book order, and a book leaves the book
// list when the last of its fragments is retired. Every step is reported as a progress event.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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
    /// Retires a fragment handed out by NextFragment. A fragment the queue does not hold (a
    /// late notice after ClearQueue) changes nothing and is never dereferenced. True when it was
    /// its book's last: the book has left the book list.
    bool FragmentDone(const Fragment* fragment);
    /// Fragments handed out and not yet retired, over all books.
    size_t InProgressCount();
    /// Drops every fragment, sends no event and leaves the book list alone. Fragments still
    /// held by workers stay valid for them.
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
    };

    void Send(int event, uint32_t bookKey, uint32_t value);
    Entry* FindInProgress(uint32_t bookKey);
    bool IsPending(uint32_t bookKey) const;
    /// Cuts the first book that has nothing in progress into a pending entry; false when the
    /// walk finds none. Empty books on the way leave the book list.
    bool CutNextBook();

    mutable std::recursive_mutex m_lock;
    BookList& m_books;
    uint32_t m_fragmentSize = 0;
    bool m_chapters = false;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    std::deque<Entry> m_pending;
    std::vector<Entry> m_inProgress;
};
