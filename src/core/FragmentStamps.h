#pragma once
// How far a book's conversion stands in an output folder, told from the fingerprints alone:
// nothing is spoken to find out.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "PreprocessorRules.h"
#include "Records.h"
#include "Templates.h"

/// A book's fragments by the state of their MP3 at its output path.
struct FragmentStamps {
    uint32_t right = 0;   ///< carries the fingerprint of the text the fragment is spoken as now
    uint32_t missing = 0; ///< no file there
    uint32_t stale = 0;   ///< a file whose fingerprint is another (a changed text, template or
                          ///< dictionary) or that carries none (not an MP3 of ours)

    /// For a joined output: the book's joined file, when it carries the stamp of these
    /// fragments (then every fragment counts as right, its file there or not).
    std::filesystem::path joined;

    uint32_t Total() const { return right + missing + stale; }
};

/// Reads the fingerprint of every fragment's file of the book as this fragment size, chapter
/// setting, rules and templates cut and frame it, or, for a joined output, first the stamp of
/// the joined file. Thread that owns the rules.
FragmentStamps CheckFragmentStamps(const BookRecord& book, const std::filesystem::path& outputFolder,
                                   uint32_t fragmentSize, bool byChapters, const std::vector<PreprocessorRule>& rules,
                                   const AnnouncementTemplates& templates,
                                   OutputFormat output = OutputFormat::Fragments);
