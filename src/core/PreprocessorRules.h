#pragma once
// The user's pronunciation dictionaries: regular-expression rewrites applied to a fragment's
// text before it is spoken, one dictionary for every voice ("all") and one per voice.

#include <boost/regex/icu.hpp>

#include <filesystem>
#include <vector>

#include "Records.h"

/// One rewrite: a Perl pattern and a Perl format string. The pattern works on code points
/// (ICU's character classes), so \w, [[:upper:]] and (?i) know non-ASCII letters.
struct PreprocessorRule {
    boost::u32regex pattern;
    WideText format;
};

/// Appends the rules of one dictionary file (UTF-16LE; its first two bytes are skipped). Lines
/// whose pattern does not compile are skipped. Returns false, adding nothing, when the file
/// cannot be opened. GUI thread.
bool LoadRules(const std::filesystem::path& file, std::vector<PreprocessorRule>& rules);

/// Rewrites the text in place, rule after rule, every match left to right. A rule whose
/// matching gives up (Boost's complexity limit on a pathological pattern) leaves the text as the
/// rules before it made it. GUI thread.
void ApplyRules(const std::vector<PreprocessorRule>& rules, WideText& text);

/// Empties the list and loads "all", then the voice's own dictionary (engine id subfolder, file
/// named as the voice), so the "all" rules always run first. GUI thread.
void LoadVoiceRules(const std::filesystem::path& preprocessorFolder, const VoiceDescriptor& voice,
                    std::vector<PreprocessorRule>& rules);
