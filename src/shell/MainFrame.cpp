#include "MainFrame.h"

#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/notifmsg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>

#include "Accessibility.h"
#include "AppIcon.h"
#include "Converter.h"
#include "DesktopServices.h"
#include "InputPage.h"
#include "JobList.h"
#include "FolderBrowser.h"
#include "OutputPage.h"
#include "PluginRegistry.h"
#include "SettingsFile.h"
#include "SettingsPage.h"
#include "TagEditor.h"
#include "Translations.h"

namespace {

constexpr const char* kInputPageKey = wxTRANSLATE("InputPage");
constexpr const char* kPropertyPageKey = wxTRANSLATE("PropertyPage");
constexpr const char* kOutputPageKey = wxTRANSLATE("OutputPage");
constexpr const char* kGoKey = wxTRANSLATE("Go");
constexpr const char* kStopKey = wxTRANSLATE("Stop");
constexpr const char* kGoTipKey = wxTRANSLATE("GoTip");
constexpr const char* kFragmentsDoneKey = wxTRANSLATE("FragmentsDone %u/%u");
constexpr const char* kBooksLeftKey = wxTRANSLATE("BooksLeft %u");
constexpr const char* kTimeLeftKey = wxTRANSLATE("TimeLeft %s");
constexpr const char* kBatchProgressKey = wxTRANSLATE("BatchProgress");
constexpr const char* kBooksFailedKey = wxTRANSLATE("BooksFailed %u");
constexpr const char* kCannotSpeakKey = wxTRANSLATE("CannotSpeak %s");
constexpr const char* kSettingsNotSavedKey = wxTRANSLATE("SettingsNotSaved %s %s");
constexpr const char* kBatchDoneKey = wxTRANSLATE("BatchDone");
constexpr const char* kStoppedKey = wxTRANSLATE("BatchStopped %u/%u");
constexpr const char* kTitle = "Parlavox";
constexpr const char* kFileMenuKey = wxTRANSLATE("MenuFile");
constexpr const char* kEditMenuKey = wxTRANSLATE("MenuEdit");
constexpr const char* kHelpMenuKey = wxTRANSLATE("MenuHelp");
constexpr const char* kAddFilesItemKey = wxTRANSLATE("MenuAddFiles");
constexpr const char* kAddFolderItemKey = wxTRANSLATE("MenuAddFolder");
constexpr const char* kQuitItemKey = wxTRANSLATE("MenuQuit");
constexpr const char* kUndoItemKey = wxTRANSLATE("MenuUndo");
constexpr const char* kShortcutsItemKey = wxTRANSLATE("MenuShortcuts");
constexpr const char* kHelpItemKey = wxTRANSLATE("MenuHelpContents");
constexpr const char* kAboutItemKey = wxTRANSLATE("MenuAbout");
constexpr const char* kShortcutsTitleKey = wxTRANSLATE("ShortcutsTitle");
constexpr const char* kAboutTextKey = wxTRANSLATE("AboutText");
constexpr const char* kNoHelpKey = wxTRANSLATE("NoHelp %s");
constexpr const char* kVersion = PARLAVOX_VERSION;
/// The settings file's key for the order of the job list's rows.
constexpr const char* kJobListSortKey = "JobListSort";
constexpr const char* kOutputListSortKey = "OutputListSort";

/// The keys, as written in the Keyboard Shortcuts dialog, and what each does.
struct Shortcut {
    const char* keys;
    const char* whatKey;
};
constexpr Shortcut kShortcuts[] = {
    {"F5", wxTRANSLATE("KeyGo")},
    {"Ctrl+Q", wxTRANSLATE("KeyQuit")},
    {"Ctrl+Z", wxTRANSLATE("KeyUndo")},
    {"Ctrl+Page Down, Ctrl+Page Up", wxTRANSLATE("KeyPages")},
    {"Delete", wxTRANSLATE("KeyDelete")},
    {"Insert", wxTRANSLATE("KeyInsert")},
    {"Ctrl+V", wxTRANSLATE("KeyPaste")},
    {"Ctrl+A", wxTRANSLATE("KeySelectAll")},
    {"Space", wxTRANSLATE("KeySpace")},
    {"Enter", wxTRANSLATE("KeyEnter")},
    {"F1", wxTRANSLATE("KeyHelp")},
};

} // namespace

