#include "InputPage.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "BookLanguage.h"
#include "Converter.h"
#include "DesktopServices.h"
#include "Finally.h"
#include "JobList.h"
#include "Accessibility.h"
#include "TagEditor.h"
#include "UserFolders.h"
#include "ShownFailure.h"
#include "ShownVoice.h"
#include "WxText.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAddFilesKey = wxTRANSLATE("AddFiles");
constexpr const char* kAddFilesTipKey = wxTRANSLATE("Adds text files to job list");
constexpr const char* kAddDirKey = wxTRANSLATE("AddDir");
constexpr const char* kAddDirTipKey = wxTRANSLATE("Adds content of selected directories to job list");
constexpr const char* kClearKey = wxTRANSLATE("Clear");
constexpr const char* kClearTipKey = wxTRANSLATE("Clears all files from job list");
constexpr const char* kTitleColumnKey = wxTRANSLATE("TitleColumn");
constexpr const char* kAuthorColumnKey = wxTRANSLATE("AuthorColumn");
constexpr const char* kLanguageColumnKey = wxTRANSLATE("LanguageColumn");
constexpr const char* kVoiceColumnKey = wxTRANSLATE("VoiceColumn");
constexpr const char* kProgressColumnKey = wxTRANSLATE("ProgressColumn");
constexpr const char* kRemoveItemKey = wxTRANSLATE("MenuRemove");
constexpr const char* kShowFileItemKey = wxTRANSLATE("MenuShowFile");
constexpr const char* kEditTagsItemKey = wxTRANSLATE("MenuEditTags");
constexpr const char* kChooseVoiceItemKey = wxTRANSLATE("MenuChooseVoice");
constexpr const char* kCannotShowKey = wxTRANSLATE("CannotShow %s");
constexpr const char* kListTipKey = wxTRANSLATE("Job list, files to be converted");
constexpr const char* kListNameKey = wxTRANSLATE("JobList");
constexpr const char* kTextTitleKey = wxTRANSLATE("TextTitle");
constexpr const char* kPasteTextKey = wxTRANSLATE("PasteText");
constexpr const char* kSelectFileKey = wxTRANSLATE("Select a file");
constexpr const char* kSelectDirKey = wxTRANSLATE("Select a directory");
// The extension names and their patterns come from the source dispatch, so the dialog offers
// exactly what can be read.
constexpr const char* kKnownFormatsKey = wxTRANSLATE("KnownFormats (%s)|%s");

constexpr const char* kPanelName = "panel";
constexpr const char* kButtonName = "button";
constexpr const char* kSplitterName = "splitter";
constexpr const char* kListName = "listCtrl";
constexpr const char* kFileDialogName = "filedlg";
constexpr const char* kDirDialogName = "wxDirCtrl";
constexpr const char* kFailedKey = wxTRANSLATE("Failed %s");
constexpr const char* kUnlistedKey = wxTRANSLATE("FoldersNotRead %u %s");
constexpr const char* kAddingKey = wxTRANSLATE("AddingBooks %u %u");
constexpr const char* kSameTextKey = wxTRANSLATE("SameText %u %s");
/// Files read within one call, however long they take; more are read a slice at a time.
constexpr size_t kReadAtOnce = 64;
/// How long one slice reads before the window's other events have their turn.
constexpr std::chrono::milliseconds kSliceTime(40);
/// How often the rows catch up while books are being added.
constexpr std::chrono::milliseconds kRebuildEvery(1000);
constexpr const char* kUnknownLanguageKey = wxTRANSLATE("UnknownLanguage");
constexpr const char* kRemovedKey = wxTRANSLATE("BooksRemoved %u");
constexpr const char* kRestoredKey = wxTRANSLATE("BooksRestored %u");
/// The store files' extension: the program's own files, not books a person adds.
constexpr const char* kStoreExtension = ".trf";
constexpr int kEditorWidth = 260;
constexpr int kMinPaneWidth = 180;

/// "*.[tT][xX][tT]": Linux file names are case-sensitive, and the file chooser matches patterns
/// as given, yet BOOK.TXT is a book as well.
wxString AnyCasePattern(const std::string& extension)
{
    wxString pattern = "*";
    for (char c : extension) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern << '[' << wxUniChar(std::tolower(u)) << wxUniChar(std::toupper(u)) << ']';
        } else {
            pattern << wxUniChar(u);
        }
    }
    return pattern;
}

