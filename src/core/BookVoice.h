#pragma once
// Which voice speaks a book: the one the user chose for it, else the batch's voice, or, where each
// book is to be spoken in its own language, a voice of the book's language.

#include <string>
#include <vector>

#include "Records.h"
#include "VoiceDispatch.h"

/// The voice "Automatic" picks for a book in language (BCP 47, or "unknown"): batchVoice when it
/// speaks the language, or when the book's language or the voice's is not known; otherwise the
/// voice of batchVoice's engine that fits the language best (its territory's variant, then the
/// language itself, then another variant, each by the engine's priority, the list's order among
/// equals), else the best voice of any engine, else batchVoice. Any thread.
VoiceDescriptor AutomaticVoice(const std::string& language, const VoiceDescriptor& batchVoice,
                               const std::vector<ListedVoice>& voices);

/// The voice the book is spoken with: the voice chosen for it when that is listed; otherwise
/// AutomaticVoice when matchLanguage is on, batchVoice when it is off. Any thread.
VoiceDescriptor BookVoice(const BookRecord& book, const VoiceDescriptor& batchVoice, bool matchLanguage,
                          const std::vector<ListedVoice>& voices);
