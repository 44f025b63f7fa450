#pragma once
// The main frame: the program's only window. It works out the folders, installs the catalog,
// owns the converter and listens to its progress, and holds the notebook with the input,
// settings and output pages above the Go/Stop button.

#include <wx/frame.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppFolders.h"
#include "WxCompletionSink.h"

class Converter;
class InputPage;
class OutputPage;
class SettingsPage;
class wxButton;
class wxGauge;
class wxLocale;
class wxNotificationMessage;
class wxNotebook;
class wxPanel;
class wxStaticText;

class MainFrame : public wxFrame {
public:
    /// Window identifiers and names other parts of the program (and tests) find the controls by.
    enum : int {
        kFrameId = 6000,
        kPanelId = 6001,
        kButtonId = 6002,
        kNotebookId = 6003,
        kInputPageId = 6004,
        kSettingsPageId = 6005,
        kOutputPageId = 6006,
        // Past the ids the pages use (the folder picker's 6007, the folder browser's 6008).
        kGaugeId = 6030,
        kStatusId = 6031,
    };
    /// The notebook's page numbers.
    enum : int { kInputPageIndex = 0, kSettingsPageIndex = 1, kOutputPageIndex = 2 };

    /// Builds the whole window, loads the settings and shows it. GUI thread, as everything here.
    explicit MainFrame(const wxString& title) : MainFrame(title, SetupFolders()) {}
    /// The same with folders of the caller's choosing (tests).
    MainFrame(const wxString& title, const AppFolders& folders);
    /// Abandons the batch, then the pages go (the settings page writes the settings file).
    ~MainFrame() override;

    /// Adds paths to the job list as a drop on it does; the paths are bytes as the file system
    /// spells them, whatever their encoding.
    void AddPaths(const std::vector<std::string>& paths);
    /// Brings the window forward, out of the task bar when it was minimised (a later start
    /// without paths asks for it).
    void Present();
    /// Lets the workers that the converter abandoned unwind, also after this frame is gone.
    std::function<bool(int timeoutMs)> WorkerWaiter() const;

    Converter& GetConverter() { return *m_converter; }
    InputPage* GetInputPage() const { return m_inputPage; }
    SettingsPage* GetSettingsPage() const { return m_settingsPage; }
    OutputPage* GetOutputPage() const { return m_outputPage; }
    wxNotebook* GetNotebook() const { return m_notebook; }
    wxButton* GetGoButton() const { return m_goButton; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetStatusText() const { return m_status; }
    const AppFolders& GetFolders() const { return m_folders; }

    /// The Go/Stop button's handlers, also reached through F5.
    void OnGo();
    void OnUpdateGo();
    /// Shows the next page (or the previous one), wrapping round, with the keyboard on it.
    void TurnPage(bool forward);
    /// The converter's progress callback, by event code.
    void OnProgress(int event, uint32_t bookKey, uint32_t value);

    /// The keys the window answers to and what each does, in the window's language, as the
    /// Keyboard Shortcuts dialog lists them.
    static std::vector<std::pair<wxString, wxString>> Shortcuts();
    /// The README that Help opens; empty when it is not beside the program.
    std::filesystem::path HelpFile() const;
    /// The Keyboard Shortcuts dialog and the About box, both modal.
    void ShowShortcuts();
    void ShowAbout();

private:
    static void ProgressCallback(int event, uint32_t bookKey, uint32_t value, void* frame);
    void BuildPages();
    /// File (add books, quit), Edit (undo) and Help (keyboard shortcuts, help, about).
    void BuildMenu();
    void SetIcons();
    void OnBatchFinished();
    /// Tells the desktop that the batch ended, when the window is not the one in use.
    void NotifyDesktop(const wxString& text);
    void ShowBatchProgress();
    void ClearBatchProgress();
    /// Puts the text on the status line (its tooltip holds the whole of it).
    void ShowStatus(const wxString& text);

    AppFolders m_folders;
    std::unique_ptr<wxLocale> m_locale;
    WxCompletionSink m_sink;
    std::unique_ptr<Converter> m_converter;
    wxPanel* m_panel = nullptr;
    wxNotebook* m_notebook = nullptr;
    InputPage* m_inputPage = nullptr;
    SettingsPage* m_settingsPage = nullptr;
    OutputPage* m_outputPage = nullptr;
    wxButton* m_goButton = nullptr;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_status = nullptr;
    /// The last end-of-batch notice, kept while the desktop may still show it.
    std::unique_ptr<wxNotificationMessage> m_notice;
};
