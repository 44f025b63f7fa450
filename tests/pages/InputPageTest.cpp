// The job list as a person uses it: rows follow the book list, which keeps its store files in
// step; keys, pasting, dropping, the busy state, progress labels and the tag editor beside it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/splitter.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include "InputPageFixture.h"
#include "ShownVoice.h"
#include "UserFolders.h"

namespace fs = std::filesystem;

namespace {

// wxTheClipboard takes ownership of the data object, and the locker keeps the clipboard open only
// for this call. The ASSERT inside a void helper returns from the helper alone, so the calling
// test goes on.
void PutOnClipboard(wxDataObject* data)
{
    wxClipboardLocker locker;
    ASSERT_FALSE(!locker);
    wxTheClipboard->SetData(data);
}

void PutTextOnClipboard(const std::string& text)
{
    PutOnClipboard(new wxTextDataObject(wxString::FromUTF8(text)));
}

// Sends the button's command event through the button's own handlers, so the page's handler runs
// as it would on a click, with no mouse and no dialog on screen.
void Click(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

}  // namespace

TEST_F(InputPageTest, DroppingAFolderListsItsBooksInBookListOrder)
{
    // Three books at three depths, one with an upper-case extension, next to a .doc that is not a
    // book format.
    WriteBook("shelf/a.txt", "First book.");
    WriteBook("shelf/sub/b.TXT", "Second book.");
    WriteBook("shelf/sub/deeper/c.txt", "Third book.");
    WriteBook("shelf/letter.doc", "Not a book.");

    auto* target = dynamic_cast<BookDropTarget*>(m_page->GetList()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    // The only dropped path is the folder itself, and the drop reports that it was taken.
    EXPECT_TRUE(target->OnDropFiles(0, 0, wxArrayString(1, wxString((m_folder / "in" / "shelf").string()))));

    // Only the three text books count, however deep they lie; the .doc is left out.
    ASSERT_EQ(Books().Count(), 3u);
    // Rows match the book list's titles one for one, so the list shows the books in the book
    // list's order.
    EXPECT_EQ(Rows(), Titles());
    for (int row = 0; row < m_page->GetList()->GetItemCount(); ++row) {
        const BookRecord& book = Books().Books()[row];
        // Each row carries its book's key, and each store file holds what the listed book holds.
        EXPECT_EQ(m_page->RowKey(row), book.key);
        ExpectStoredAsListed(book);
    }
}

TEST_F(InputPageTest, DeleteRemovesEverySelectedBookAndItsStoreFile)
{
    AddBooks({"One", "Two", "Three", "Four", "Five"});
    // The store paths are read before the delete, because the records they come from are removed
    // with it.
    const fs::path two = Books().Books()[1].storePath;
    const fs::path four = Books().Books()[3].storePath;
    SelectRows({1, 3});
    // Selecting rows shows the tag editor, which must hide again once the selection is gone.
    ASSERT_TRUE(m_page->GetEditor()->IsShown());

    // True means the page took the key; false as the second argument means Ctrl is not held.
    EXPECT_TRUE(m_page->HandleListKey(WXK_DELETE, false));

    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Three", "Five"}));
    EXPECT_EQ(Rows(), Titles());
    EXPECT_FALSE(fs::exists(two));
    EXPECT_FALSE(fs::exists(four));
    // The books that remain keep their store files unchanged.
    for (const BookRecord& book : Books().Books()) ExpectStoredAsListed(book);
    EXPECT_FALSE(m_page->GetEditor()->IsShown());
}

TEST_F(InputPageTest, RealKeysSelectAllAndDelete)
{
    AddBooks({"One", "Two", "Three"});
    // The list needs focus, and a moment of pumping, before the simulated keys going through the X
    // server can reach it.
    m_page->GetList()->SetFocus();
    PumpFor(std::chrono::milliseconds(200));
    wxUIActionSimulator keys;

    keys.Char('a', wxMOD_CONTROL);
    // The keys arrive asynchronously, so the selection is waited for rather than read at once.
    ASSERT_TRUE(WaitFor([this] { return m_page->SelectedKeys().size() == 3; }));
    EXPECT_TRUE(m_page->GetEditor()->IsShown());

    keys.Char(WXK_DELETE);
    EXPECT_TRUE(WaitFor([this] { return Books().Count() == 0; }));
    EXPECT_TRUE(Rows().empty());
    // Deleting through the keys also removes every store file.
    EXPECT_TRUE(fs::is_empty(m_folder / "store"));
}

TEST_F(InputPageTest, PastingFilesAddsThem)
{
    // A file list as a file manager copies it: two book paths at once.
    auto* files = new wxFileDataObject;
    files->AddFile(WriteBook("a.txt", "Pasted file one.").string());
    files->AddFile(WriteBook("b.txt", "Pasted file two.").string());
    PutOnClipboard(files);

    // 'V' with true stands for Ctrl+V.
    EXPECT_TRUE(m_page->HandleListKey('V', true));

    EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Rows(), Titles());

    // A path copied as text (a terminal's line ends in a line break) is the file, not a text.
    m_page->OnClear();
    // The trailing line break must be dropped for the text to be taken as a path.
    PutTextOnClipboard(WriteBook("c.txt", "Pasted path.").string() + "\n");
    // Cancels any dialog. Zero answers below show that no title was asked for, so the text was
    // read as a file path.
    DialogAnswerer answerer([](wxDialog&) { return wxID_CANCEL; });
    m_page->PasteFromClipboard();
    EXPECT_EQ(answerer.Answered(), 0);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"c"}));
}

