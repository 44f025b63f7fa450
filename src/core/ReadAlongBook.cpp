/*
 * Builds a read-along EPUB 3 from a ReadAlongBook and writes it as a zip. ReadAlongPackage groups
 * the parts into chapter documents. It renders each document as an XHTML text and a SMIL overlay
 * that pairs each sentence id with a clip of its part's audio. It then builds the package document
 * last, because that document needs every chapter's duration and manifest line. WriteReadAlongEpub
 * streams those files and the parts' audio through libarchive's zip writer into WriteZip. WriteZip
 * cuts the first entry's extra field out of the output and holds back everything written after
 * closing starts. FinishZip then shifts the held-back central directory's offsets by the cut
 * length and writes it.
 */
#include "ReadAlongBook.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "JoinAudio.h"

namespace {

// Replaces the four characters that matter in XML text and double-quoted attributes, for example
// `Tom & "Jo"` becomes `Tom &amp; &quot;Jo&quot;`. A single quote passes unchanged, so the result
// only goes into element text or double-quoted attributes.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Converts to UTF-8 first; bytes of multi-byte characters match no case and are copied as they
// are.
std::string Escaped(const WideText& text) { return Escaped(ToUtf8(text)); }

// "1.234s": a SMIL clock value in seconds.
std::string Seconds(uint64_t ms)
{
    // Whole seconds, then milliseconds padded to three digits: 61234 ms gives "61.234s", 5 ms
    // gives "0.005s".
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llus", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// "0:01:02.345": a full clock value, as media:duration takes it.
std::string Clock(uint64_t ms)
{
    // Hours are not wrapped; minutes and seconds take two digits each, so 3723045 ms gives
    // "1:02:03.045".
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string Language(const std::string& language)
{
    // Any other language string passes through as given; callers escape it.
    return language.empty() || language == "unknown" ? "und" : language;
}

// A version-4-shaped UUID from the book's key, so that a book made again is the same publication.
std::string Identifier(uint32_t key)
{
    // a is the key and b is TextHash of "read-along:" followed by the key, so one key always
    // yields one string. The literal 4 and a fix the version and variant digits. The other digits
    // come from b's top 16 bits, b's low 12 bits, a's bits 4 to 15, all of b, and a's low 16 bits.
    const uint32_t a = key, b = TextHash(u"read-along:" + ToWide(key));
    char text[64];
    std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-4%03x-a%03x-%08x%04x", a, b >> 16, b & 0xFFF,
                  (a >> 4) & 0xFFF, b, a & 0xFFFF);
    return text;
}

// One chapter document and its overlay: the title it shows and the indexes into book.parts it
// covers, in order.
struct Document {
    WideText title;
    std::vector<size_t> parts;
};

std::vector<Document> Documents(const ReadAlongBook& book)
{
    // A new document starts whenever a part's chapter differs from the previous part's, so
    // chapters 0, 0, 1, 0 give three documents holding parts {0,1}, {2} and {3}. At i = 0
    // documents is empty, so the i - 1 read is never reached. A book with no parts gives no
    // documents.
    std::vector<Document> documents;
    for (size_t i = 0; i < book.parts.size(); ++i) {
        const ReadAlongPart& part = book.parts[i];
        if (documents.empty() || part.chapter != book.parts[i - 1].chapter) {
            documents.push_back({part.chapterTitle.empty() ? book.title : part.chapterTitle, {}});
        }
        documents.back().parts.push_back(i);
    }
    return documents;
}

// Both names use the same one-based index, so document 0 is chapter1.xhtml with overlay
// chapter1.smil; the manifest lines in ReadAlongPackage rely on this pairing.
std::string DocumentName(size_t index) { return "chapter" + std::to_string(index + 1) + ".xhtml"; }
std::string OverlayName(size_t index) { return "chapter" + std::to_string(index + 1) + ".smil"; }

std::string XhtmlHead(const ReadAlongBook& book, const WideText& title)
{
    // The head shared by chapter documents and the navigation document; its link to style.css
    // carries the class that highlights the active sentence.
    const std::string language = Escaped(Language(book.language));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"" +
           language + "\" lang=\"" + language + "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + Escaped(title) +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body>\n";
}

// A chapter's text and its overlay, sentence by sentence.
void AddChapter(const ReadAlongBook& book, const Document& document, size_t index, std::string& xhtml,
                std::string& smil, uint64_t& durationMs)
{
    const std::string name = DocumentName(index);
    xhtml = XhtmlHead(book, document.title);
    smil = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<smil xmlns=\"http://www.w3.org/ns/SMIL\" xmlns:epub=\"http://www.idpf.org/2007/ops\" version=\"3.0\">\n"
           "<body>\n";
    // The duration adds each part's whole audioMs, not the clip lengths, so audio outside the cues
    // still counts toward media:duration.
    durationMs = 0;
    // Sentence numbers run across every part of the document, so ids s1, s2, … are unique within
    // the file, and each par id reuses its sentence's number.
    size_t sentence = 0;
    bool paragraphOpen = false;
    // The whole title taken as a piece, so that it compares with sentences in the form PieceText
    // gives them.
    const WideText heading = PieceText(document.title, TextPiece{0, static_cast<uint32_t>(document.title.size())});
    for (const size_t p : document.parts) {
        const ReadAlongPart& part = book.parts[p];
        durationMs += part.audioMs;
        const std::vector<TextPiece> pieces = SpokenPieces(part.spoken);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const WideText text = PieceText(part.spoken, pieces[i]);
            const std::string id = "s" + std::to_string(++sentence);
            // Only the document's first sentence can become the h1, and only when it reads exactly
            // as the title; an empty title never matches.
            const bool isHeading = sentence == 1 && text == heading && !heading.empty();
            // A heading, or a piece that starts a paragraph, closes any open paragraph. Sentences
            // within one paragraph share a single p, separated by one space.
            if (isHeading || pieces[i].startsParagraph) {
                if (paragraphOpen) xhtml += "</p>\n";
                paragraphOpen = false;
            }
            if (isHeading) {
                xhtml += "<h1 id=\"" + id + "\">" + Escaped(text) + "</h1>\n";
            } else {
                if (!paragraphOpen) xhtml += "<p>";
                else xhtml += " ";
                paragraphOpen = true;
                xhtml += "<span id=\"" + id + "\">" + Escaped(text) + "</span>";
            }
            // Only a piece with its cue is read along; a clip never leaves its audio file.
            if (i >= part.cues.size()) continue;
            // Each clip is clamped into its part's audio: begin is at most audioMs, and end is at
            // least begin and at most audioMs. A cue of 900 to 1200 ms in a part of 1000 ms gives
            // a clip from 0.900s to 1.000s.
            const uint64_t begin = std::min(part.cues[i].startMs, part.audioMs);
            const uint64_t end = std::min(std::max(part.cues[i].endMs, begin), part.audioMs);
            smil += "<par id=\"p" + std::to_string(sentence) + "\"><text src=\"" + name + "#" + id +
                    "\"/><audio src=\"" + ReadAlongAudioName(book, p) + "\" clipBegin=\"" + Seconds(begin) +
                    "\" clipEnd=\"" + Seconds(end) + "\"/></par>\n";
        }
    }
    if (paragraphOpen) xhtml += "</p>\n";
    // A document whose parts spoke nothing still gets an empty paragraph, so its body is not left
    // empty.
    if (sentence == 0) xhtml += "<p/>\n";
    xhtml += "</body>\n</html>\n";
    smil += "</body>\n</smil>\n";
}

bool AddEntry(archive* zip, const std::string& name, const std::string& bytes)
{
    // The entry is freed by the unique_ptr on every return.
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The header carries this size, so the data written after it must be exactly these bytes.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK) return false;
    // Empty contents write only the header; otherwise the data must be taken whole in one call.
    return bytes.empty() || archive_write_data(zip, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
}

} // namespace

