#pragma once
// The output page: the output folder's entries, so finished files show up as they are written,
// under the folder's path and a button that opens the folder in the file manager.

#include <wx/panel.h>
#include <wx/string.h>

class Converter;
class FolderListBrowser;
class wxButton;
class wxStaticText;
class wxTextCtrl;

/// Notebook page holding one folder browser; the settings page retargets it. GUI thread only.
class OutputPage : public wxPanel {
public:
    static constexpr wxWindowID kId = 6006;
    static constexpr wxWindowID kFolderFieldId = 6032;
    static constexpr wxWindowID kOpenFolderId = 6033;
    static constexpr wxWindowID kNoticeId = 6034;

    /// frame is kept for the main frame's sake only; the page never uses it, nor the converter.
    OutputPage(wxWindow* parent, const wxString& outputFolder, Converter& converter, wxWindow* frame);

    /// Shows another folder (a missing one leaves the rows until it exists).
    void SetFolder(const wxString& path);

    FolderListBrowser* GetBrowser() const { return m_browser; }
    wxTextCtrl* GetFolderField() const { return m_folderField; }
    wxButton* GetOpenFolderButton() const { return m_openFolder; }
    /// The line under the list: empty while the folder has entries, unless one could not be opened.
    wxStaticText* GetNotice() const { return m_notice; }

private:
    /// Brings the path, the button and the line under the list in line with the browser.
    void ShowFolderState();

    wxWindow* m_frame;
    Converter& m_converter;
    FolderListBrowser* m_browser = nullptr;
    wxTextCtrl* m_folderField = nullptr;
    wxButton* m_openFolder = nullptr;
    wxStaticText* m_notice = nullptr;
    /// The entry (or folder) that last could not be opened; empty once one opens.
    wxString m_notOpened;
};
