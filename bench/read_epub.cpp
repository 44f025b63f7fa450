// ReadEpubFile against `unzip -p` of the same container piped through `xmllint --noout`, in one
// run. The book is the corpus text, its paragraphs wrapped into <p> elements, spread over a few
// hundred chapters until the EPUB (deflated, as EPUBs are) is about 20 MB. The chapters carry no
// XML declaration, so the reference can decompress every content document in one `unzip -p` and
// parse them all in one `xmllint --noout` (wrapped in one root element): the same inflating and
// parsing, without a process per chapter.
// Prints the best of a few runs as processor time (steadier than wall time on a busy machine) and
// wall time, and their ratios (ours / reference); the goal is at most 1.5. Then the reader's peak
// memory, measured in a process of its own over what that process held before the read, per byte
// of the text it gives (UTF-16, as the store file holds it); the goal is under 3.

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BookList.h"
#include "EpubWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kEpubBytes = 20u << 20;
constexpr size_t kChapterBytes = 180u << 10;
constexpr int kRounds = 3;

/// Writes the EPUB; gives the content documents' names in the order stored.
bool MakeBook(const fs::path& path, std::vector<std::string>& chapters)
{
    const std::vector<std::string> paragraphs = CorpusParagraphs();
    if (paragraphs.empty()) return false;
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) return false;
    archive_write_zip_set_compression_store(out);
    bool ok = AddEntry(out, "mimetype", "application/epub+zip");
    archive_write_zip_set_compression_deflate(out);
    ok = ok && AddEntry(out, "META-INF/container.xml", kEpubContainer);
    // The package document needs the chapter count, so the chapters are counted first from the
    // deflated size of the first one.
    std::string manifest, spine;
    size_t next = 0;
    const auto chapterText = [&](size_t number) {
        std::string text = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Part " +
                           std::to_string(number) + "</title></head><body><h1>Part " + std::to_string(number) +
                           "</h1>\n";
        while (text.size() < kChapterBytes) {
            text += paragraphs[next];
            next = (next + 1) % paragraphs.size();
        }
        return text + "</body></html>\n";
    };
    // English prose deflates to about 37 %: enough chapters for the container to reach its size.
    const size_t count = static_cast<size_t>(kEpubBytes / (kChapterBytes * 0.37));
    for (size_t i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "c%04zu.xhtml", i);
        chapters.push_back(std::string("OEBPS/") + name);
        manifest += "<item id=\"c" + std::to_string(i) + "\" href=\"" + name +
                    "\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"c" + std::to_string(i) + "\"/>";
    }
    ok = ok && AddEntry(out, "OEBPS/content.opf",
                        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>News from Nowhere"
                        "</dc:title><dc:creator>William Morris</dc:creator><dc:date>1890</dc:date></metadata>"
                        "<manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>");
    for (size_t i = 0; ok && i < chapters.size(); ++i) ok = AddEntry(out, chapters[i], chapterText(i + 1));
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    return ok;
}

/// A figure of this process from /proc/self/status ("VmHWM:", "VmRSS:"), in KB.
long StatusKb(const char* label)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(label, 0) == 0) return std::atol(line.c_str() + std::strlen(label));
    }
    return 0;
}

/// The child's work: read the book and print its text length, its peak resident memory and
/// the resident memory before the read, both in KB. A process of its own, because the peak of
/// a process never comes down.
int ReadInChild(const char* book, const char* store)
{
    BookList list(store, fs::path(store) / "tools");
    const long before = StatusKb("VmRSS:");
    list.AddRead(ReadEpubFile(book));
    if (list.Count() != 1) return 1;
    std::printf("%zu %ld %ld\n", list.Books().front().text.size(), StatusKb("VmHWM:"), before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0) return ReadInChild(argv[2], argv[3]);

    std::string pattern = (fs::temp_directory_path() / "pv-bench-epub-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path book = dir / "news.epub";
    std::vector<std::string> chapters;
    if (!MakeBook(book, chapters)) {
        std::fprintf(stderr, "cannot build the book from the corpus\n");
        fs::remove_all(dir);
        return 1;
    }

    const std::string pipeline = "{ echo '<all>'; unzip -p '" + book.string() + "' 'OEBPS/c*.xhtml'; echo '</all>'; }"
                                 " | xmllint --noout -";
    Times reader, reference;
    size_t textUnits = 0;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        Times t;
        failed |= !Run({"sh", "-c", pipeline}, t);
        reference.Keep(t);
        const fs::path store = dir / ("store" + std::to_string(round));
        reader.Keep(Measure([&] {
            BookList list(store, dir / "tools");
            list.AddRead(ReadEpubFile(book));
            failed |= list.Count() != 1;
            if (!failed) textUnits = list.Books().front().text.size();
        }));
        fs::remove_all(store);
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    size_t childUnits = 0;
    long peakKb = 0, beforeKb = 0;
    if (!failed) {
        const std::string command = "'" + self + "' --read '" + book.string() + "' '" + (dir / "peak").string() + "'";
        FILE* child = popen(command.c_str(), "r");
        failed = child == nullptr || std::fscanf(child, "%zu %ld %ld", &childUnits, &peakKb, &beforeKb) != 3;
        if (child != nullptr) failed = pclose(child) != 0 || failed;
    }
    const double epubMb = static_cast<double>(fs::file_size(book)) / 1048576.0;
    fs::remove_all(dir);
    if (failed) {
        std::fprintf(stderr, "unzip, xmllint or the reader failed on the book\n");
        return 1;
    }

    const double textBytes = 2.0 * static_cast<double>(textUnits);
    std::printf("book: %.1f MB EPUB, %zu chapters, text: %zu UTF-16 units; best of %d runs, processor / wall "
                "seconds\n", epubMb, chapters.size(), textUnits, kRounds);
    std::printf("unzip -p | xmllint --noout:  %.3f / %.3f\n", reference.cpu, reference.wall);
    std::printf("ReadEpubFile:                %.3f / %.3f   ratio %.2f / %.2f (goal at most 1.5)\n", reader.cpu,
                reader.wall, reader.cpu / reference.cpu, reader.wall / reference.wall);
    std::printf("peak memory of the read:     %.1f MB over %.1f MB before it: %.2f bytes per byte of text "
                "(goal under 3)\n",
                static_cast<double>(peakKb - beforeKb) / 1024.0, static_cast<double>(beforeKb) / 1024.0,
                static_cast<double>(peakKb - beforeKb) * 1024.0 / textBytes);
    return 0;
}