TEST_F(InputPageTest, ClearAndDeleteAreUndoneWithCtrlZUntilTheNextBatch)
{
    AddBooks({"One", "Two", "Three", "Four"});
    // Book Two gets an author and a voice saved to its store file, so the test can check that undo
    // brings them back too.
    BookRecord& two = Books().Books()[1];
    two.author = u"Ann";
    two.voice = {u"SAPI4", u"slt"};
    Books().SaveBook(two);
    const std::vector<std::string> all = Titles();

    SelectRows({1, 2});
    // Deletes Two and Three; Clear then removes One and Four, which leaves two removals to undo.
    EXPECT_TRUE(m_page->HandleListKey(WXK_DELETE, false));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Four"}));
    m_page->OnClear();
    EXPECT_TRUE(Titles().empty());
    EXPECT_TRUE(fs::is_empty(m_folder / "store"));

    // The latest removal first, each book back at its place with its tags, voice and store file.
    EXPECT_TRUE(m_page->HandleListKey('Z', true));
    // The first Ctrl+Z undid the Clear and brought back One and Four. The next one undoes the
    // delete and puts Two and Three back at rows 1 and 2.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Four"}));
    EXPECT_TRUE(m_page->HandleListKey('Z', true));
    EXPECT_EQ(Titles(), all);
    EXPECT_EQ(Rows(), Titles());
    EXPECT_EQ(ToUtf8(Books().Books()[1].author), "Ann");
    EXPECT_EQ(Books().Books()[1].voice, (VoiceDescriptor{u"SAPI4", u"slt"}));
    for (const BookRecord& book : Books().Books()) ExpectStoredAsListed(book);
    // Only the books from the last undo come out selected, compared by key.
    EXPECT_EQ(m_page->SelectedKeys(), (std::vector<uint32_t>{Books().Books()[1].key, Books().Books()[2].key}))
        << "the books brought back are selected";
    // Undo returns false once both removals are back.
    EXPECT_FALSE(m_page->Undo()) << "nothing more to bring back";

    // A batch ends what can be brought back.
    m_page->OnClear();
    // A busy spell, as a batch run sets, drops everything that could be undone.
    m_page->SetBusy(true);
    m_page->SetBusy(false);
    // Passes whether the page declines Ctrl+Z or takes it and restores nothing.
    EXPECT_FALSE(m_page->HandleListKey('Z', true) && !Titles().empty());
    EXPECT_TRUE(Titles().empty());
}