/// Why a book failed, as its row says it.
wxString FailureLabel(const std::string& failure)
{
    return failure.empty() ? wxString() : wxString::Format(wxGetTranslation(kFailedKey), ShownFailure(failure));
}

}  // namespace

wxString KnownFormatsWildcard()
{
    wxString names;
    wxString patterns;
    for (const std::string& extension : DispatchExtensions()) {
        if (extension == kStoreExtension) continue;
        if (!names.empty()) {
            names << ", ";
            patterns << ';';
        }
        names << extension.substr(1);
        patterns << AnyCasePattern(extension);
    }
    return wxString::Format(wxGetTranslation(kKnownFormatsKey), names, patterns);
}

InputPage::InputPage(wxWindow* parent, Converter& converter, wxWindow* frame)
    : wxPanel(parent, kInputPageId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, kPanelName),
      m_frame(frame),
      m_converter(converter),
      m_sources(converter.Books())
{
    m_sliceTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { AddSlice(); });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);

    m_addFilesButton = new wxButton(this, kAddFilesId, wxGetTranslation(kAddFilesKey), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, kButtonName);
    m_addFilesButton->SetToolTip(wxGetTranslation(kAddFilesTipKey));
    m_addFilesButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFiles(); });
    buttons->Add(m_addFilesButton, 0, wxALL, FromDIP(3));

    m_addDirButton = new wxButton(this, kAddDirId, wxGetTranslation(kAddDirKey), wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, kButtonName);
    m_addDirButton->SetToolTip(wxGetTranslation(kAddDirTipKey));
    m_addDirButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddDir(); });
    buttons->Add(m_addDirButton, 0, wxALL, FromDIP(3));

    m_clearButton = new wxButton(this, kClearId, wxGetTranslation(kClearKey), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, kButtonName);
    m_clearButton->SetToolTip(wxGetTranslation(kClearTipKey));
    m_clearButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); });
    buttons->Add(m_clearButton, 0, wxALL, FromDIP(3));
    sizer->Add(buttons, 0, wxEXPAND);

    // Never smaller than the list's scroll bars need, not even before the first layout: GTK
    // complains about a list sized below them.
    m_splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(160, 120)), wxSP_3D,
                                      kSplitterName);
    // Neither side narrower than the tag editor's fields can be drawn in: GTK complains of a
    // field squeezed below its borders.
    m_splitter->SetMinimumPaneSize(FromDIP(kMinPaneWidth));
    // A wider window gives the room to the titles; the tag fields need no more than they have.
    m_splitter->SetSashGravity(1.0);

    // A native list: screen readers read its rows, their progress and which are selected. Its rows
    // are made as they come into view, so thousands of books are listed at once.
    const wxString titles[JobList::kColumnCount] = {
        wxGetTranslation(kTitleColumnKey), wxGetTranslation(kAuthorColumnKey), wxGetTranslation(kLanguageColumnKey),
        wxGetTranslation(kVoiceColumnKey), wxGetTranslation(kProgressColumnKey)};
    m_list = new JobList(m_splitter, kJobListId, titles, [this](uint32_t key, int row) { return RowText(key, row); });
    m_list->SetName(kListName);
    m_list->SetToolTip(wxGetTranslation(kListTipKey));
    SetAccessibleName(m_list, wxGetTranslation(kListNameKey));
    m_list->SetDropTarget(new BookDropTarget(*this));
    // The key-down event, not the list's own key event: that one does not say whether Ctrl is held.
    m_list->Bind(wxEVT_KEY_DOWN, &InputPage::OnListKeyDown, this);
    m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        event.Skip();
        if (!m_quietSelection) OnSelectionChanged();
    });
    m_list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) {
        ShowRowMenu(m_list->ItemToRow(event.GetItem()));
    });

    m_editor = new TagEditor(m_splitter, converter);
    Bind(EVT_TAGS_SAVED, &InputPage::OnTagsSaved, this, m_editor->GetId());
    m_splitter->Initialize(m_list);
    sizer->Add(m_splitter, 1, wxEXPAND);
    SetSizer(sizer);

    RebuildList();
    Show();
}

