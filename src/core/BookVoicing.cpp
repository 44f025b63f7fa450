/*
 * Keeps the batch's voice, the voices offered and two rule caches: BookVoice picks each book's
 * voice, and RulesFor serves the batch's voice from m_rules and any other voice from
 * m_bookVoiceRules, which SetVoice empties.
 */
#include "BookVoicing.h"

#include <algorithm>

#include "BookVoice.h"
#include "VoiceLabel.h"

// m_preprocessorFolder is declared before m_bookVoiceRules, so it copies the path before the move
// empties it.
BookVoicing::BookVoicing(const PluginRegistry& registry, std::filesystem::path preprocessorFolder)
    : m_preprocessorFolder(preprocessorFolder),
      m_voices(EnumerateVoicesWithLanguages(registry)),
      m_bookVoiceRules(std::move(preprocessorFolder))
{
    if (!m_voices.empty()) m_voice = m_voices.front().voice;
}

Result<VoiceDescriptor> BookVoicing::Choose(const std::string& label) const
{
    if (label.empty()) return m_voices.empty() ? VoiceDescriptor{} : m_voices.front().voice;
    const auto named = std::find_if(m_voices.begin(), m_voices.end(), [&label](const ListedVoice& listed) {
        // A label IsVoiceLabel rejects matches no voice, so Choose fails.
        return IsVoiceLabel(label) && listed.voice == VoiceOfLabel(label);
    });
    if (named == m_voices.end()) return Failure("no voice '" + label + "'");
    return named->voice;
}

void BookVoicing::SetVoice(const VoiceDescriptor& voice)
{
    m_voice = voice;
    LoadVoiceRules(m_preprocessorFolder, voice, m_rules, &m_ruleWarnings);
    // Other voices' dictionaries are reread on their next RulesFor.
    m_bookVoiceRules.Clear();
}

VoiceDescriptor BookVoicing::VoiceFor(const BookRecord& book) const
{
    return BookVoice(book, m_voice, m_matchLanguage, m_voices);
}

const std::vector<PreprocessorRule>& BookVoicing::RulesFor(const VoiceDescriptor& voice)
{
    return voice == m_voice ? m_rules : m_bookVoiceRules.RulesFor(voice);
}