TEST_F(InputPageTest, PastingTextAsksForATitle)
{
    struct Case {
        const char* typed;
        int button;
        std::vector<std::string> rows;
    };
    // An empty title with OK adds nothing, and neither does Cancel with a title typed.
    const Case cases[] = {
        {"My notes", wxID_OK, {"My notes"}},
        {"", wxID_OK, {}},
        {"My notes", wxID_CANCEL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.button == wxID_OK ? " OK" : " Cancel"));
        m_page->OnClear();
        PutTextOnClipboard("Some text from a web page.");
        // Answers the title dialog by typing the case's title and pressing the case's button; any
        // other kind of dialog fails the check.
        DialogAnswerer answerer([&c](wxDialog& dialog) {
            auto* entry = dynamic_cast<wxTextEntryDialog*>(&dialog);
            EXPECT_NE(entry, nullptr);
            if (entry != nullptr) {
                EXPECT_EQ(entry->GetValue(), "");
                EXPECT_EQ(entry->GetTitle(), "PasteText");
                entry->SetValue(wxString::FromUTF8(c.typed));
            }
            return c.button;
        });
        m_page->PasteFromClipboard();
        // Exactly one dialog is shown per paste, whatever the answer.
        EXPECT_EQ(answerer.Answered(), 1);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Titles(), c.rows);
    }
}

TEST_F(InputPageTest, TheSameTextPastedTwiceKeepsItsFirstTitle)
{
    PutTextOnClipboard("Once upon a time.");
    std::vector<wxString> titles = {"First", "Second"};
    // Each paste is answered with the next title, First and then Second.
    DialogAnswerer answerer([&titles](wxDialog& dialog) {
        static_cast<wxTextEntryDialog&>(dialog).SetValue(titles.front());
        titles.erase(titles.begin());
        return wxID_OK;
    });
    m_page->PasteFromClipboard();
    m_page->PasteFromClipboard();

    // The title is asked for both times, yet the same text adds no second book. The first title
    // stays, and there is only one store file.
    EXPECT_EQ(answerer.Answered(), 2);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"First"}));
    EXPECT_EQ(Rows(), Titles());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "store"), fs::directory_iterator()), 1);
}

TEST_F(InputPageTest, WhileBusyTheKeysDoNothingButAddingStillWorks)
{
    AddBooks({"One", "Two"});
    SelectRows({0});
    PutTextOnClipboard("Text nobody may paste now.");
    // Answers OK to any dialog, so any dialog that did appear would be counted.
    DialogAnswerer answerer([](wxDialog&) { return wxID_OK; });

    // While busy, Clear is disabled and the list's keys are swallowed.
    m_page->SetBusy(true);
    EXPECT_FALSE(m_page->GetClearButton()->IsEnabled());
    // Each key reports itself handled while doing nothing: nothing is deleted, selected, pasted or
    // asked for.
    for (int key : {int(WXK_DELETE), int(WXK_INSERT)}) EXPECT_TRUE(m_page->HandleListKey(key, false));
    for (int key : {'A', 'V'}) EXPECT_TRUE(m_page->HandleListKey(key, true));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answerer.Answered(), 0);
    EXPECT_EQ(m_page->dialogsShown, 0);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(m_page->SelectedKeys().size(), 1u);

    // The fixture's fields answer the buttons' dialogs: a file for Add Files and a folder for Add
    // Folder.
    m_page->filesToChoose.Add(WriteBook("by-button.txt", "Added with the button.").string());
    Click(m_page->GetAddFilesButton());
    m_page->folderToChoose = (m_folder / "in" / "folder").string();
    WriteBook("folder/by-folder.txt", "Added with the folder button.");
    Click(m_page->GetAddDirButton());
    auto* target = dynamic_cast<BookDropTarget*>(m_page->GetList()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(0, 0, wxArrayString(1, wxString(WriteBook("dropped.txt", "Dropped.").string()))));
    // Buttons and drops still add books while busy, appended after the existing books in the order
    // they came.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Two", "by-button", "by-folder", "dropped"}));
    EXPECT_EQ(Rows(), Titles());

    m_page->SetBusy(false);
    EXPECT_TRUE(m_page->GetClearButton()->IsEnabled());
    // Once the page is idle, Clear works again and empties both the list and the store folder.
    Click(m_page->GetClearButton());
    EXPECT_EQ(Books().Count(), 0u);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(fs::is_empty(m_folder / "store"));
}

