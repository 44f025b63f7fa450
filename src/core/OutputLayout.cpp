#include "OutputLayout.h"

#include <climits>
#include <cstdio>

#include "EncodeAac.h"
#include "EncodeMp3.h"

namespace {

// The longest name one folder entry may have, in bytes (ext4, XFS, Btrfs and tmpfs all say 255).
constexpr size_t kMaxNameBytes = NAME_MAX;

size_t Utf8CutPoint(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return text.size();
    size_t cut = maxBytes;
    // Back up over continuation bytes so that no character is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

/// Whether c may not stand in a name: a C0 or C1 control character or DEL, or a bidirectional
/// control, which shows a name in another order than its characters hold ("photo", U+202E,
/// "gpj.exe" is shown as "photoexe.jpg").
bool IsNameControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

/// The title as one folder entry's name ending in suffix, with reserve bytes to spare.
std::string EntryName(const WideText& title, const std::string& suffix, size_t reserve = 0)
{
    // The title stays as the user typed it everywhere else; only here do the characters other
    // systems refuse in a name become blanks, as do control characters (an archive entry's name
    // can carry escape sequences, C1 ones included, which would reach every terminal that shows
    // the entry).
    WideText shown = title;
    for (char16_t& c : shown) {
        if (IsNameControl(c)) c = u' ';
    }
    std::string name = ToUtf8(shown);
    for (char& c : name) {
        if (IsRefusedNameCharacter(static_cast<unsigned char>(c))) c = ' ';
    }
    name.resize(Utf8CutPoint(name, kMaxNameBytes - suffix.size() - reserve));
    return name + suffix;
}

Result<> EncodeAacFragment(const std::filesystem::path& file, const std::filesystem::path& wav, float volumeScale,
                           int32_t /*minBitrate*/, int32_t maxBitrate, int32_t /*quality*/, const CancelToken* cancel,
                           const Leveling* leveling)
{
    return EncodeAac(file, wav, volumeScale, maxBitrate, cancel, leveling);
}

Result<> EncodeMp3Fragment(const std::filesystem::path& file, const std::filesystem::path& wav, float volumeScale,
                           int32_t minBitrate, int32_t maxBitrate, int32_t quality, const CancelToken* cancel,
                           const Leveling* leveling)
{
    return EncodeMp3(file, wav, volumeScale, minBitrate, maxBitrate, quality, cancel, leveling);
}

/// output folder / "<title>_<key>.m4b" (".mp3"), shortened like the folder name and with room
/// for the private file it is made as; empty for the fragments output.
std::filesystem::path JoinedOutputPath(const std::filesystem::path& outputFolder, const WideText& title, uint32_t key,
                                       OutputFormat output)
{
    if (output == OutputFormat::Fragments) return {};
    const std::string suffix = "_" + std::to_string(key) + (output == OutputFormat::M4b ? ".m4b" : ".mp3");
    // The join first writes ".<name>.<run tag>.<host>.<random>.m4b" beside it.
    constexpr size_t kPrivateFileBytes = 1 + 1 + 20 + 1 + 16 + 1 + 16;
    return outputFolder / EntryName(title, suffix, kPrivateFileBytes);
}

} // namespace

std::string BookFolderName(const WideText& title, uint32_t key)
{
    return EntryName(title, "_" + std::to_string(key));
}

std::string PlaylistFileName(const WideText& title)
{
    return EntryName(title, ".m3u8");
}

std::string FragmentFileName(int32_t index, OutputFormat output)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, output == OutputFormat::M4b ? "%04d.m4a" : "%04d.mp3", index + 1);
    return buffer;
}

FragmentEncoder EncoderFor(OutputFormat output)
{
    return output == OutputFormat::M4b ? EncodeAacFragment : EncodeMp3Fragment;
}

BookJoiner JoinerFor(OutputFormat output)
{
    switch (output) {
    case OutputFormat::M4b: return JoinM4b;
    case OutputFormat::Mp3: return JoinMp3;
    case OutputFormat::Fragments: break;
    }
    return nullptr;
}

BookOutput::BookOutput(const std::filesystem::path& outputFolder, const WideText& title, uint32_t key,
                       OutputFormat format)
    : m_format(format), m_title(title), m_folder(outputFolder / BookFolderName(title, key)),
      m_joined(JoinedOutputPath(outputFolder, title, key, format))
{
}

std::filesystem::path BookOutput::FragmentPath(int32_t index) const
{
    return m_folder / FragmentFileName(index, m_format);
}

std::vector<std::filesystem::path> BookOutput::FragmentPaths(int32_t count) const
{
    std::vector<std::filesystem::path> paths;
    for (int32_t i = 0; i < count; ++i) paths.push_back(FragmentPath(i));
    return paths;
}

std::filesystem::path BookOutput::PlaylistPath() const
{
    return m_folder / PlaylistFileName(m_title);
}
