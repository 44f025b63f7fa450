/*
 * Converts voices to and from "ENGINE\NAME". The split is at the first backslash, so a name may
 * itself hold backslashes. A leading backslash fails IsVoiceLabel.
 */
#include "VoiceLabel.h"

std::string VoiceLabel(const VoiceDescriptor& voice)
{
    return ToUtf8(voice.engineId) + "\\" + ToUtf8(voice.voiceName);
}

bool IsVoiceLabel(std::string_view label)
{
    const size_t slash = label.find('\\');
    return slash != std::string_view::npos && slash > 0;
}

VoiceDescriptor VoiceOfLabel(std::string_view label)
{
    const size_t slash = label.find('\\');
    if (slash == std::string_view::npos) return {FromUtf8(label), FromUtf8(label)};
    return {FromUtf8(label.substr(0, slash)), FromUtf8(label.substr(slash + 1))};
}