TEST_F(InputPageTest, ProgressRelabelsTheBooksRow)
{
    // The label is made from the title, so a title with colons comes back whole.
    AddBooks({"Book", "Part 1: Start", "Other"});
    // The order of the reports matters, because each row keeps its last label, as the expected
    // rows after each report show.
    const uint32_t book = Books().Books()[0].key;
    const uint32_t part = Books().Books()[1].key;
    struct Report {
        uint32_t key;
        int done;
        int total;
        std::vector<std::string> rows;
    };
    const Report reports[] = {
        {book, 0, 12, {"Book: (0/12)", "Part 1: Start", "Other"}},
        {book, 1, 12, {"Book: (1/12)", "Part 1: Start", "Other"}},
        {part, 0, 3, {"Book: (1/12)", "Part 1: Start: (0/3)", "Other"}},
        {part, 1, 3, {"Book: (1/12)", "Part 1: Start: (1/3)", "Other"}},
        {12345, 1, 2, {"Book: (1/12)", "Part 1: Start: (1/3)", "Other"}},
    };
    // A row's label becomes "title: (done/total)", for example "Book: (1/12)". A report for a key
    // not in the list, 12345 here, leaves every row as it was.
    for (const Report& r : reports) {
        m_page->ShowBookProgress(r.key, r.done, r.total);
        EXPECT_EQ(Rows(), r.rows) << r.key << " " << r.done;
    }
}

TEST_F(InputPageTest, EachRowTellsTheBooksLanguageAndTheVoiceThatSpeaksIt)
{
    // The Russian and English sample texts give two detectable languages, while digits alone give
    // none.
    const std::string russian = ReadBytes(std::filesystem::path(TEST_DATA_DIR) / "language/ru.txt");
    const std::string english = ReadBytes(std::filesystem::path(TEST_DATA_DIR) / "language/en.txt");
    Books().AddPastedText(u"Anna", FromUtf8(russian));
    Books().AddPastedText(u"Harbour: a tale", FromUtf8(english));
    Books().AddPastedText(u"Digits", u"1 2 3");
    // With language matching on, the Russian book gets a Russian voice from the same engine. The
    // English book and the undetectable one keep the chosen voice.
    const VoiceDescriptor english_us{u"SAPI5", u"English (America)"};
    m_converter->SetVoice(english_us);
    m_converter->SetMatchLanguage(true);
    m_page->RebuildList();
    // The catalog's word for an undetected language, as the Digits row shows it.
    const std::string unknown = wxGetTranslation("UnknownLanguage").utf8_string();
    // Voices as the window shows them: the engine's name, then the voice's.
    const std::string russianVoice = ShownVoice({u"SAPI5", u"Russian"}).utf8_string();
    const std::string englishVoice = ShownVoice(english_us).utf8_string();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Anna [ru, " + russianVoice + "]",
                                                  "Harbour: a tale [en, " + englishVoice + "]",
                                                  "Digits [" + unknown + ", " + englishVoice + "]"}));

    // Progress keeps both readable; a title with a colon stays whole.
    m_page->ShowBookProgress(Books().Books()[0].key, 3, 17);
    m_page->ShowBookProgress(Books().Books()[1].key, 0, 2);
    // Progress is appended after the brackets, so the language and the voice stay readable.
    EXPECT_EQ(Labels()[0], "Anna [ru, " + russianVoice + "]: (3/17)");
    EXPECT_EQ(Labels()[1], "Harbour: a tale [en, " + englishVoice + "]: (0/2)");
    SaveScreenshot("job-list-languages");
    // The settings changed meanwhile: the rows follow, their progress kept.
    m_converter->SetMatchLanguage(false);
    // With matching off, Anna falls back to the chosen voice, and RefreshLabels updates the rows
    // without losing the progress already shown.
    m_page->RefreshLabels();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Anna [ru, " + englishVoice + "]: (3/17)",
                                                  "Harbour: a tale [en, " + englishVoice + "]: (0/2)",
                                                  "Digits [" + unknown + ", " + englishVoice + "]"}));
}

TEST_F(InputPageTest, AFinishedBooksRowGoesOnlyOnceTheBookLeftTheList)
{
    AddBooks({"One", "Two"});
    const uint32_t one = Books().Books()[0].key;
    // The book is still in the list, so its row stays. Only after RemoveBook does the same call
    // take the row away.
    m_page->RemoveFinishedBook(one);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"One", "Two"}));
    Books().RemoveBook(one);
    m_page->RemoveFinishedBook(one);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Two"}));
}

