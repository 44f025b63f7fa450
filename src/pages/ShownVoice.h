#pragma once
// How the window shows a voice: its engine's own name and the voice's, "espeak-ng: English
// (America)". The settings file, the store and the command line keep "ENGINE\NAME" (VoiceLabel).

#include <wx/string.h>

#include "Records.h"

/// "Engine: Voice" in the window's language; an engine the window does not know by name (a
/// plug-in's) shows its id.
wxString ShownVoice(const VoiceDescriptor& voice);