InputPage::~InputPage()
{
    DestroyChildren();
}

void InputPage::AddPaths(const wxArrayString& paths)
{
    std::vector<fs::path> list;
    for (const wxString& text : paths) list.push_back(ToFsPath(text));
    AddPaths(list);
}

void InputPage::AddPaths(const std::vector<fs::path>& paths)
{
    // The folders are listed now (quick); the files are read a slice at a time between the
    // window's other events, so that thousands of books never freeze the window.
    for (const fs::path& path : paths) {
        try {
            for (fs::path& file : m_sources.FilesToAdd(path)) m_toAdd.push_back(std::move(file));
        } catch (const fs::filesystem_error&) {
            // A path that cannot be examined: the books found before it stay, the next path goes on.
        }
    }
    m_toAddTotal = m_added + m_toAdd.size();
    if (m_addingLater) return;
    // A few files are read before the call returns; the first slice of many waits for the next
    // turn, as listing a large folder took a while already.
    if (m_toAdd.size() <= kReadAtOnce) {
        AddSlice();
    } else {
        TellProgress();
        m_addingLater = true;
        m_sliceTimer.StartOnce(1);
    }
}

void InputPage::TellProgress()
{
    if (m_notice) {
        m_notice(wxString::Format(wxGetTranslation(kAddingKey), static_cast<unsigned>(m_added),
                                  static_cast<unsigned>(m_toAddTotal)));
    }
}

void InputPage::AddSlice()
{
    m_addingLater = false;
    const auto start = std::chrono::steady_clock::now();
    // A few files are read at once, whatever they take: the caller finds them listed.
    const bool all = m_toAdd.size() <= kReadAtOnce;
    m_sources.SetReadObserver([this](const fs::path& file, const BookSources::FileRead& read) {
        // Through wide text: a file name need not be UTF-8, and the line must still show.
        if (!read.note.empty()) m_sameTexts.push_back(ToWx(FromUtf8("'" + file.string() + "': " + read.note)));
    });
    const Finally unobserve([this] { m_sources.SetReadObserver(nullptr); });
    while (!m_toAdd.empty() && (all || std::chrono::steady_clock::now() - start < kSliceTime)) {
        const fs::path file = std::move(m_toAdd.front());
        m_toAdd.pop_front();
        ++m_added;
        try {
            m_sources.DispatchFile(file);
        } catch (const fs::filesystem_error&) {
            // As above: the next file goes on.
        }
    }
    if (m_toAdd.empty()) {
        const bool told = m_added > kReadAtOnce;
        m_added = 0;
        m_toAddTotal = 0;
        ListNewBooks();
        if (told && m_notice) m_notice(wxString());
        TellSameTexts();
        // Last, so that it stays shown: what those folders hold is missing altogether.
        TellUnlistedFolders();
        return;
    }
    // The rows catch up now and then, not after every slice.
    if (std::chrono::steady_clock::now() - m_lastRebuild >= kRebuildEvery) ListNewBooks();
    TellProgress();
    // A timer, not a queued call: queued calls run one after the other before the window's
    // input and drawing have their turn.
    m_addingLater = true;
    m_sliceTimer.StartOnce(1);
}

void InputPage::TellUnlistedFolders()
{
    const auto unlisted = m_sources.TakeUnlistedFolders();
    if (unlisted.empty() || !m_notice) return;
    const auto& [folder, reason] = unlisted.front();
    const wxString first = wxString::FromUTF8(folder.string()) + " (" + wxString::FromUTF8(reason) + ")";
    m_notice(wxString::Format(wxGetTranslation(kUnlistedKey), static_cast<unsigned>(unlisted.size()), first));
}

void InputPage::TellSameTexts()
{
    const std::vector<wxString> same = std::exchange(m_sameTexts, {});
    if (same.empty() || !m_notice) return;
    m_notice(wxString::Format(wxGetTranslation(kSameTextKey), static_cast<unsigned>(same.size()), same.front()));
}

