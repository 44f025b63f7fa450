#pragma once
// The batch as a whole, for the window's gauge and the status line of `parlavox-cli convert`:
// fragments done of all, books left, and the time left.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BatchProgress {
public:
    using Clock = std::chrono::steady_clock;

    struct BookEstimate {
        uint32_t key;
        uint32_t fragments; ///< a guess until the book's start event tells the real count
    };

    /// Starts a batch of these books at the given time.
    void Start(const std::vector<BookEstimate>& books, Clock::time_point now);
    /// Takes one progress event (codes as the converter sends them); books that arrive during the
    /// batch join it with their start event. Outside a batch the books are still counted one by
    /// one (Book), the batch's sums are not.
    void OnEvent(int event, uint32_t bookKey, uint32_t value);
    /// A fragment a worker actually spoke. Fragments a resumed batch finds finished are done
    /// without it, and take no time.
    void OnSpoken() { m_spoken += m_active ? 1 : 0; }
    /// Ends the batch: its sums and books stay as they are, but no longer grow.
    void End() { m_active = false; }
    /// Ends the batch: nothing to show.
    void Clear();

    /// How far one book stands: fragments done of its count, as its start event told it (the
    /// estimate until then). Zeros for a book the batch does not hold.
    struct BookCount {
        uint32_t done = 0;
        uint32_t total = 0;
    };
    BookCount Book(uint32_t bookKey) const;

    bool Active() const { return m_active; }
    uint32_t Done() const { return m_done; }
    uint32_t Total() const { return m_total; }
    /// Fragments workers spoke (or tried to) during the batch.
    uint32_t Spoken() const { return m_spoken; }
    uint32_t BooksLeft() const;
    /// elapsed / spoken * (total - done), in seconds; negative while nothing was spoken yet.
    double SecondsLeft(Clock::time_point now) const;

private:
    struct BookState {
        uint32_t total = 0;
        uint32_t done = 0;
        bool finished = false;
    };
    std::map<uint32_t, BookState> m_books;
    uint32_t m_total = 0;
    uint32_t m_done = 0;
    uint32_t m_spoken = 0;
    bool m_active = false;
    Clock::time_point m_start{};
};

/// "mm:ss", or "h:mm:ss" from an hour on.
std::string FormatDuration(double seconds);
