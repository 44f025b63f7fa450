#pragma once
// The settings file "config.cfg": wxFileConfig's INI form, every entry in the root group. The
// settings page reads it when it is built and writes it when it goes (SettingsPage::LoadSettings
// and SaveSettings); nothing else touches it. Other versions of the program read the same file.

namespace SettingsKeys {

// The keys, in the order they are read. The volume and output folder keys differ from the captions
// the page shows for the same controls.
constexpr const char* kVoice = "Voice";
constexpr const char* kRate = "Rate";
constexpr const char* kPitch = "Pitch";
constexpr const char* kThreadCount = "ThreadCount";
constexpr const char* kFragmentSize = "FragmentSize";
constexpr const char* kVolume = "Mp3Vol";
constexpr const char* kMinBitrate = "Mp3MinBr";
constexpr const char* kMaxBitrate = "Mp3MaxBr";
constexpr const char* kQuality = "Mp3Quality";
constexpr const char* kOutputDir = "OutputDir";
constexpr const char* kBookHeader = "BookHeader";
constexpr const char* kFragmentHeader = "FragmentHeader";
constexpr const char* kFragmentFooter = "FragmentFooter";
constexpr const char* kBookFooter = "BookFooter";
/// Our own addition, written after "Voice": the voice's list text (ENGINE\NAME). "Voice" holds a
/// position, which names another voice once a voice is installed or removed; this name wins
/// when the list still has it. Other versions keep it as an unknown line.
constexpr const char* kVoiceName = "VoiceName";

} // namespace SettingsKeys
