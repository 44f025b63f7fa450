#pragma once
// The user's pronunciation dictionaries: regular-expression rewrites applied to a fragment's
// text before it is spoken, one dictionary for every voice ("all") and one per voice.
//
// Dictionaries of word rules run to hundreds of thousands of lines. A rule whose pattern is a
// plain literal (its meta-characters escaped, optionally between \b and \b) with a plain format
// never meets the regex engine: it is matched as text, and the consecutive literal rules of a file
// share one trie that tells, for each fragment, which of them can match at all. The result is the
// same as running every rule, in order, through Boost's regex_replace.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Records.h"

struct RuleDictionary; // the rules of one loaded file, shared by its lines

/// One rewrite from a dictionary line: a Perl pattern and a Perl format string. Patterns work on
/// code points (ICU's character classes), so \w, \b, [[:upper:]] and (?i) know non-ASCII
/// letters. Made by LoadRules; a default-made rule changes nothing.
class PreprocessorRule {
public:
    PreprocessorRule() = default;

private:
    friend struct RuleAccess;
    PreprocessorRule(std::shared_ptr<const RuleDictionary> dictionary, uint32_t index)
        : m_dictionary(std::move(dictionary)), m_index(index)
    {
    }

    std::shared_ptr<const RuleDictionary> m_dictionary;
    uint32_t m_index = 0;
};

/// How far one rule may grow a text, at least (see ApplyRules): some forty pages, far more than
/// any pronunciation of a short fragment needs, and little enough that a dictionary whose rules
/// each multiply the text costs a fraction of a second, not seconds, per fragment.
constexpr size_t kRewriteBound = size_t(1) << 16;

/// Appends the rules of one dictionary file (UTF-16LE; its first two bytes are skipped). Lines
/// whose pattern does not compile are skipped; when `warnings` is given, each such line adds
/// "FILE:LINE: invalid regular expression skipped (why)" to it. Returns false, adding nothing,
/// when the file cannot be opened or is not a regular file (a FIFO or a device would block or
/// never end). Time and memory grow with the file's size. GUI thread.
bool LoadRules(const std::filesystem::path& file, std::vector<PreprocessorRule>& rules,
               std::vector<std::string>* warnings = nullptr);

/// Rewrites the text in place, rule after rule, every match left to right. A rule whose
/// matching gives up (Boost's complexity limit on a pathological pattern) leaves the text as the
/// rules before it made it, and so does a rule whose result would pass kRewriteBound code points
/// and 64 times the text's length: rules that each put many characters for one would otherwise
/// multiply the text with every rule, beyond any memory. GUI thread.
void ApplyRules(const std::vector<PreprocessorRule>& rules, WideText& text);

/// Empties the list and loads "all", then the voice's own dictionary (engine id subfolder, file
/// named as the voice), so the "all" rules always run first. `warnings` as for LoadRules, emptied
/// first. GUI thread.
void LoadVoiceRules(const std::filesystem::path& preprocessorFolder, const VoiceDescriptor& voice,
                    std::vector<PreprocessorRule>& rules, std::vector<std::string>* warnings = nullptr);

/// The rule lists of the voices a batch speaks with, each loaded with LoadVoiceRules on its first
/// use and kept until Clear, so that every fragment of a book is rewritten by its own voice's
/// dictionary. GUI thread.
class VoiceRuleLists {
public:
    explicit VoiceRuleLists(std::filesystem::path preprocessorFolder) : m_folder(std::move(preprocessorFolder)) {}

    /// The voice's rules; valid until Clear.
    const std::vector<PreprocessorRule>& RulesFor(const VoiceDescriptor& voice);
    /// Every dictionary line skipped while loading, "FILE:LINE: why" each, in loading order;
    /// kept across Clear.
    const std::vector<std::string>& Warnings() const { return m_warnings; }
    void Clear() { m_lists.clear(); }

private:
    std::filesystem::path m_folder;
    // A deque, so that handing out more lists never moves those handed out before.
    std::deque<std::pair<VoiceDescriptor, std::vector<PreprocessorRule>>> m_lists;
    std::vector<std::string> m_warnings;
};
