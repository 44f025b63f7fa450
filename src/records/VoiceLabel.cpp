#include "VoiceLabel.h"

std::string VoiceLabel(const VoiceDescriptor& voice)
{
    return ToUtf8(voice.engineId) + "\\" + ToUtf8(voice.voiceName);
}

VoiceDescriptor VoiceOfLabel(std::string_view label)
{
    const size_t slash = label.find('\\');
    if (slash == std::string_view::npos) return {FromUtf8(label), FromUtf8(label)};
    return {FromUtf8(label.substr(0, slash)), FromUtf8(label.substr(slash + 1))};
}