JobRowText BookRowText(const BookRecord& book, const VoiceDescriptor& voice, const std::string& failure)
{
    JobRowText text;
    text.title = ToWx(book.title);
    text.author = ToWx(book.author);
    text.language = book.language.empty() || book.language == kUnknownLanguage ? wxGetTranslation(kUnknownLanguageKey)
                                                                               : wxString::FromUTF8(book.language);
    text.voice = ShownVoice(voice);
    text.failure = FailureLabel(failure);
    return text;
}

void InputPage::RebuildList()
{
    m_lastRebuild = std::chrono::steady_clock::now();
    const std::vector<uint32_t> selectedKeys = SelectedKeys();
    const std::unordered_set<uint32_t> selected(selectedKeys.begin(), selectedKeys.end());
    m_quietSelection = true;
    m_list->Freeze();
    const std::vector<uint32_t> keys = ListedKeys();
    wxDataViewItemArray keep;
    m_list->SetKeys(keys);
    for (size_t row = 0; row < keys.size(); ++row) {
        if (selected.count(keys[row]) != 0) keep.push_back(m_list->RowToItem(static_cast<int>(row)));
    }
    m_list->SetSelections(keep);
    // The keyboard goes on from the first row still selected; a plain click selects one row.
    if (!keep.empty()) m_list->SetCurrentItem(keep.front());
    m_list->Thaw();
    m_quietSelection = false;
    OnSelectionChanged();
}

void InputPage::ListNewBooks()
{
    m_lastRebuild = std::chrono::steady_clock::now();
    if (!m_list->AppendFollowing(ListedKeys())) RebuildList();
}

std::vector<uint32_t> InputPage::ListedKeys() const
{
    const std::vector<BookRecord>& books = m_converter.Books().Books();
    std::vector<uint32_t> keys;
    keys.reserve(books.size());
    for (const BookRecord& book : books) keys.push_back(book.key);
    return keys;
}

JobRowText InputPage::RowText(uint32_t key, int row) const
{
    // Rows follow the book list: the book is nearly always found where its row is.
    const std::vector<BookRecord>& books = m_converter.Books().Books();
    const BookRecord* book = row >= 0 && static_cast<size_t>(row) < books.size() && books[row].key == key
                                 ? &books[row]
                                 : m_converter.Books().FindBook(key);
    // A row whose book just left the list and is about to go shows nothing.
    if (book == nullptr) return JobRowText();
    const Failure* failure = m_converter.BookFailure(key);
    return BookRowText(*book, m_converter.VoiceFor(*book), failure ? failure->Line() : std::string());
}

void InputPage::ShowBookProgress(uint32_t key, int done, int total)
{
    const int row = FindRow(key);
    if (row >= 0) m_list->SetProgress(row, done, total);
}

void InputPage::RefreshLabels()
{
    // A row not made yet will be made with the voice that speaks the book then.
    m_list->RenewMadeTexts();
}

void InputPage::ShowBookFailure(uint32_t key, const std::string& reason)
{
    const int row = FindRow(key);
    if (row >= 0) m_list->SetFailure(row, FailureLabel(reason));
}

void InputPage::ShowRowMenu(int row, bool atRow)
{
    if (row < 0) return;
    // The menu acts on the row it opened on, with the rows selected with it.
    if (!m_list->IsRowSelected(row)) {
        m_quietSelection = true;
        m_list->UnselectAll();
        m_list->SelectRow(row);
        m_list->SetCurrentItem(m_list->RowToItem(row));
        m_quietSelection = false;
        OnSelectionChanged();
    }
    const uint32_t key = RowKey(row);
    wxMenu menu;
    menu.Append(kRemoveItemId, wxGetTranslation(kRemoveItemKey))->Enable(!m_busy);
    menu.Append(kShowFileItemId, wxGetTranslation(kShowFileItemKey))->Enable(!SourceFile(key).empty());
    menu.AppendSeparator();
    menu.Append(kEditTagsItemId, wxGetTranslation(kEditTagsItemKey));
    menu.Append(kChooseVoiceItemId, wxGetTranslation(kChooseVoiceItemKey));
    menu.Bind(wxEVT_MENU, [this, key](wxCommandEvent& event) { OnRowMenu(event.GetId(), key); });
    if (!atRow) {
        m_list->PopupMenu(&menu);
        return;
    }
    // Just under the row's first column.
    m_list->PopupMenu(&menu, m_list->GetItemRect(m_list->RowToItem(row)).GetBottomLeft());
}

