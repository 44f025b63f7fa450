#pragma once
// The output page: the output folder's entries, so finished MP3 files show up as they are written.

#include <wx/panel.h>

class Converter;
class FolderListBrowser;

/// Notebook page holding one folder browser; the settings page retargets it. GUI thread only.
class OutputPage : public wxPanel {
public:
    static constexpr wxWindowID kId = 6006;

    /// frame is kept for the main frame's sake only; the page never uses it, nor the converter.
    OutputPage(wxWindow* parent, const wxString& outputFolder, Converter& converter, wxWindow* frame);

    /// Shows another folder (a missing one leaves the rows until it exists).
    void SetFolder(const wxString& path);

    FolderListBrowser* Browser() const { return m_browser; }

private:
    wxWindow* m_frame;
    Converter& m_converter;
    FolderListBrowser* m_browser = nullptr;
};