TEST_F(InputPageTest, TheEditorStandsRightOfTheListWhileRowsAreSelected)
{
    AddBooks({"One", "Two", "Three"});
    // With no selection, the splitter holds the list alone and the editor is hidden.
    wxSplitterWindow* splitter = m_page->GetSplitter();
    EXPECT_FALSE(m_page->GetEditor()->IsShown());
    EXPECT_FALSE(splitter->IsSplit());

    SelectRows({0, 2});
    EXPECT_TRUE(m_page->GetEditor()->IsShown());
    EXPECT_TRUE(splitter->IsSplit());
    // The split is vertical: the list on the left and the editor on the right, holding the
    // selected books' keys.
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(splitter->GetWindow1(), m_page->GetList());
    EXPECT_EQ(splitter->GetWindow2(), m_page->GetEditor());
    EXPECT_EQ(m_page->GetEditor()->Selection(),
              (std::vector<uint32_t>{Books().Books()[0].key, Books().Books()[2].key}));
    PumpFor(std::chrono::milliseconds(100));
    // After a layout pass, the editor starts at or to the right of the list's right edge.
    EXPECT_GE(m_page->GetEditor()->GetPosition().x, m_page->GetList()->GetRect().GetRight());
    m_page->ShowBookProgress(Books().Books()[1].key, 3, 17);
    SaveScreenshot("job-list-two-selected");

    SelectRows({});
    // An empty selection unsplits the window and hides the editor again.
    EXPECT_FALSE(m_page->GetEditor()->IsShown());
    EXPECT_FALSE(splitter->IsSplit());
}