void InputPage::OnRowMenu(int id, uint32_t key)
{
    switch (id) {
    case kRemoveItemId:
        if (m_busy) return;
        RemoveBooks(SelectedKeys());
        OnSelectionChanged();
        break;
    case kShowFileItemId: {
        const wxString file = SourceFile(key);
        if (!file.empty() && !ShowInFileManager(file) && m_notice)
            m_notice(wxString::Format(wxGetTranslation(kCannotShowKey), file));
        break;
    }
    case kEditTagsItemId:
        if (m_editor->IsShown()) m_editor->FieldControl(TagEditor::Title)->SetFocus();
        break;
    case kChooseVoiceItemId:
        if (m_editor->IsShown()) m_editor->VoiceControl()->SetFocus();
        break;
    default: break;
    }
}

wxString InputPage::SourceFile(uint32_t key) const
{
    // A book read from inside an archive is shown by the archive.
    std::error_code ec;
    for (fs::path path = m_converter.Books().SourceOf(key); !path.empty(); path = path.parent_path()) {
        if (fs::is_regular_file(path, ec)) return ToWx(FromUtf8(path.string()));
        if (path == path.parent_path()) break;
    }
    return wxString();
}

void InputPage::RemoveFinishedBook(uint32_t key)
{
    const int row = FindRow(key);
    if (row < 0 || m_converter.Books().ContainsKey(key)) return;
    const bool wasSelected = m_list->IsRowSelected(row);
    DeleteRow(row);
    if (wasSelected) OnSelectionChanged();
}

void InputPage::SetBusy(bool busy)
{
    if (busy) m_removed.clear();
    m_busy = busy;
    m_clearButton->Enable(!busy);
}

void InputPage::OnListKeyDown(wxKeyEvent& event)
{
    if (!HandleListKey(event.GetKeyCode(), event.ControlDown(), event.ShiftDown())) event.Skip();
}

bool InputPage::HandleListKey(int keyCode, bool control, bool shift)
{
    if (keyCode == WXK_MENU || keyCode == WXK_WINDOWS_MENU || (shift && keyCode == WXK_F10)) {
        const wxDataViewItem current = m_list->GetCurrentItem();
        if (current.IsOk()) ShowRowMenu(m_list->ItemToRow(current), true);
        return true;
    }
    const bool isDelete = keyCode == WXK_DELETE || keyCode == WXK_NUMPAD_DELETE;
    const bool isInsert = keyCode == WXK_INSERT || keyCode == WXK_NUMPAD_INSERT;
    const bool isPaste = control && (keyCode == 'V' || keyCode == 'v');
    const bool isSelectAll = control && (keyCode == 'A' || keyCode == 'a');
    const bool isUndo = control && (keyCode == 'Z' || keyCode == 'z');
    if (keyCode == WXK_SPACE && !control) {
        // The list's own Space selects the focused row alone; here it adds or takes that row
        // out, as Ctrl+Space does, so the keyboard picks several books without a modifier.
        const wxDataViewItem current = m_list->GetCurrentItem();
        if (!current.IsOk()) return true;
        m_quietSelection = true;
        if (m_list->IsSelected(current)) {
            m_list->Unselect(current);
        } else {
            m_list->Select(current);
        }
        m_quietSelection = false;
        OnSelectionChanged();
        return true;
    }
    if (!isDelete && !isInsert && !isPaste && !isSelectAll && !isUndo) return false;
    if (m_busy) return true;

    if (isDelete) {
        RemoveBooks(SelectedKeys());
        OnSelectionChanged();
    } else if (isUndo) {
        Undo();
    } else if (isInsert) {
        OnAddFiles();
    } else if (isPaste) {
        PasteFromClipboard();
    } else {
        m_quietSelection = true;
        m_list->SelectAll();
        m_quietSelection = false;
        OnSelectionChanged();
    }
    return true;
}

