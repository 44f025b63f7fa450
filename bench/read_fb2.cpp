// ReadFb2File against `xmllint --noout` on the same 20 MB FictionBook file, in one run.
// The book is the corpus text, its paragraphs wrapped into <p> elements and repeated to size.
// Prints the best of a few runs of each, as processor time (steadier than wall time on a busy
// machine) and wall time, and their ratios (ours / xmllint); the goal is at most 1.5. Two more
// lines split the reader's time: the parse alone (XmlDocument), and AddBook (hashing the text
// and writing its store file) given the same text.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BookList.h"
#include "BookReaders.h"
#include "XmlDocument.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBookBytes = 20u << 20;
constexpr int kRounds = 3;

bool MakeBook(const fs::path& path)
{
    std::string paragraphs;
    for (const std::string& paragraph : CorpusParagraphs()) paragraphs += paragraph;
    if (paragraphs.empty()) return false;

    std::string book =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n<description><title-info>"
        "<genre>sf_social</genre><author><first-name>William</first-name><last-name>Morris</last-name>"
        "</author><book-title>News from Nowhere</book-title></title-info></description>\n<body>\n";
    int chapter = 0;
    while (book.size() < kBookBytes) {
        book += "<section><title><p>Part " + std::to_string(++chapter) + "</p></title>\n" + paragraphs + "</section>\n";
    }
    book += "</body>\n</FictionBook>\n";
    std::ofstream out(path, std::ios::binary);
    out << book;
    return static_cast<bool>(out);
}

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "pv-bench-fb2-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path book = dir / "news.fb2";
    if (!MakeBook(book)) {
        std::fprintf(stderr, "cannot build the book from the corpus\n");
        fs::remove_all(dir);
        return 1;
    }

    Times reader, parse, adding, reference;
    size_t textUnits = 0;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        Times t;
        failed |= !Run({"xmllint", "--noout", book.string()}, t);
        reference.Keep(t);
        const fs::path store = dir / ("store" + std::to_string(round));
        reader.Keep(Measure([&] {
            BookList list(store, dir / "tools");
            list.AddRead(ReadFb2File(book));
            failed |= list.Count() != 1;
            if (!failed) textUnits = list.Books().front().text.size();
        }));
        fs::remove_all(store);
        if (failed) break;
        {
            BookList list(store, dir / "tools");
            list.AddRead(ReadFb2File(book));
            BookRecord copy = list.Books().front();
            list.RemoveBook(copy.key);
            adding.Keep(Measure([&] { list.AddBook(std::move(copy)); }));
        }
        fs::remove_all(store);
        parse.Keep(Measure([&] {
            XmlDocument document({"first-name", "middle-name", "last-name", "book-title", "annotation", "genre", "body"},
                                 XmlMarkup::FictionBook);
            failed |= !document.Load(book);
        }));
    }
    fs::remove_all(dir);
    if (failed) {
        std::fprintf(stderr, "xmllint or the reader failed on the book\n");
        return 1;
    }

    std::printf("book: %.1f MB, text: %zu UTF-16 units; best of %d runs, processor / wall seconds\n",
                kBookBytes / 1048576.0, textUnits, kRounds);
    std::printf("xmllint --noout:            %.3f / %.3f\n", reference.cpu, reference.wall);
    std::printf("ReadFb2File:                %.3f / %.3f   ratio %.2f / %.2f (goal at most 1.5)\n", reader.cpu,
                reader.wall, reader.cpu / reference.cpu, reader.wall / reference.wall);
    std::printf("  of which the parse alone: %.3f / %.3f   ratio %.2f / %.2f\n", parse.cpu, parse.wall,
                parse.cpu / reference.cpu, parse.wall / reference.wall);
    std::printf("  of which AddBook:         %.3f / %.3f   ratio %.2f / %.2f\n", adding.cpu, adding.wall,
                adding.cpu / reference.cpu, adding.wall / reference.wall);
    return 0;
}
