/*
 * Builds the output page: a caption with a read-only path field and an open button on top, the
 * folder browser below, and a status line at the bottom. After construction the browser drives the
 * page. Its rescan and open callbacks both lead to ShowFolderState, which copies the browser's
 * folder into the field, enables the button only while that folder exists, and picks the notice.
 * SetFolder only hands the path to the browser.
 */
#include "OutputPage.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Accessibility.h"
#include "FolderBrowser.h"

namespace {

constexpr const char* kFolderCaptionKey = wxTRANSLATE("OutputFolderShown");
constexpr const char* kOpenFolderKey = wxTRANSLATE("OpenOutputFolder");
constexpr const char* kOpenFolderTipKey = wxTRANSLATE("OpenOutputFolderTip");
constexpr const char* kEmptyKey = wxTRANSLATE("OutputFolderEmpty");
constexpr const char* kMissingKey = wxTRANSLATE("OutputFolderMissing");
constexpr const char* kCannotOpenKey = wxTRANSLATE("CannotOpen %s");

} // namespace

OutputPage::OutputPage(wxWindow* parent, const wxString& outputFolder, Converter& converter, wxWindow* frame)
    : wxPanel(parent, kId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_frame(frame),
      m_converter(converter)
{
    auto* caption = new wxStaticText(this, wxID_ANY, wxGetTranslation(kFolderCaptionKey));
    m_folderField = new wxTextCtrl(this, kFolderFieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxTE_READONLY, wxDefaultValidator, "folderField");
    TieCaption(caption, m_folderField);
    m_openFolder = new wxButton(this, kOpenFolderId, wxGetTranslation(kOpenFolderKey), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "openFolder");
    m_openFolder->SetToolTip(wxGetTranslation(kOpenFolderTipKey));
    // Linux has no embedded shell view: the list flavour is the one browser.
    m_browser = new FolderListBrowser(this, outputFolder);
    m_notice = new wxStaticText(this, kNoticeId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "notice");
    MarkAsStatusLine(m_notice);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    top->Add(m_folderField, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    top->Add(m_openFolder, 0, wxALIGN_CENTER_VERTICAL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxALL, FromDIP(6));
    sizer->Add(m_browser, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(6));
    sizer->Add(m_notice, 0, wxEXPAND | wxALL, FromDIP(6));
    SetSizer(sizer);

    // The outcome of the open comes back through the open observer, not from this call.
    m_openFolder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_browser->OpenFolder(); });
    m_browser->SetRescanObserver([this] { ShowFolderState(); });
    m_browser->SetOpenObserver([this](const wxString& path, bool opened) {
        // A failed open records its path, and a successful one clears it, so the failure notice
        // stays until the next success.
        m_notOpened = opened ? wxString() : path;
        ShowFolderState();
    });
    // Run once here so the field, button and notice match the starting folder before the browser
    // reports anything.
    ShowFolderState();
    Layout();
    Show();
}

void OutputPage::SetFolder(const wxString& path)
{
    m_browser->SetFolder(path);
}

void OutputPage::ShowFolderState()
{
    const wxString& folder = m_browser->Folder();
    // ChangeValue sends no text event. The comparison avoids rewriting an unchanged path on every
    // rescan.
    if (m_folderField->GetValue() != folder) m_folderField->ChangeValue(folder);
    const bool exists = wxDirExists(folder);
    m_openFolder->Enable(exists);
    wxString notice;
    // The notices rank in this order: missing folder, then empty list, then failed open. For
    // example, an open failure in a folder that has since emptied shows only the empty notice.
    if (!exists) notice = wxGetTranslation(kMissingKey);
    else if (m_browser->GetList()->GetItemCount() == 0) notice = wxGetTranslation(kEmptyKey);
    // What could not be opened is said until something else opens.
    else if (!m_notOpened.empty()) notice = wxString::Format(wxGetTranslation(kCannotOpenKey), m_notOpened);
    // Layout runs only when the text changes, since a new or emptied label may need a different
    // size.
    if (m_notice->GetLabel() != notice) {
        m_notice->SetLabel(notice);
        Layout();
    }
}
