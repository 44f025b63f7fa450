/*
 * Reads an RTF file whole, converts it to plain text with its chapters and language, and finds
 * chapters in that text when the RTF marks none.
 */
#include "BookReaders.h"

#include <fstream>
#include <string>

#include "FindChapters.h"
#include "RtfToText.h"

Result<BookRecord> ReadRtfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure();
    std::string bytes;
    char chunk[1 << 16];
    // The last chunk is shorter than the buffer, so its read fails, yet gcount still holds its
    // bytes.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        return Failure("cannot be read");
    }

    BookRecord record;
    record.title = FromPath(path.filename());
    record.text = RtfToText(bytes, &record.chapters, &record.language);
    // A document that marks no headings may still write them as a plain text would.
    if (record.chapters.empty()) record.chapters = FindTextChapters(record.text);
    TidyChapters(record.chapters);
    // An empty file and a file with no text give different reasons.
    if (record.text.empty()) return Failure(bytes.empty() ? "empty file" : "no text in it");
    return record;
}
