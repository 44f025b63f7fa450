// ReadEpubFile on an EPUB without a table of contents whose one document holds 60,000 empty
// headings before its first real one, against `unzip -p` of the same document piped through
// `xmllint --noout`, in one run. Without a table of contents the reader looks for the heading
// a document opens with; empty headings must not make that search quadratic.
// Prints the best of a few runs as processor time and wall time, and their ratios (ours /
// reference); the goal is a read under a second.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "BookList.h"
#include "EpubWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEmptyHeadings = 60000;
constexpr int kRounds = 3;

bool MakeBook(const fs::path& path)
{
    std::string body;
    for (int i = 0; i < kEmptyHeadings; ++i) body += "<h1></h1>\n";
    body += "<h1>The end</h1><p>At last some text.</p>\n";
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) return false;
    archive_write_zip_set_compression_store(out);
    bool ok = AddEntry(out, "mimetype", "application/epub+zip");
    archive_write_zip_set_compression_deflate(out);
    ok = ok && AddEntry(out, "META-INF/container.xml", kEpubContainer);
    ok = ok && AddEntry(out, "OEBPS/content.opf",
                        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Headings</dc:title>"
                        "</metadata><manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
                        "</manifest><spine><itemref idref=\"c\"/></spine></package>");
    // Stored, not deflated: so repetitive a document deflates past the unpack bound of 100 times
    // the container's size.
    archive_write_zip_set_compression_store(out);
    ok = ok && AddEntry(out, "OEBPS/c.xhtml",
                        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title>"
                        "</head><body>" + body + "</body></html>\n");
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    return ok;
}

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "pv-bench-headings-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path book = dir / "headings.epub";
    if (!MakeBook(book)) {
        std::fprintf(stderr, "cannot write the book\n");
        fs::remove_all(dir);
        return 1;
    }

    const std::string pipeline = "unzip -p '" + book.string() + "' OEBPS/c.xhtml | xmllint --noout -";
    Times reader, reference;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        Times t;
        failed |= !Run({"sh", "-c", pipeline}, t);
        reference.Keep(t);
        const fs::path store = dir / ("store" + std::to_string(round));
        reader.Keep(Measure([&] {
            BookList list(store, dir / "tools");
            list.AddRead(ReadEpubFile(book));
            // The one real heading is the document's chapter.
            failed |= list.Count() != 1 || list.Books().front().chapters.size() != 1;
        }));
        fs::remove_all(store);
    }
    const double epubKb = static_cast<double>(fs::file_size(book)) / 1024.0;
    fs::remove_all(dir);
    if (failed) {
        std::fprintf(stderr, "unzip, xmllint or the reader failed on the book\n");
        return 1;
    }

    std::printf("book: %.0f KB EPUB, one document of %d empty headings and a real one; best of %d runs, "
                "processor / wall seconds\n", epubKb, kEmptyHeadings, kRounds);
    std::printf("unzip -p | xmllint --noout:  %.3f / %.3f\n", reference.cpu, reference.wall);
    std::printf("ReadEpubFile:                %.3f / %.3f   ratio %.2f / %.2f (goal: under a second)\n", reader.cpu,
                reader.wall, reader.cpu / reference.cpu, reader.wall / reference.wall);
    return 0;
}
