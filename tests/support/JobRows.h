#pragma once
// The job list's row read as one line, as tests compare rows: "title [language, voice]", then
// ": (done/total)" while it shows progress or ": " and why its book failed.

#include <wx/string.h>

#include <string>

#include "JobList.h"

inline std::string JoinedRow(const JobList& list, int row)
{
    wxString line = list.GetTextValue(row, JobList::kTitle) + " [" + list.GetTextValue(row, JobList::kLanguage) + ", " +
                    list.GetTextValue(row, JobList::kVoice) + "]";
    const wxString progress = list.GetTextValue(row, JobList::kProgress);
    if (!progress.empty()) line += wxIsdigit(progress[0]) ? ": (" + progress + ")" : ": " + progress;
    return line.utf8_string();
}
