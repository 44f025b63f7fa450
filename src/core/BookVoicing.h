#pragma once
// Which voice speaks each book and with which dictionaries, decided in one place for the window and
// every command: the batch's voice (the first voice offered until one is chosen), whether a book
// without a voice of its own is spoken by a voice of its language, the voices offered with their
// languages, and each voice's rules.

#include <filesystem>
#include <string>
#include <vector>

#include "Failure.h"
#include "PreprocessorRules.h"
#include "Records.h"
#include "VoiceDispatch.h"

class PluginRegistry;

/// Owning thread only (the one that built it).
class BookVoicing {
public:
    /// The voices the registry offers now, their first the batch's voice (none when none is
    /// offered); the dictionaries are read from preprocessorFolder when a voice is set or used.
    BookVoicing(const PluginRegistry& registry, std::filesystem::path preprocessorFolder);

    /// The voice a label names among the voices offered; the batch's default, the first voice,
    /// for an empty label. A failure when no voice offered has that label.
    Result<VoiceDescriptor> Choose(const std::string& label) const;
    /// Sets the batch's voice and reads its rules again ("all", then its own dictionary); the other
    /// voices' dictionaries are read again when next used.
    void SetVoice(const VoiceDescriptor& voice);
    /// On: a book without a voice of its own is spoken by a voice of its language (BookVoice).
    void SetMatchLanguage(bool on) { m_matchLanguage = on; }

    const VoiceDescriptor& Voice() const { return m_voice; }
    /// The voices as they were offered when this was built, with their languages.
    const std::vector<ListedVoice>& Voices() const { return m_voices; }
    /// The voice the book is spoken with (BookVoice).
    VoiceDescriptor VoiceFor(const BookRecord& book) const;
    /// The rules a fragment spoken by this voice is rewritten with: "all", then the voice's own
    /// dictionary. A voice other than the batch's has its dictionary read on first use.
    const std::vector<PreprocessorRule>& RulesFor(const VoiceDescriptor& voice);
    /// The dictionary lines the last SetVoice skipped, one "FILE:LINE: why" each.
    const std::vector<std::string>& RuleWarnings() const { return m_ruleWarnings; }
    /// The same for the dictionaries of the books' own voices, as RulesFor read them.
    const std::vector<std::string>& BookVoiceRuleWarnings() const { return m_bookVoiceRules.Warnings(); }

private:
    std::filesystem::path m_preprocessorFolder;
    std::vector<ListedVoice> m_voices;
    VoiceDescriptor m_voice;
    bool m_matchLanguage = false;
    std::vector<PreprocessorRule> m_rules;
    std::vector<std::string> m_ruleWarnings;
    VoiceRuleLists m_bookVoiceRules;
};