std::string ReadAlongAudioName(const ReadAlongBook& book, size_t index)
{
    char name[32];
    // Four-digit, one-based number, so part 0 is "audio/0001"; from 10000 on the number simply
    // grows wider.
    std::snprintf(name, sizeof name, "audio/%04zu", index + 1);
    const std::string extension = book.parts[index].audio.extension().string();
    // Only an extension of exactly ".m4a" is kept; any other, or none, becomes ".mp3". The
    // manifest derives each media type from this name alone.
    return name + (extension == ".m4a" ? std::string(".m4a") : std::string(".mp3"));
}

std::vector<PackageFile> ReadAlongPackage(const ReadAlongBook& book)
{
    std::vector<PackageFile> files;
    // The mimetype must be entry 0, which WriteReadAlongEpub stores uncompressed.
    files.push_back({"mimetype", "application/epub+zip"});
    files.push_back({"META-INF/container.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                     "<rootfiles>\n<rootfile full-path=\"OEBPS/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
                     "</rootfiles>\n</container>\n"});
    const std::vector<Document> documents = Documents(book);
    std::string manifest, spine, durations, nav;
    uint64_t totalMs = 0;
    // Each document adds its XHTML and SMIL files plus one line each to the manifest, spine,
    // duration metadata and navigation list, all with the same number. That way chapterN's
    // media-overlay names overlayN.
    for (size_t d = 0; d < documents.size(); ++d) {
        std::string xhtml, smil;
        uint64_t durationMs = 0;
        AddChapter(book, documents[d], d, xhtml, smil, durationMs);
        totalMs += durationMs;
        const std::string n = std::to_string(d + 1);
        files.push_back({"OEBPS/" + DocumentName(d), xhtml});
        files.push_back({"OEBPS/" + OverlayName(d), smil});
        manifest += "<item id=\"chapter" + n + "\" href=\"" + DocumentName(d) +
                    "\" media-type=\"application/xhtml+xml\" media-overlay=\"overlay" + n + "\"/>\n";
        manifest += "<item id=\"overlay" + n + "\" href=\"" + OverlayName(d) + "\" media-type=\"application/smil+xml\"/>\n";
        spine += "<itemref idref=\"chapter" + n + "\"/>\n";
        durations += "<meta property=\"media:duration\" refines=\"#overlay" + n + "\">" + Clock(durationMs) + "</meta>\n";
        nav += "<li><a href=\"" + DocumentName(d) + "\">" + Escaped(documents[d].title) + "</a></li>\n";
    }
    // Every part's audio is listed, whether or not any clip uses it.
    for (size_t p = 0; p < book.parts.size(); ++p) {
        const std::string name = ReadAlongAudioName(book, p);
        manifest += "<item id=\"audio" + std::to_string(p + 1) + "\" href=\"" + name + "\" media-type=\"" +
                    (name.size() > 4 && name.compare(name.size() - 4, 4, ".m4a") == 0 ? "audio/mp4" : "audio/mpeg") +
                    "\"/>\n";
    }
    // An empty type from CoverMimeType adds no cover file and no item; any type other than
    // image/png is named cover.jpg.
    const std::string coverType = CoverMimeType(book.cover);
    if (!coverType.empty()) {
        const std::string name = coverType == "image/png" ? "cover.png" : "cover.jpg";
        files.push_back({"OEBPS/" + name, book.cover});
        manifest += "<item id=\"cover\" href=\"" + name + "\" media-type=\"" + coverType + "\" properties=\"cover-image\"/>\n";
    }
    files.push_back({"OEBPS/style.css", ".-epub-media-overlay-active { background-color: #ffe98a; color: #000; }\n"
                                        "h1 { margin: 1em 0; }\n"});
    files.push_back({"OEBPS/nav.xhtml", XhtmlHead(book, book.title) + "<nav epub:type=\"toc\" id=\"toc\">\n<h1>" +
                                            Escaped(book.title) + "</h1>\n<ol>\n" + nav + "</ol>\n</nav>\n</body>\n</html>\n"});
    // The nav and style items go in front of the chapter and audio items gathered above.
    manifest = "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
               "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n" + manifest;
    // Only here does an empty title become "Untitled"; the navigation and document heads use the
    // title as it is.
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
                      "xml:lang=\"" + Escaped(Language(book.language)) + "\">\n"
                      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "<dc:identifier id=\"bookid\">" + Identifier(book.key) + "</dc:identifier>\n"
                      "<dc:title>" + Escaped(book.title.empty() ? WideText(u"Untitled") : book.title) + "</dc:title>\n";
    if (!book.author.empty()) opf += "<dc:creator id=\"author\">" + Escaped(book.author) + "</dc:creator>\n";
    opf += "<dc:language>" + Escaped(Language(book.language)) + "</dc:language>\n"
           "<meta property=\"dcterms:modified\">" + Escaped(book.modified) + "</meta>\n" + durations +
           "<meta property=\"media:duration\">" + Clock(totalMs) + "</meta>\n";
    if (!book.narrator.empty()) opf += "<meta property=\"media:narrator\">" + Escaped(book.narrator) + "</meta>\n";
    opf += "<meta property=\"media:active-class\">-epub-media-overlay-active</meta>\n</metadata>\n"
           "<manifest>\n" + manifest + "</manifest>\n<spine>\n" + spine + "</spine>\n</package>\n";
    // The package document goes in at index 2 only now, because it needed every chapter's duration
    // and item first. The order stays mimetype, container, package document, then the rest.
    files.insert(files.begin() + 2, {"OEBPS/package.opf", opf});
    return files;
}

