/*
 * Tracks each book's fragment count by its key, along with the batch's sums of fragments in total,
 * done and spoken. The sums change only while a batch is active, from Start until End or Clear.
 * Converter events update a book's counts, and the sums move by the same amounts. SecondsLeft
 * extrapolates from how fast fragments were spoken since Start.
 */
#include "BatchProgress.h"

#include <cstdio>

#include "Records.h"

void BatchProgress::Start(const std::vector<BookEstimate>& books, Clock::time_point now)
{
    Clear();
    m_active = true;
    m_start = now;
    for (const BookEstimate& estimate : books) {
        BookState& book = m_books[estimate.key];
        // A key listed twice counts once, because its earlier estimate is taken out again:
        // estimates 10 then 12 for one key leave 12 in the total.
        m_total += estimate.fragments - book.total;
        book.total = estimate.fragments;
    }
}

void BatchProgress::OnEvent(int event, uint32_t bookKey, uint32_t value)
{
    // Books are counted one by one whenever their events come; the batch's sums only while one runs.
    switch (event) {
    case BookStarted: {
        // A book started again (resumed or added anew) counts from its first fragment.
        BookState& book = m_books[bookKey];
        if (m_active) {
            // A book at total 10 with 4 done that starts again with 8 takes 4 from done, and the
            // total changes by 8 - 10.
            m_done -= book.done;
            m_total = m_total - book.total + value;
        }
        book = BookState{value, 0, false};
        break;
    }
    case FragmentFinished: {
        auto it = m_books.find(bookKey);
        // Events for unknown books, or past a book's count, are dropped, so a book's done never
        // exceeds its total.
        if (it == m_books.end() || it->second.done >= it->second.total) return;
        ++it->second.done;
        m_done += m_active ? 1 : 0;
        break;
    }
    case BookFinished: {
        auto it = m_books.find(bookKey);
        if (it != m_books.end()) it->second.finished = true;
        break;
    }
    default:
        break;
    }
}

void BatchProgress::Clear()
{
    m_books.clear();
    m_total = 0;
    m_done = 0;
    m_spoken = 0;
    m_active = false;
}

BatchProgress::BookCount BatchProgress::Book(uint32_t bookKey) const
{
    const auto it = m_books.find(bookKey);
    return it == m_books.end() ? BookCount{} : BookCount{it->second.done, it->second.total};
}

uint32_t BatchProgress::BooksLeft() const
{
    uint32_t left = 0;
    for (const auto& entry : m_books) left += entry.second.finished ? 0 : 1;
    return left;
}

double BatchProgress::SecondsLeft(Clock::time_point now) const
{
    if (m_spoken == 0) return -1;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // With 60 s elapsed, 20 spoken, 100 in total and 40 done: 60 / 20 * 60 = 180 s. The guard
    // keeps the unsigned subtraction from wrapping.
    return elapsed / m_spoken * (m_total > m_done ? m_total - m_done : 0);
}

std::string FormatDuration(double seconds)
{
    // Rounds to the nearest second, so 3599.6 becomes 3600 and prints "1:00:00".
    const long s = static_cast<long>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600) std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buffer, sizeof buffer, "%02ld:%02ld", s / 60, s % 60);
    return buffer;
}
