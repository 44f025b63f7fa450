// Reading a 50 MB plain text book with ReadTextFile (decoding, key, store file) against the
// iconv command converting the same file to UTF-16LE, both timed in this run; and the peak
// memory of the reading, measured in a fresh process of this program.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "BookList.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The book is built from whole copies of the corpus until at least this many bytes are written, so
// it overshoots by less than one corpus length: a 300,000-byte corpus gives 175 copies, 52,500,000
// bytes.
constexpr size_t kBookBytes = 50u * 1024 * 1024;
constexpr int kRounds = 3;

fs::path MakeBook(const fs::path& folder)
{
    std::ifstream in(fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt", std::ios::binary);
    const std::string corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty corpus must stop the run here, because the loop below adds corpus.size() each pass
    // and would never reach kBookBytes.
    if (corpus.empty()) {
        std::cerr << "corpus not found under " << TEST_DATA_DIR << "\n";
        std::exit(1);
    }
    const fs::path book = folder / "book.txt";
    std::ofstream out(book, std::ios::binary);
    for (size_t written = 0; written < kBookBytes; written += corpus.size()) out << corpus;
    return book;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Finds the line that starts with the field name and a colon, and parses the kB figure after it
// (atol skips the spaces). Gives -1 when the field is absent.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Runs in a fresh process so that the peak covers this one reading and nothing before it.
int MeasureMemory(const fs::path& book, const fs::path& store)
{
    // The store serves as both folders. Constructing the list happens before the first figure is
    // taken, so its cost counts as "before".
    BookList books(store, store);
    const long before = StatusKb("VmRSS");
    books.AddRead(ReadTextFile(book));
    // VmHWM is the high-water mark of resident memory and never falls, which is why this runs in
    // its own process.
    const long peak = StatusKb("VmHWM");
    if (books.Count() != 1) return 1;
    std::printf("%ld %ld\n", before, peak);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // LANG is fixed before anything else, and LC_ALL and LC_CTYPE are removed because either would
    // override it. The child started through popen and the iconv shell inherit the same
    // environment.
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    // Child mode: the parent below runs this program again with the book and a store path and
    // reads the two numbers it prints.
    if (argc == 4 && std::string(argv[1]) == "--measure-memory") return MeasureMemory(argv[2], argv[3]);

    char pattern[] = "/tmp/pv-bench-read-text-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path folder = pattern;
    const fs::path book = MakeBook(folder);
    const double bytes = static_cast<double>(fs::file_size(book));
    std::printf("book: %.1f MB of ASCII text (the corpus repeated), LANG=en_US.UTF-8\n", bytes / 1e6);

    double best_iconv = 1e9, best_read = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // The iconv time also includes starting the shell that std::system uses. Each measurement
        // keeps the best of kRounds rounds.
        const std::string command = "iconv -f UTF-8 -t UTF-16LE '" + book.string() + "' > '" +
                                    (folder / "book.utf16").string() + "'";
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::cerr << "iconv failed\n";
            return 1;
        }
        best_iconv = std::min(best_iconv, Seconds(start));
        fs::remove(folder / "book.utf16");

        // Each round gets its own store folder, which is removed afterwards, so every reading
        // starts from an empty store.
        const fs::path store = folder / ("store" + std::to_string(round));
        BookList books(store, store);
        start = Clock::now();
        books.AddRead(ReadTextFile(book));
        best_read = std::min(best_read, Seconds(start));
        if (books.Count() != 1) {
            std::cerr << "the book was not read\n";
            return 1;
        }
        fs::remove_all(store);
    }
    // Where the time goes: the same reading with no store folder (no store file is made), and
    // the two steps of adding a book on their own.
    double best_unstored = 1e9, best_hash = 1e9, best_store_bytes = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // This path lies beneath the book, which is a regular file, so no folder can ever be
        // created there.
        BookList books(book / "no-store", book / "no-store");
        auto start = Clock::now();
        books.AddRead(ReadTextFile(book));
        best_unstored = std::min(best_unstored, Seconds(start));
        if (books.Count() != 1) return 1;
        start = Clock::now();
        // volatile keeps the hash call from being dropped even though its result is never used.
        volatile uint32_t key = TextHash(books.Books()[0].text);
        best_hash = std::min(best_hash, Seconds(start));
        (void)key;
        start = Clock::now();
        const std::string stored = StoreFileBytes(books.Books()[0]);
        best_store_bytes = std::min(best_store_bytes, Seconds(start));
    }
    std::printf("iconv to UTF-16LE:   %.3f s (best of %d)\n", best_iconv, kRounds);
    std::printf("ReadTextFile:        %.3f s (best of %d; decode, key, store file)\n", best_read, kRounds);
    std::printf("time ratio:          %.2f (goal <= 1.5)\n", best_read / best_iconv);
    // The decoding time is estimated as the unstored read minus the hash. The time spent writing
    // the store file is left as best_read minus these figures.
    std::printf("  roughly: reading and decoding %.3f s, book key %.3f s, store file bytes %.3f s, writing it the rest\n",
                best_unstored - best_hash, best_hash, best_store_bytes);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' --measure-memory '" + book.string() + "' '" +
                                (folder / "store-memory").string() + "'";
    FILE* child = popen(command.c_str(), "r");
    long before = -1, peak = -1;
    // Both numbers must arrive, and the child must exit with status 0. A child whose book did not
    // load returns 1.
    if (child == nullptr || std::fscanf(child, "%ld %ld", &before, &peak) != 2 || pclose(child) != 0) {
        std::cerr << "memory measurement failed\n";
        fs::remove_all(folder);
        return 1;
    }
    // Peak minus the "before" figure, in bytes per input byte: before 4,000 kB, peak 200,000 kB
    // and 52,500,000 input bytes give 196,000 × 1024 / 52,500,000 ≈ 3.82.
    std::printf("peak memory:         %.2f bytes per input byte (%.2f counting the process before reading)\n",
                (peak - before) * 1024.0 / bytes, peak * 1024.0 / bytes);
    std::printf("memory goal:         <= 4 bytes per input byte\n");
    fs::remove_all(folder);
    return 0;
}
