#include "OutputPage.h"

#include <wx/sizer.h>

#include "FolderBrowser.h"

OutputPage::OutputPage(wxWindow* parent, const wxString& outputFolder, Converter& converter, wxWindow* frame)
    : wxPanel(parent, kId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_frame(frame),
      m_converter(converter)
{
    // Linux has no embedded shell view: the list flavour is the one browser.
    m_browser = new FolderListBrowser(this, outputFolder);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_browser, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
    Show();
}

void OutputPage::SetFolder(const wxString& path)
{
    m_browser->SetFolder(path);
}