void InputPage::PasteFromClipboard()
{
    bool offersFiles = false;
    wxArrayString files;
    wxString text;
    {
        wxClipboardLocker locker;
        if (!locker) return;
        if (wxTheClipboard->IsSupported(wxDF_FILENAME)) {
            wxFileDataObject data;
            if (!wxTheClipboard->GetData(data)) return;
            offersFiles = true;
            files = data.GetFilenames();
        } else if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject data;
            if (!wxTheClipboard->GetData(data)) return;
            text = data.GetText();
        } else {
            return;
        }
    }
    // The clipboard is closed before the books are read and before the question: nobody else
    // should wait on a long read or on our dialog.
    // A path copied as text (from a terminal, an address bar) is the file it names.
    const wxString trimmed = wxString(text).Trim().Trim(false);
    if (!offersFiles && !trimmed.empty() && !trimmed.Contains("\n") && (wxFileExists(trimmed) || wxDirExists(trimmed))) {
        offersFiles = true;
        files.Add(trimmed);
    }
    if (offersFiles) {
        AddPaths(files);
        return;
    }
    wxTextEntryDialog dialog(this, wxGetTranslation(kTextTitleKey), wxGetTranslation(kPasteTextKey), wxEmptyString,
                             wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK || dialog.GetValue().empty()) return;
    m_converter.Books().AddPastedText(ToWideText(dialog.GetValue()), ToWideText(text));
    RebuildList();
}

std::unique_ptr<wxFileDialog> InputPage::CreateFileDialog()
{
    auto dialog = std::make_unique<wxFileDialog>(this, wxGetTranslation(kSelectFileKey), DialogFolder(),
                                                 wxEmptyString, KnownFormatsWildcard(),
                                                 wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition,
                                                 wxDefaultSize, kFileDialogName);
    // The toolkit's file chooser takes a name of its own whatever it is given.
    dialog->SetName(kFileDialogName);
    return dialog;
}

bool InputPage::ChooseFiles(wxArrayString& paths)
{
    std::unique_ptr<wxFileDialog> dialog = CreateFileDialog();
    if (dialog->ShowModal() != wxID_OK) return false;
    dialog->GetPaths(paths);
    m_dialogFolder = dialog->GetDirectory();
    return true;
}

wxString InputPage::DialogFolder() const
{
    // Where the user last chose books, else the documents folder; never the folder the program
    // happened to be started in.
    if (!m_dialogFolder.empty() && wxDirExists(m_dialogFolder)) return m_dialogFolder;
    return wxString::FromUTF8(DocumentsFolder().string());
}

bool InputPage::ChooseDirectory(wxString& path)
{
    wxDirDialog dialog(this, wxGetTranslation(kSelectDirKey), DialogFolder(), wxDD_DEFAULT_STYLE, wxDefaultPosition,
                       wxDefaultSize, kDirDialogName);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    // The next time the chosen folder's neighbours are in view.
    m_dialogFolder = wxString::FromUTF8(std::filesystem::path(path.utf8_string()).parent_path().string());
    return true;
}

void InputPage::OnAddFiles()
{
    wxArrayString paths;
    if (ChooseFiles(paths)) AddPaths(paths);
}

void InputPage::OnAddDir()
{
    wxString path;
    if (ChooseDirectory(path)) AddPaths(wxArrayString(1, &path));
}

void InputPage::OnClear()
{
    // Files handed over and not read yet go too: cleared means empty.
    m_toAdd.clear();
    const std::vector<uint32_t> keys = ListedKeys();
    m_quietSelection = true;
    m_list->DeleteAllItems();
    m_quietSelection = false;
    RemoveBooks(keys);
    OnSelectionChanged();
}

