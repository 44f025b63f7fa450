#pragma once
// How a voice is shown as text, and read back.

#include <string>
#include <string_view>

#include "Records.h"

/// "ENGINE\NAME": how voice lists, options, the settings file and messages show a voice. UTF-8.
std::string VoiceLabel(const VoiceDescriptor& voice);
/// Whether a label names a voice at all: an engine, a backslash, then the name. Store files and
/// the command line take no other. Any thread.
bool IsVoiceLabel(std::string_view label);
/// The voice a label names: the engine before the first backslash, the name after it; a label
/// without a backslash names the whole text as both. Any thread.
VoiceDescriptor VoiceOfLabel(std::string_view label);
