#pragma once
// The voice plug-in contract: everything a plug-in author needs besides Records.h (for
// VoiceDescriptor and WideText).
//
// A plug-in is a shared library named "<anything>.plugin" placed directly in the "plugins" folder
// beside the program. It exports
//
//     extern "C" VoicePlugin* ParlavoxCreateVoicePlugin();
//
// which returns the plug-in's one object (or null to decline). The program calls it once, keeps
// the object and the library until it exits, and never deletes the object. A plug-in whose
// ListVoices returns nothing is ignored. Every voice should carry the same engine id: requests
// reach a plug-in by the engine id of its first voice, and the ids "SAPI5" and "SAPI4" belong to
// the built-in engines, so a plug-in using them is listed but never asked to speak. Build with
// the same compiler and C++ library as the program (std::u16string and std::vector cross the
// boundary).

#include <cstdint>
#include <vector>

#include "Records.h"

class VoicePlugin {
public:
    /// The voices this plug-in offers, in the order the voice list shows them. Called on the
    /// program's main thread each time the voices are listed; may throw (the plug-in then
    /// contributes no voices that time).
    virtual std::vector<VoiceDescriptor> ListVoices() = 0;

    /// Speaks text with the voice into a PCM WAV file at wavPath (UTF-16; UTF-8 on disk): a 44-byte
    /// canonical header, 16-bit samples. Returns only when the file is complete and closed; true
    /// only when it was written. rate and pitch run from -10 to +10, 0 normal; map them to your
    /// engine's scale. The text is a whole fragment, possibly a whole book. Called on worker
    /// threads, several at once, each with its own text and path: it must be thread-safe. A
    /// voice's preview is such a call too, on a thread of its own; the program plays the file.
    virtual bool SpeakToFile(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text,
                             const WideText& wavPath) = 0;

protected:
    ~VoicePlugin() = default; // the program never deletes a plug-in object
};

/// The signature of the factory every plug-in exports as "ParlavoxCreateVoicePlugin".
using CreateVoicePluginFunction = VoicePlugin* (*)();
