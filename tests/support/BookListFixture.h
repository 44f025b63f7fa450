#pragma once
// A book list on a private store folder, removed with everything in it after the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BookList.h"
#include "TestFolder.h"

class BookListFixture : public ::testing::Test {
protected:
    void SetUp() override { m_list = std::make_unique<BookList>(m_root / "store", m_root / "tools"); }
    /// Empties the folder too, so TearDown then SetUp starts a test case afresh.
    void TearDown() override
    {
        m_list.reset();
        for (const auto& entry : std::filesystem::directory_iterator(m_root)) std::filesystem::remove_all(entry.path());
    }

    /// Writes a file into the test's folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = m_root / name;
        WriteBytes(path, bytes);
        return path;
    }

    TestFolder m_folder;
    const std::filesystem::path m_root = m_folder.Path();
    std::unique_ptr<BookList> m_list;
};
