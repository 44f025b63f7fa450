#include "OutputLayout.h"

#include <climits>
#include <cstdio>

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

/// The title as one folder entry's name ending in suffix, with reserve bytes to spare.
std::string EntryName(const WideText& title, const std::string& suffix, size_t reserve = 0)
{
    std::string name = ToUtf8(title);
    // The title stays as the user typed it everywhere else; only here do the characters other
    // systems refuse in a name become blanks, as do control characters (an archive entry's name
    // can carry escape sequences, which would reach every terminal that shows the entry).
    static const std::string kRefused = "\"'*/:<>?\\|";
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (kRefused.find(c) != std::string::npos || byte < 0x20 || byte == 0x7F) c = ' ';
    }
    name.resize(Utf8CutPoint(name, kMaxNameBytes - suffix.size() - reserve));
    return name + suffix;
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

std::filesystem::path FragmentOutputPath(const std::filesystem::path& outputFolder, const WideText& title,
                                         uint32_t key, int32_t index, OutputFormat output)
{
    return outputFolder / BookFolderName(title, key) / FragmentFileName(index, output);
}

std::filesystem::path JoinedOutputPath(const std::filesystem::path& outputFolder, const WideText& title, uint32_t key,
                                       OutputFormat output)
{
    if (output == OutputFormat::Fragments) return {};
    const std::string suffix = "_" + std::to_string(key) + (output == OutputFormat::M4b ? ".m4b" : ".mp3");
    // The join first writes ".<name>.<run tag>.<host>.<random>.m4b" beside it.
    constexpr size_t kPrivateFileBytes = 1 + 1 + 20 + 1 + 16 + 1 + 16;
    return outputFolder / EntryName(title, suffix, kPrivateFileBytes);
}