void InputPage::RemoveBooks(const std::vector<uint32_t>& keys)
{
    if (keys.empty()) return;
    // What the user typed into the editor for these books is theirs before they go.
    m_editor->ApplyEdits();
    BookList& books = m_converter.Books();
    const std::unordered_set<uint32_t> going(keys.begin(), keys.end());
    std::vector<RemovedBook> removed;
    for (size_t place = 0; place < books.Books().size(); ++place) {
        const BookRecord& book = books.Books()[place];
        if (going.count(book.key) == 0) continue;
        removed.push_back({place, book});
        // The cover goes with the store file; the record brings it back.
        BookRecord& kept = removed.back().book;
        if (kept.coverImage.empty() && !kept.coverPath.empty()) {
            std::ifstream in(kept.coverPath, std::ios::binary);
            kept.coverImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // From the last row up: removing a row shifts only the rows below it.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        const uint32_t key = it->book.key;
        books.RemoveBook(key);
        const int row = FindRow(key);
        if (row >= 0) DeleteRow(row);
    }
    const unsigned count = static_cast<unsigned>(removed.size());
    m_removed.push_back(std::move(removed));
    if (m_notice) m_notice(wxString::Format(wxGetTranslation(kRemovedKey), count));
}

bool InputPage::Undo()
{
    if (!CanUndo()) return false;
    std::vector<RemovedBook> group = std::move(m_removed.back());
    m_removed.pop_back();
    BookList& books = m_converter.Books();
    std::vector<uint32_t> restored;
    // In their old order, each put back at its place: the places were counted with the earlier
    // ones listed.
    for (RemovedBook& removed : group) {
        const size_t before = books.Count();
        books.AddBook(removed.book);
        if (books.Count() == before) continue;
        std::vector<BookRecord>& listed = books.Books();
        const size_t place = std::min(removed.place, listed.size() - 1);
        std::rotate(listed.begin() + static_cast<std::ptrdiff_t>(place), listed.end() - 1, listed.end());
        restored.push_back(listed[place].key);
    }
    RebuildList();
    // The books brought back are the ones selected, so that the next key acts on them.
    m_quietSelection = true;
    wxDataViewItemArray items;
    for (uint32_t key : restored) items.push_back(m_list->RowToItem(FindRow(key)));
    m_list->SetSelections(items);
    if (!items.empty()) m_list->EnsureVisible(items.front());
    m_quietSelection = false;
    OnSelectionChanged();
    if (m_notice) m_notice(wxString::Format(wxGetTranslation(kRestoredKey), static_cast<unsigned>(restored.size())));
    return true;
}

void InputPage::OnSelectionChanged()
{
    // What was typed for the books selected until now is theirs before the editor moves on.
    const std::vector<uint32_t> edited = m_editor->Selection();
    if (m_editor->ApplyEdits()) RelabelBooks(edited);
    const std::vector<uint32_t> keys = SelectedKeys();
    if (keys.empty()) {
        m_editor->Hide();
        if (m_splitter->IsSplit()) m_splitter->Unsplit(m_editor);
        return;
    }
    m_editor->SetBooks(keys);
    m_editor->Show();
    // The editor takes the width it needs on the right, never more than a third of the page: the
    // rows keep the room for titles and for why a book failed.
    const int editorWidth = std::min(std::max(m_editor->GetBestSize().GetWidth(), FromDIP(kEditorWidth)),
                                     std::max(m_splitter->GetClientSize().GetWidth() / 3, FromDIP(kEditorWidth)));
    if (!m_splitter->IsSplit()) m_splitter->SplitVertically(m_list, m_editor, -editorWidth);
}

void InputPage::OnTagsSaved(wxCommandEvent& event)
{
    if (event.GetInt() == 0) {
        // Applied as the keyboard left a field: the rows follow, the keyboard stays where it went.
        RelabelBooks(m_editor->Selection());
        return;
    }
    RebuildList();
    m_list->SetFocus();
}

void InputPage::RelabelBooks(const std::vector<uint32_t>& keys)
{
    for (uint32_t key : keys) {
        const int row = FindRow(key);
        if (row >= 0) m_list->ForgetText(row);
    }
}

std::vector<uint32_t> InputPage::SelectedKeys() const
{
    // Asked of the selection, not of every row: with thousands of rows that is a pass per row.
    wxDataViewItemArray items;
    m_list->GetSelections(items);
    std::vector<int> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items) rows.push_back(m_list->ItemToRow(item));
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> keys;
    keys.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0) keys.push_back(RowKey(row));
    }
    return keys;
}

uint32_t InputPage::RowKey(int row) const { return m_list->GetRowKey(row); }

int InputPage::FindRow(uint32_t key) const { return m_list->FindRow(key); }

void InputPage::DeleteRow(int row)
{
    // Removing a selected row is no change the user made: the caller refreshes the editor.
    m_quietSelection = true;
    m_list->DeleteRow(row);
    m_quietSelection = false;
}

bool BookDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    m_page.AddPaths(filenames);
    return true;
}