namespace {

// Little-endian zip field readers and writer; their callers bound at so that every byte read or
// written lies inside b.
uint16_t Le16(const std::string& b, size_t at) { return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8); }
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
void PutLe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The zip as libarchive writes it, less the extra field of the first entry's local header: the
// container format forbids one on the mimetype, and the zip writer always adds its time and
// owner fields. What follows moves up by that much, so the central directory's offsets are
// moved with it as it passes.
struct ZipOutput {
    std::FILE* file = nullptr;
    bool failed = false;
    uint64_t written = 0; // bytes libarchive handed over
    uint64_t dropFrom = 0; // where the extra field starts
    uint32_t dropped = 0;  // its length: the bytes left out
    // Set once the archive starts closing; from then on every byte goes into tail rather than to
    // the file.
    bool closing = false;
    // Offset of tail's first byte, counted in bytes as libarchive produced them.
    uint64_t tailAt = 0;
    std::string tail; // the central directory and its end, held back to be mended

    bool Put(const char* data, size_t size)
    {
        // One short write sets failed for good; every later call then returns false without
        // writing.
        if (size && std::fwrite(data, 1, size, file) != size) failed = true;
        return !failed;
    }
};

la_ssize_t WriteZip(archive*, void* data, const void* buffer, size_t size)
{
    ZipOutput& out = *static_cast<ZipOutput*>(data);
    std::string bytes(static_cast<const char*>(buffer), size);
    // The first callback must hold the whole 30-byte local header, or the write fails. Offsets 26
    // and 28 hold the name and extra-field lengths, so for "mimetype" the extra field starts at 30
    // + 8 = 38. Its length is zeroed in the copy that is written.
    if (out.written == 0) {
        // The first local header: its extra field goes, from its length on.
        if (size < 30 || bytes.compare(0, 4, "PK\3\4") != 0) return -1;
        out.dropFrom = 30u + Le16(bytes, 26);
        out.dropped = Le16(bytes, 28);
        bytes[28] = bytes[29] = 0;
    }
    // from and to count libarchive's bytes before any are dropped; every later offset is reckoned
    // in this count.
    const uint64_t from = out.written, to = out.written + size;
    out.written = to;
    if (out.closing) {
        if (out.tail.empty()) out.tailAt = from;
        out.tail += bytes;
        return static_cast<la_ssize_t>(size);
    }
    const uint64_t dropEnd = out.dropFrom + out.dropped;
    // A block lying wholly outside the dropped range is written whole.
    if (to <= out.dropFrom || from >= dropEnd) return out.Put(bytes.data(), size) ? static_cast<la_ssize_t>(size) : -1;
    // Otherwise only the bytes before dropFrom and after dropEnd are written. Dropping bytes 38 to
    // 62 from a block covering 0 to 100 keeps 38 bytes before the range and 38 after it.
    const size_t keepBefore = static_cast<size_t>(std::max(out.dropFrom, from) - from);
    const size_t keepAfter = static_cast<size_t>(to - std::min(to, std::max(dropEnd, from)));
    if (!out.Put(bytes.data(), keepBefore) || !out.Put(bytes.data() + size - keepAfter, keepAfter)) return -1;
    // The full size is reported, so libarchive counts the dropped bytes as written.
    return static_cast<la_ssize_t>(size);
}