// A folder deep enough that its path is longer than the system allows cannot be listed, even
// by root; the walk fails there.
TEST_F(InputPageTest, APathThatCannotBeExaminedIsSkippedAndTheRestAdded)
{
    const fs::path shelf = m_folder / "in" / "shelf";
    WriteBook("shelf/a.txt", "A book beside the deep folder.");
    // Each folder is made and opened relative to the descriptor of the one above it, so no call
    // ever passes the whole path.
    int fd = ::open(shelf.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(250, 'd');
    // Twenty levels of 250-character names, plus separators, make a path of over 5000 bytes below
    // the shelf.
    for (int level = 0; level < 20; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // The parent's descriptor is closed once the child's is open, so only one descriptor is
        // held at a time.
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
    // The test folder's own removal works on whole paths; take the deep chain apart from the
    // bottom with descriptors first.
    struct DeepChainRemoval {
        fs::path top;
        std::string name;
        ~DeepChainRemoval()
        {
            // Opens the chain from the top until the open below the deepest folder fails; that
            // failed -1 is then dropped.
            std::vector<int> fds{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
            while (fds.back() >= 0) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
            fds.pop_back();
            // Removes each folder from its parent, deepest first. With 21 descriptors, i runs from
            // 19 down to 0, so fds[19] loses level 20 and fds[0] loses level 1.
            for (size_t i = fds.size() - 1; i-- > 0;) {
                ::unlinkat(fds[i], name.c_str(), AT_REMOVEDIR);
            }
            for (int f : fds) ::close(f);
        }
    } removal{shelf, name};

    wxArrayString paths;
    paths.Add(shelf.string());
    paths.Add(WriteBook("after.txt", "The book after the shelf.").string());
    // The shelf comes first, and its failing walk must not stop the file after it from being
    // added.
    m_page->AddPaths(paths);

    // The later book is found by the hash of its text, which is the key the book list uses.
    EXPECT_TRUE(Books().ContainsKey(TextHash(u"The book after the shelf.")));
    EXPECT_EQ(Rows(), Titles());
}

// The filter is built from the source dispatch, and the file chooser itself is asked whether it
// shows upper-case names.
TEST_F(InputPageTest, TheFileDialogOffersEveryReadableExtensionInAnyCase)
{
    // A single '|' means one description and pattern pair.
    const wxString wildcard = KnownFormatsWildcard();
    EXPECT_TRUE(wildcard.StartsWith("KnownFormats ("));
    EXPECT_EQ(wildcard.Freq('|'), 1);
    // Every extension a person adds books by; the program's own store files are not among them.
    for (const std::string& extension : DispatchExtensions()) {
        // The store format .trf is dispatched too, but it is not offered for adding books.
        if (extension == ".trf") continue;
        // substr(1) drops the dot, and each extension must appear in the pattern part of the
        // wildcard.
        EXPECT_NE(wildcard.BeforeFirst('|').Find(extension.substr(1)), wxNOT_FOUND) << extension;
    }
    EXPECT_EQ(wildcard.Find("trf"), wxNOT_FOUND) << wildcard;

    std::unique_ptr<wxFileDialog> dialog = m_page->CreateFileDialog();
    EXPECT_EQ(dialog->GetName(), "filedlg");
    // It opens in the documents folder (here: home, which has none), not where the program started.
    EXPECT_EQ(dialog->GetDirectory(), wxString::FromUTF8(DocumentsFolder().string()));
    EXPECT_NE(dialog->GetDirectory(), wxGetCwd());
    EXPECT_EQ(dialog->GetWildcard(), wildcard);
    EXPECT_TRUE(dialog->HasFlag(wxFD_MULTIPLE));
    EXPECT_TRUE(dialog->HasFlag(wxFD_FILE_MUST_EXIST));

    // Mirrors the field layout of GTK's GtkFileFilterInfo so the filter can be called through
    // dlsym; the field order and types must match.
    struct FilterInfo {  // GtkFileFilterInfo
        int contains;
        const char* filename;
        const char* uri;
        const char* displayName;
        const char* mimeType;
    };
    using GetFilter = void* (*)(void*);
    using Filter = int (*)(void*, const FilterInfo*);
    // Both functions are looked up by name among the symbols already loaded into the process; the
    // dialog's handle is passed as the file chooser.
    auto getFilter = reinterpret_cast<GetFilter>(::dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filter"));
    auto filter = reinterpret_cast<Filter>(::dlsym(RTLD_DEFAULT, "gtk_file_filter_filter"));
    ASSERT_NE(getFilter, nullptr);
    ASSERT_NE(filter, nullptr);
    void* current = getFilter(dialog->GetHandle());
    ASSERT_NE(current, nullptr);
    const auto shows = [&](const char* name) {
        // The contains bits say the filename (1<<0) and display name (1<<2) are filled in; the URI
        // and MIME type are left null.
        const FilterInfo info{1 << 0 | 1 << 2, name, nullptr, name, nullptr};
        return filter(current, &info) != 0;
    };
    // Extensions in mixed case and upper case must pass the filter too.
    for (const char* name : {"tale.txt", "BOOK.TXT", "Tale.Fb2", "page.HTM", "all.ZiP"}) {
        EXPECT_TRUE(shows(name)) << name;
    }
    // A name with no dot, a trailing .bak, and the store's own .trf are all rejected.
    for (const char* name : {"letter.doc", "txt", "book.txt.bak", "1234.trf"}) EXPECT_FALSE(shows(name)) << name;
}

// The keyboard alone picks books: the arrows move the selection on from the row that stayed
// selected through a rebuild, Space adds the focused row to the selection or takes it out.
TEST_F(InputPageTest, ArrowsMoveTheSelectionAndSpaceTogglesTheFocusedRow)
{
    AddBooks({"One", "Two", "Three", "Four"});
    SelectRows({1});
    // Adding a book rebuilds the rows, and Two must stay selected through the rebuild.
    AddBooks({"Five"});
    const auto keysOf = [this](const std::vector<int>& rows) {
        std::vector<uint32_t> keys;
        for (int row : rows) keys.push_back(Books().Books()[row].key);
        return keys;
    };
    ASSERT_EQ(m_page->SelectedKeys(), keysOf({1}));
    m_page->GetList()->SetFocus();
    PumpFor(std::chrono::milliseconds(200));

    struct Step {
        int key;
        int modifiers;
        std::vector<int> selected;
    };
    // Traced from row 1 selected: Down selects 2; Ctrl+Down moves only the focus, to 3; Space adds
    // 3; Ctrl+Up moves the focus back to 2; Space takes 2 out, leaving 3; plain Up selects the row
    // above the focus, which is 1.
    const Step steps[] = {
        {WXK_DOWN, wxMOD_NONE, {2}},
        {WXK_DOWN, wxMOD_CONTROL, {2}},  // the focus moves on, the selection stays
        {WXK_SPACE, wxMOD_NONE, {2, 3}},
        {WXK_UP, wxMOD_CONTROL, {2, 3}},
        {WXK_SPACE, wxMOD_NONE, {3}},
        {WXK_UP, wxMOD_NONE, {1}},
    };
    wxUIActionSimulator keys;
    for (const Step& step : steps) {
        keys.Char(step.key, step.modifiers);
        // Each step waits up to five seconds for the simulated key to take effect.
        EXPECT_TRUE(WaitFor([&] { return m_page->SelectedKeys() == keysOf(step.selected); }, std::chrono::seconds(5)))
            << "key " << step.key << " with modifiers " << step.modifiers << ": " << m_page->SelectedKeys().size()
            << " rows selected";
        // The editor always edits exactly the selected books.
        EXPECT_EQ(m_page->GetEditor()->Selection(), m_page->SelectedKeys());
    }
}

// A click on a column's header sorts the rows by it, a second click the other way round; the
// books keep their progress and their selection, and books added later take their places.
TEST_F(InputPageTest, AClickOnAHeaderSortsTheRowsAndTheBooksKeepTheirProgress)
{
    // These titles need natural order, Tale 2 before Tale 10, which a plain string comparison
    // would reverse.
    AddBooks({"Tale 10", "Anna", "Tale 2"});
    const uint32_t anna = Books().Books()[1].key;
    m_page->ShowBookProgress(anna, 3, 17);
    SelectRows({1});
    JobList* list = m_page->GetList();
    const auto clickHeader = [list](unsigned column) {
        // The header's row is above the first row; a column's header starts where its cells do.
        PumpFor(std::chrono::milliseconds(200));
        int x = 0;
        // The header's x is the sum of the widths of the columns before it; 20 pixels in and 12
        // down lands inside its header cell.
        for (unsigned before = 0; before < column; ++before) x += list->GetColumn(before)->GetWidth();
        wxUIActionSimulator mouse;
        mouse.MouseMove(list->GetScreenPosition() + wxPoint(x + 20, 12));
        PumpFor(std::chrono::milliseconds(100));
        mouse.MouseClick();
        PumpFor(std::chrono::milliseconds(200));
    };
    const auto titles = [list] {
        std::vector<std::string> shown;
        for (int row = 0; row < list->GetItemCount(); ++row) shown.push_back(list->GetTextValue(row, JobList::kTitle).utf8_string());
        return shown;
    };

    clickHeader(JobList::kTitle);
    EXPECT_EQ(list->SortColumn(), static_cast<int>(JobList::kTitle));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Anna", "Tale 2", "Tale 10"}));
    EXPECT_EQ(m_page->SelectedKeys(), std::vector<uint32_t>{anna});
    // Anna's row is found by key after the sort, and its progress column still reads 3/17.
    EXPECT_EQ(list->GetTextValue(list->FindRow(anna), JobList::kProgress), "3/17");
    clickHeader(JobList::kTitle);
    EXPECT_FALSE(list->SortAscending());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Tale 10", "Tale 2", "Anna"}));

    // By progress: books not started, then by the share done. (Without the tag editor beside
    // it, the list shows every column.)
    SelectRows({});
    // Deselecting first keeps the progress header in view, so it can be clicked.
    clickHeader(JobList::kProgress);
    EXPECT_EQ(list->SortColumn(), static_cast<int>(JobList::kProgress));
    // Only Anna has progress, so ascending order puts her last.
    EXPECT_EQ(titles().back(), "Anna");

    // A book added later is sorted in; the book list keeps the order the books were added in.
    list->SortBy(JobList::kTitle, true);
    // SortBy sets ascending title order directly, without a header click.
    AddBooks({"Bella"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Anna", "Bella", "Tale 2", "Tale 10"}));
    // The book list itself stays in the order the books were added; only the rows are sorted.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Tale 10", "Anna", "Tale 2", "Bella"}));
    SaveScreenshot("job-list-sorted");
}
