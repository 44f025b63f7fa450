#pragma once
// ZIP fixtures written by libarchive, for tests that feed archives to the program.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/// A ZIP of regular files (name inside the archive, contents), written with libarchive's write
/// options (such as "zip:compression=deflate" or "zip:encryption=zipcrypt") and a passphrase
/// when one is given. Fails the test on any error.
inline void WriteTestZip(const std::filesystem::path& path,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const char* options = "zip:compression=store", const char* passphrase = nullptr)
{
    archive* out = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_options(out, options), ARCHIVE_OK);
    if (passphrase) {
        ASSERT_EQ(archive_write_set_passphrase(out, passphrase), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << name;
        ASSERT_EQ(archive_write_data(out, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(out), ARCHIVE_OK);
    archive_write_free(out);
}
