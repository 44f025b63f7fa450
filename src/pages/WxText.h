#pragma once
// Wide text (UTF-16) and paths to and from wx strings, for the pages.

#include <wx/string.h>

#include <filesystem>

#include "WideText.h"

inline wxString ToWx(const WideText& text)
{
    return wxString::FromUTF8(ToUtf8(text));
}

inline WideText ToWideText(const wxString& text)
{
    return FromUtf8(text.utf8_string());
}

/// Paths are UTF-8 on disk.
inline std::filesystem::path ToFsPath(const wxString& text)
{
    return std::filesystem::path(text.utf8_string());
}