// Writes the held-back central directory with every offset past the first entry moved up.
bool FinishZip(ZipOutput& out)
{
    std::string& tail = out.tail;
    // The end record is the last "PK\5\6" and must have all 22 of its bytes. Its field at 16 is
    // the directory offset, which must lie within the tail and no later than the end record
    // itself.
    const size_t end = tail.rfind("PK\5\6");
    if (end == std::string::npos || end + 22 > tail.size()) return false;
    const uint64_t directory = Le32(tail, end + 16);
    if (directory < out.tailAt || directory > out.tailAt + end) return false;
    // Walks the central headers while each fits before the end record and starts with its
    // signature. The field at 42 is the entry's local header offset. The entry at offset 0 lies
    // before the dropped bytes and stays put; every later entry moves up by dropped. Each step is
    // 46 bytes plus the name, extra and comment lengths found at 28, 30 and 32.
    for (size_t at = static_cast<size_t>(directory - out.tailAt); at + 46 <= end && tail.compare(at, 4, "PK\1\2") == 0;) {
        const uint32_t local = Le32(tail, at + 42);
        if (local > 0) PutLe32(tail, at + 42, local - out.dropped);
        at += 46u + Le16(tail, at + 28) + Le16(tail, at + 30) + Le16(tail, at + 32);
    }
    // The end record's directory offset moves up by the same amount, and the mended tail is
    // written in one piece.
    PutLe32(tail, end + 16, static_cast<uint32_t>(directory - out.dropped));
    return out.Put(tail.data(), tail.size());
}

} // namespace