MainFrame::MainFrame(const wxString& title, const AppFolders& folders)
    : wxFrame(nullptr, kFrameId, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      m_folders(folders),
      m_locale(SetupTranslations(FindBesideProgram("lang", m_folders.program))),
      m_sink(*this, [this](uint64_t workerId) { m_converter->OnCompletion(workerId); })
{
    m_converter = std::make_unique<Converter>(m_folders.store, m_folders.preprocessor, m_folders.program,
                                              m_folders.plugins, m_sink, PluginRegistry::Global());
    m_converter->SetCallback(&MainFrame::ProgressCallback, this);

    BuildPages();
    BuildMenu();
    // What the pages cannot do, such as a folder they could not read, is said on the status line;
    // the start-up walk of the store folder too.
    m_inputPage->SetNoticeHandler([this](const wxString& text) { ShowStatus(text); });
    const std::string settingsProblem = SettingsFileProblem(wxString::FromUTF8(m_folders.settingsFile.string()));
    if (!settingsProblem.empty())
        ShowStatus(wxString::Format(wxGetTranslation(kSettingsNotSavedKey),
                                            wxString::FromUTF8(m_folders.settingsFile.string()),
                                            wxString::FromUTF8(settingsProblem)));
    m_inputPage->TellUnlistedFolders();

    m_goButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnGo(); });
    m_goButton->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent&) { OnUpdateGo(); });
    // F5 starts and stops the batch as the button does; Ctrl+Q closes the window. Ctrl+Page Down
    // and Up turn the pages from wherever the keyboard is: lists and sliders would otherwise
    // take those keys for moving within themselves.
    wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_F5, kButtonId},
                                 {wxACCEL_CTRL, 'Q', wxID_EXIT},
                                 {wxACCEL_CTRL, 'Z', wxID_UNDO},
                                 {wxACCEL_NORMAL, WXK_F1, wxID_HELP},

                                 {wxACCEL_CTRL, WXK_PAGEDOWN, wxID_FORWARD},
                                 {wxACCEL_CTRL, WXK_PAGEUP, wxID_BACKWARD}};
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(keys), keys));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnGo(); }, kButtonId);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    // Ctrl+Z brings back what Clear or Delete removed, from anywhere on the job list's page.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (m_notebook->GetCurrentPage() == m_inputPage) m_inputPage->Undo();
    }, wxID_UNDO);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { TurnPage(true); }, wxID_FORWARD);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { TurnPage(false); }, wxID_BACKWARD);
    // Closing abandons the batch without a question; queued notices of its workers are ignored.
    // The window's place is kept for the next start.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        m_converter->StopAll();
        // What was typed into the tag editor and not yet applied is kept.
        m_inputPage->GetEditor()->ApplyEdits();
        // The settings first: a new file begins with the keys every version writes first.
        const wxString settingsFile = wxString::FromUTF8(m_folders.settingsFile.string());
        if (!wxFileExists(settingsFile)) m_settingsPage->SaveSettings(settingsFile);
        SaveWindowPlacement(settingsFile, *this);
        const JobList* list = m_inputPage->GetList();
        SaveListSort(settingsFile, kJobListSortKey, list->SortColumn(), list->SortAscending());
        const FolderListBrowser* output = m_outputPage->GetBrowser();
        SaveListSort(settingsFile, kOutputListSortKey, output->SortColumn(), output->SortAscending());
        event.Skip();
    });

    SetIcons();
    Fit();
    // The pages' smallest sizes make a narrow window; a job list wants room for long titles.
    wxSize size = GetSize();
    size.IncTo(FromDIP(wxSize(760, 560)));
    SetSize(size);
    Centre(wxBOTH);
    RestoreWindowPlacement(wxString::FromUTF8(m_folders.settingsFile.string()), *this);
    int sortColumn = -1;
    bool ascending = true;
    if (ReadListSort(wxString::FromUTF8(m_folders.settingsFile.string()), kJobListSortKey, sortColumn, ascending))
        m_inputPage->GetList()->SortBy(sortColumn, ascending);
    if (ReadListSort(wxString::FromUTF8(m_folders.settingsFile.string()), kOutputListSortKey, sortColumn, ascending))
        m_outputPage->GetBrowser()->SortBy(sortColumn, ascending);
    Show();
}

