#pragma once
// Made-up EPUBs for the EPUB benchmarks: entries written into a ZIP as EPUBs store them.

#include <archive.h>
#include <archive_entry.h>

#include <string>

/// Adds one regular file to the archive being written; false when libarchive fails.
inline bool AddEntry(archive* out, const std::string& name, const std::string& data)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    const bool ok = archive_write_header(out, entry) == ARCHIVE_OK &&
                    archive_write_data(out, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(entry);
    return ok;
}

/// The container file that names "OEBPS/content.opf" as the package document.
inline constexpr const char* kEpubContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
    "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";