Result<> WriteReadAlongEpub(const ReadAlongBook& book, const std::filesystem::path& path)
{
    const std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
    // Adds libarchive's own message to the failure when there is one.
    const auto failed = [&](const std::string& what) {
        const char* why = archive_error_string(zip.get());
        return Failure{"cannot write '" + path.string() + "'", why ? what + ": " + why : what};
    };
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK) return failed("no zip writer");
    // Reading systems find the type in the first bytes: the mimetype stored, first, unextended.
    archive_write_zip_set_compression_store(zip.get());
    // Block size zero: the writer passes data on without padding it to whole blocks, so the byte
    // counts in WriteZip match the zip itself.
    archive_write_set_bytes_per_block(zip.get(), 0);
    ZipOutput out;
    out.file = std::fopen(path.c_str(), "wb");
    if (!out.file) return Failure{"cannot create '" + path.string() + "'", std::strerror(errno)};
    // The file is closed on every return from here on.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closeFile(out.file, std::fclose);
    if (archive_write_open(zip.get(), &out, nullptr, WriteZip, nullptr) != ARCHIVE_OK) return failed("cannot create it");
    const std::vector<PackageFile> files = ReadAlongPackage(book);
    for (size_t i = 0; i < files.size(); ++i) {
        // Entry 0, the mimetype, stays stored; deflate applies from entry 1 on.
        if (i == 1) archive_write_zip_set_compression_deflate(zip.get());
        if (!AddEntry(zip.get(), files[i].name, files[i].bytes)) return failed(files[i].name);
    }
    // Audio is compressed already: stored, it plays from the zip as it is.
    archive_write_zip_set_compression_store(zip.get());
    // Each audio file is read whole into memory. A stream that failed without reaching end of
    // file, including one that never opened, stops the write.
    for (size_t p = 0; p < book.parts.size(); ++p) {
        std::ifstream in(book.parts[p].audio, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in && !in.eof()) return Failure{"cannot read '" + book.parts[p].audio.string() + "'"};
        if (!AddEntry(zip.get(), "OEBPS/" + ReadAlongAudioName(book, p), bytes)) return failed(book.parts[p].audio.string());
    }
    // The last entry is finished before closing is set, so the tail holds only what closing
    // writes: the central directory and its end record.
    if (archive_write_finish_entry(zip.get()) != ARCHIVE_OK) return failed("cannot finish it");
    out.closing = true;
    if (archive_write_close(zip.get()) != ARCHIVE_OK || out.failed) return failed("cannot finish it");
    // A dropped length of zero means the first header had no extra field to remove. That, or a
    // tail that FinishZip cannot parse, counts as a failure.
    if (out.dropped == 0 || !FinishZip(out)) return Failure{"cannot write '" + path.string() + "'", "the zip came out unlike a zip"};
    if (std::fflush(out.file) != 0) return Failure{"cannot write '" + path.string() + "'", std::strerror(errno)};
    return {};
}