MainFrame::~MainFrame()
{
    m_converter->SetCallback(nullptr, nullptr);
    m_converter->StopAll();
    // The pages go before the converter they refer to; the settings page writes the settings
    // file as it goes.
    DestroyChildren();
    m_converter.reset();
}

void MainFrame::BuildPages()
{
    m_panel = new wxPanel(this, kPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    m_notebook = new wxNotebook(m_panel, kNotebookId, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    m_inputPage = new InputPage(m_notebook, *m_converter, this);
    const wxString output = wxString::FromUTF8(m_folders.defaultOutput.string());
    // The output page comes first: loading the settings retargets it to the stored folder.
    m_outputPage = new OutputPage(m_notebook, output, *m_converter, this);
    m_settingsPage = new SettingsPage(m_notebook, output, wxString::FromUTF8(m_folders.settingsFile.string()),
                                      *m_converter, this, m_outputPage);
    m_goButton = new wxButton(m_panel, kButtonId, wxGetTranslation(kGoKey), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    m_goButton->SetToolTip(wxGetTranslation(kGoTipKey));
    m_gauge = new wxGauge(m_panel, kGaugeId, 100, wxDefaultPosition, wxSize(160, -1), wxGA_HORIZONTAL | wxGA_SMOOTH,
                          wxDefaultValidator, "gauge");
    SetAccessibleName(m_gauge, wxGetTranslation(kBatchProgressKey));
    m_status = new wxStaticText(m_panel, kStatusId, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "status");
    // Never asking for the width of its text: the window's width decides, the rest is cut.
    m_status->SetMinSize(wxSize(FromDIP(40), -1));
    // Screen readers announce the batch's progress from the status line.
    MarkAsStatusLine(m_status);

    m_notebook->AddPage(m_inputPage, wxGetTranslation(kInputPageKey), true);
    m_notebook->AddPage(m_settingsPage, wxGetTranslation(kPropertyPageKey));
    m_notebook->AddPage(m_outputPage, wxGetTranslation(kOutputPageKey));
    // The voice each row names follows the settings: those the settings page has just loaded,
    // and whatever the user changed there before coming back to the job list.
    m_inputPage->RefreshLabels();
    m_notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (m_notebook->GetPage(static_cast<size_t>(event.GetSelection())) == m_inputPage) m_inputPage->RefreshLabels();
    });

    // The status line has a row of its own under the notebook, as wide as the window: what it
    // says is often a sentence (a failed batch, a folder not read).
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    bottom->Add(m_goButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_notebook, 1, wxEXPAND);
    column->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    column->Add(bottom, 0, wxEXPAND);
    m_panel->SetSizer(column);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(frameSizer);
}

void MainFrame::BuildMenu()
{
    // The items show their keys; the accelerator table answers them first (after the control
    // with the keyboard), so that a key acts once.
    auto* file = new wxMenu;
    file->Append(wxID_OPEN, wxGetTranslation(kAddFilesItemKey));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { m_inputPage->OnAddFiles(); }, wxID_OPEN);
    file->Append(wxID_ADD, wxGetTranslation(kAddFolderItemKey));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { m_inputPage->OnAddDir(); }, wxID_ADD);
    file->AppendSeparator();
    file->Append(wxID_EXIT, wxGetTranslation(kQuitItemKey) + "\tCtrl+Q");
    auto* edit = new wxMenu;
    edit->Append(wxID_UNDO, wxGetTranslation(kUndoItemKey) + "\tCtrl+Z");
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(m_inputPage->CanUndo()); }, wxID_UNDO);
    auto* help = new wxMenu;
    help->Append(wxID_PREFERENCES, wxGetTranslation(kShortcutsItemKey));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowShortcuts(); }, wxID_PREFERENCES);
    help->Append(wxID_HELP, wxGetTranslation(kHelpItemKey) + "\tF1");
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        const std::filesystem::path readme = HelpFile();
        wxLogNull quiet;
        if (readme.empty() || !wxLaunchDefaultApplication(wxString::FromUTF8(readme.string())))
            ShowStatus(wxString::Format(wxGetTranslation(kNoHelpKey), "README.md"));
    }, wxID_HELP);
    help->Append(wxID_ABOUT, wxGetTranslation(kAboutItemKey));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowAbout(); }, wxID_ABOUT);
    auto* bar = new wxMenuBar;
    bar->Append(file, wxGetTranslation(kFileMenuKey));
    bar->Append(edit, wxGetTranslation(kEditMenuKey));
    bar->Append(help, wxGetTranslation(kHelpMenuKey));
    SetMenuBar(bar);
}

