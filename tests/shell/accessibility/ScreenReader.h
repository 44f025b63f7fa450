#pragma once
// The window as a screen reader reads it: read_window.py walks this process's windows through
// the accessibility bus from another process, and its lines come back as objects.

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/string.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProcess.h"

/// One object as the screen reader's walk printed it.
struct Accessible {
    int depth = 0;
    std::string role;
    std::string name;
    std::string states;
    /// The names of the captions it is labelled by, " / " between them.
    std::string captions;
    /// The text of the notebook tab it is on; empty outside the notebook.
    std::string page;

    bool Has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
    bool CaptionedBy(const std::string& caption) const
    {
        return (" / " + captions + " / ").find(" / " + caption + " / ") != std::string::npos;
    }
};

inline std::vector<std::string> SplitLine(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    if (!line.empty() && line.back() == separator) parts.emplace_back();
    return parts;
}

/// Walks this process's windows as a screen reader does, from another process; the event loop
/// meanwhile answers the reader's questions, as a program's does.
inline std::vector<Accessible> ReadWindows()
{
    const std::string script = std::string(TEST_DATA_DIR) + "/../shell/accessibility/read_window.py";
    ProcessResult result;
    wxGUIEventLoop loop;
    std::thread reader([&] {
        result = RunProcess({"timeout", "60", "/usr/bin/python3", script, std::to_string(::getpid())});
        wxTheApp->CallAfter([&loop] { loop.Exit(); });
    });
    loop.Run();
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Accessible> found;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = SplitLine(line, '\t');
        if (parts.size() != 6) {
            ADD_FAILURE() << "unreadable line: " << line;
            continue;
        }
        found.push_back({std::stoi(parts[0]), parts[1], parts[2], parts[3], parts[4], parts[5]});
    }
    return found;
}

/// The table cells on the page, top to bottom.
inline std::vector<Accessible> Cells(const std::vector<Accessible>& objects, const wxString& page)
{
    std::vector<Accessible> cells;
    for (const Accessible& object : objects)
        if (object.role == "table cell" && object.page == page.utf8_string()) cells.push_back(object);
    return cells;
}

/// The objects holding the keyboard focus.
inline std::vector<Accessible> Focused(const std::vector<Accessible>& objects)
{
    std::vector<Accessible> focused;
    for (const Accessible& object : objects)
        if (object.Has("focused")) focused.push_back(object);
    return focused;
}