std::vector<std::pair<wxString, wxString>> MainFrame::Shortcuts()
{
    std::vector<std::pair<wxString, wxString>> shortcuts;
    for (const Shortcut& shortcut : kShortcuts) shortcuts.emplace_back(shortcut.keys, wxGetTranslation(shortcut.whatKey));
    return shortcuts;
}

std::filesystem::path MainFrame::HelpFile() const
{
    return FindBesideProgram("README.md", m_folders.program);
}

void MainFrame::ShowShortcuts()
{
    wxDialog dialog(this, wxID_ANY, wxGetTranslation(kShortcutsTitleKey), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE, "shortcuts");
    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(16));
    for (const auto& [keys, what] : Shortcuts()) {
        auto* key = new wxStaticText(&dialog, wxID_ANY, keys);
        key->SetFont(key->GetFont().Bold());
        grid->Add(key);
        grid->Add(new wxStaticText(&dialog, wxID_ANY, what));
    }
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxALL, FromDIP(12));
    column->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, FromDIP(8));
    dialog.SetSizerAndFit(column);
    dialog.CentreOnParent();
    dialog.ShowModal();
}

void MainFrame::ShowAbout()
{
    wxAboutDialogInfo info;
    info.SetName(kTitle);
    info.SetVersion(kVersion);
    info.SetDescription(wxGetTranslation(kAboutTextKey));
    info.SetIcon(AppIconBundle().GetIcon(wxSize(64, 64), wxIconBundle::FALLBACK_NEAREST_LARGER));
    // The generic box: a dialog of the window's own, modal like the others.
    wxGenericAboutDialog dialog(info, this);
    dialog.ShowModal();
}

void MainFrame::TurnPage(bool forward)
{
    m_notebook->AdvanceSelection(forward);
    // The keyboard follows to the page shown; the control it was on is hidden now.
    m_notebook->GetCurrentPage()->SetFocus();
}

void MainFrame::SetIcons()
{
    wxFrame::SetIcons(AppIconBundle());
}

void MainFrame::AddPaths(const std::vector<std::string>& paths)
{
    // As bytes all the way: a name that is not valid UTF-8 is still a file the user opened.
    m_inputPage->AddPaths(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
}

void MainFrame::Present()
{
    if (IsIconized()) Iconize(false);
    Show();
    // The toolkit presents the window: raised, given the keyboard, or flagged by the desktop
    // when it keeps others from taking the focus.
    Raise();
}

std::function<bool(int)> MainFrame::WorkerWaiter() const
{
    return m_converter->WorkerWaiter();
}

void MainFrame::OnUpdateGo()
{
    const bool books = m_converter->BookCount() > 0;
    const wxString label = wxGetTranslation(books && m_converter->IsRunning() ? kStopKey : kGoKey);
    // This runs at every idle time: relabelling only on a change spares a relayout each time.
    if (m_goButton->GetLabel() != label) m_goButton->SetLabel(label);
    m_goButton->Enable(books);
}

void MainFrame::OnGo()
{
    if (m_converter->BookCount() == 0) return;
    if (!m_converter->IsRunning()) {
        // Every fragment would fail: say so instead of starting.
        const std::string voiceProblem = m_converter->VoiceProblem();
        if (!voiceProblem.empty()) {
            ShowStatus(wxString::Format(wxGetTranslation(kCannotSpeakKey), wxString::FromUTF8(voiceProblem)));
            return;
        }
        m_inputPage->SetBusy(true);
        m_converter->StartBatch();
        ShowBatchProgress();
        // A batch with nothing to hand out ends at once, without an end-of-batch event.
        if (!m_converter->IsRunning() && m_converter->Progress().Active()) {
            m_inputPage->SetBusy(false);
            ClearBatchProgress();
        }
    } else {
        const unsigned done = m_converter->Progress().Done();
        const unsigned total = m_converter->Progress().Total();
        m_converter->StopAll();
        m_inputPage->SetBusy(false);
        ClearBatchProgress();
        // Said beside the button that was pressed: what the batch got done before it stopped.
        ShowStatus(wxString::Format(wxGetTranslation(kStoppedKey), done, total));
    }
}

void MainFrame::ProgressCallback(int event, uint32_t bookKey, uint32_t value, void* frame)
{
    static_cast<MainFrame*>(frame)->OnProgress(event, bookKey, value);
}

void MainFrame::OnProgress(int event, uint32_t bookKey, uint32_t value)
{
    switch (event) {
    case FragmentFinished:
    case BookStarted: {
        const BatchProgress::BookCount count = m_converter->Progress().Book(bookKey);
        // A finish of a book that never started counts nothing, but its event tells the total.
        const int total = count.total != 0 || event == BookStarted ? static_cast<int>(count.total)
                                                                   : FragmentCountOf(value);
        m_inputPage->ShowBookProgress(bookKey, static_cast<int>(count.done), total);
        break;
    }
    case BookFinished: {
        // A book with a fragment that failed stays listed; its row says why.
        const Failure* failure = m_converter->BookFailure(bookKey);
        if (!failure) m_inputPage->RemoveFinishedBook(bookKey);
        else m_inputPage->ShowBookFailure(bookKey, failure->Line());
        break;
    }
    case AllFinished:
        OnBatchFinished();
        return;
    default:
        return;
    }
    ShowBatchProgress();
}

void MainFrame::OnBatchFinished()
{
    OnUpdateGo();
    m_inputPage->SetBusy(false);
    ClearBatchProgress();
    unsigned failed = 0;
    for (const BookRecord& book : m_converter->Books().Books()) failed += m_converter->BookFailure(book.key) ? 1 : 0;
    if (failed != 0) {
        // Not the sound and page of a batch that went well: the failed rows are on this page.
        ShowStatus(wxString::Format(wxGetTranslation(kBooksFailedKey), failed));
        NotifyDesktop(wxString::Format(wxGetTranslation(kBooksFailedKey), failed));
        return;
    }
    m_notebook->SetSelection(kOutputPageIndex);
    wxBell();
    NotifyDesktop(wxGetTranslation(kBatchDoneKey));
}

void MainFrame::NotifyDesktop(const wxString& text)
{
    // A user looking at the window sees the end there; and without a session bus nobody shows
    // the notice.
    if (IsActive() || !HasSessionBus()) return;
    // A desktop without a notification service is no error to show in a box.
    wxLogNull quiet;
    m_notice = std::make_unique<wxNotificationMessage>(kTitle, text, this);
    m_notice->SetIcon(AppIconBundle().GetIcon(wxSize(64, 64), wxIconBundle::FALLBACK_NEAREST_LARGER));
    m_notice->Show(wxNotificationMessage::Timeout_Auto);
}

void MainFrame::ShowBatchProgress()
{
    const BatchProgress& batch = m_converter->Progress();
    if (!batch.Active()) return;
    const uint32_t total = batch.Total();
    m_gauge->SetRange(static_cast<int>(std::max<uint32_t>(total, 1)));
    m_gauge->SetValue(static_cast<int>(std::min(batch.Done(), total)));
    wxString text = wxString::Format(wxGetTranslation(kFragmentsDoneKey), batch.Done(), total);
    // The gauge says its value in words to whoever cannot see it.
    SetAccessibleName(m_gauge, wxGetTranslation(kBatchProgressKey) + ": " + text);
    text += "  \u00b7  " + wxString::Format(wxGetTranslation(kBooksLeftKey), batch.BooksLeft());
    const double left = batch.SecondsLeft(BatchProgress::Clock::now());
    if (left >= 0)
        text += "  \u00b7  " + wxString::Format(wxGetTranslation(kTimeLeftKey), wxString(FormatDuration(left)));
    ShowStatus(text);
    // Seen in the task bar and the window switcher while the window is behind others.
    SetTitle(wxString::Format(L"%u%% \u00b7 %s", total == 0 ? 0u : std::min(batch.Done(), total) * 100 / total, kTitle));
}

void MainFrame::ClearBatchProgress()
{
    m_gauge->SetValue(0);
    SetAccessibleName(m_gauge, wxGetTranslation(kBatchProgressKey));
    ShowStatus(wxString());
    SetTitle(kTitle);
}

void MainFrame::ShowStatus(const wxString& text)
{
    if (m_status->GetLabel() == text) return;
    m_status->SetLabel(text);
    // A line too long for the window ends in "..."; the whole of it shows on pointing at it.
    m_status->SetToolTip(text);
}
