// The tag editor beside the job list: shared values shown, differing ones empty and orange;
// saving writes only what the user edited, into every selected book and its store file.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <array>
#include <functional>

#include "ShownVoice.h"
#include "InputPageFixture.h"
#include "OutputLayout.h"

namespace {

/// What typing into the field leaves behind, without the keyboard: the text and the edit mark.
void Type(wxTextCtrl* field, const std::string& text)
{
    field->ChangeValue(wxString::FromUTF8(text));
    field->MarkDirty();
}

}  // namespace

class TagEditorTest : public InputPageTest {
protected:
    /// Lists books with these tags (title, author, album, genre, year), saved to their store files.
    void AddTaggedBooks(const std::vector<std::array<const char*, 5>>& tags)
    {
        for (const auto& t : tags) {
            Books().AddPastedText(FromUtf8(t[0]), FromUtf8(std::string("Text of ") + t[0]));
            BookRecord& book = Books().Books().back();
            book.author = FromUtf8(t[1]);
            book.album = FromUtf8(t[2]);
            book.genre = FromUtf8(t[3]);
            book.year = FromUtf8(t[4]);
            Books().SaveBook(book);
        }
        m_page->RebuildList();
    }
    wxTextCtrl* Field(TagEditor::Field field) const { return m_page->GetEditor()->FieldControl(field); }
    std::string Text(TagEditor::Field field) const { return Field(field)->GetValue().utf8_string(); }
    bool IsMixed(TagEditor::Field field) const
    {
        return Field(field)->GetBackgroundColour() == TagEditor::MixedBackground() &&
               Field(field)->GetForegroundColour() == TagEditor::MixedForeground();
    }
    void Save()
    {
        wxCommandEvent click(wxEVT_BUTTON, m_page->GetEditor()->SaveButton()->GetId());
        click.SetEventObject(m_page->GetEditor()->SaveButton());
        m_page->GetEditor()->SaveButton()->ProcessWindowEvent(click);
    }
    std::string Tag(size_t book, TagEditor::Field field) const
    {
        const BookRecord& b = m_converter->Books().Books()[book];
        const WideText* values[] = {&b.title,    &b.author, &b.album,        &b.genre,      &b.year,
                                    &b.narrator, &b.series, &b.seriesNumber, &b.description};
        return ToUtf8(*values[field]);
    }
};

TEST_F(TagEditorTest, ASharedValueIsShownADifferingOneIsEmptyAndOrange)
{
    AddTaggedBooks({{"One", "Ann", "First album", "Poetry", "1999"},
                    {"Two", "Ann", "Second album", "Poetry", "1999"}});
    SelectRows({0, 1});

    EXPECT_EQ(Text(TagEditor::Author), "Ann");
    EXPECT_FALSE(IsMixed(TagEditor::Author));
    EXPECT_EQ(Text(TagEditor::Album), "");
    EXPECT_TRUE(IsMixed(TagEditor::Album));
    EXPECT_TRUE(IsMixed(TagEditor::Title));
    EXPECT_EQ(Text(TagEditor::Year), "1999");
    SaveScreenshot("tag-editor-two-books");

    // Typing is kept when the selection changes, even to the same rows; only the fields typed in
    // are written.
    Type(Field(TagEditor::Genre), "Prose");
    SelectRows({0, 1});
    Type(Field(TagEditor::Author), "Bea");
    Save();

    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Tag(i, TagEditor::Author), "Bea");
        EXPECT_EQ(Tag(i, TagEditor::Genre), "Prose");
        ExpectStoredAsListed(Books().Books()[i]);
    }
    EXPECT_EQ(Tag(0, TagEditor::Album), "First album");
    EXPECT_EQ(Tag(1, TagEditor::Album), "Second album");
}

// The description keeps its paragraphs in a field of several lines; narrator, series and its
// number are edited as the other tags are.
TEST_F(TagEditorTest, NarratorSeriesAndDescriptionAreShownAndEdited)
{
    AddTaggedBooks({{"One", "Ann", "", "", ""}});
    BookRecord& book = Books().Books()[0];
    book.description = u"First paragraph.\nSecond paragraph.";
    book.series = u"Tales";
    Books().SaveBook(book);
    SelectRows({0});
    EXPECT_EQ(Text(TagEditor::Description), "First paragraph.\nSecond paragraph.");
    EXPECT_TRUE(Field(TagEditor::Description)->IsMultiLine());
    EXPECT_EQ(Text(TagEditor::Series), "Tales");
    EXPECT_EQ(Text(TagEditor::Narrator), "");
    // In a window too low for every field the editor scrolls down to its button.
    TagEditor* editor = m_page->GetEditor();
    editor->Scroll(0, editor->GetVirtualSize().GetHeight());
    const wxRect save = editor->SaveButton()->GetRect();
    EXPECT_GT(save.GetHeight(), 0);
    EXPECT_LE(save.GetBottom(), editor->GetClientSize().GetHeight());

    Type(Field(TagEditor::Narrator), "Anna Reader");
    Type(Field(TagEditor::SeriesNumber), "3");
    Type(Field(TagEditor::Description), "One.\nTwo.\nThree.");
    Save();
    EXPECT_EQ(Tag(0, TagEditor::Narrator), "Anna Reader");
    EXPECT_EQ(Tag(0, TagEditor::Series), "Tales");
    EXPECT_EQ(Tag(0, TagEditor::SeriesNumber), "3");
    EXPECT_EQ(Tag(0, TagEditor::Description), "One.\nTwo.\nThree.");
    ExpectStoredAsListed(Books().Books()[0]);
}

TEST_F(TagEditorTest, OneBookShowsItsValuesOnTheNormalBackground)
{
    AddTaggedBooks({{"One", "Ann", "", "Poetry", ""}, {"Two", "Bob", "Album", "", "2001"}});
    SelectRows({0, 1});
    ASSERT_TRUE(IsMixed(TagEditor::Author));
    SelectRows({1});
    for (int f = 0; f < TagEditor::FieldCount; ++f) EXPECT_FALSE(IsMixed(TagEditor::Field(f))) << f;
    EXPECT_EQ(Text(TagEditor::Title), "Two");
    EXPECT_EQ(Text(TagEditor::Author), "Bob");
    EXPECT_EQ(Text(TagEditor::Genre), "");

    // A key no listed book has counts as a book with every tag empty.
    m_page->GetEditor()->SetBooks({Books().Books()[0].key, 12345});
    EXPECT_TRUE(IsMixed(TagEditor::Author));
    EXPECT_FALSE(IsMixed(TagEditor::Album));
}

TEST_F(TagEditorTest, ATitleIsSavedAsTypedAndBlankedOnlyInItsOutputFolderName)
{
    struct Case {
        const char* typed;
        const char* folder; // before "_<key>"
    };
    const Case cases[] = {
        {"Don't", "Don t"},
        {"Dune: Messiah", "Dune  Messiah"},
        {"a*b:c?d\"e'f\\g/h|i<j>k", "a b c d e f g h i j k"},
        {"Fine title", "Fine title"},
    };
    AddTaggedBooks({{"Old", "", "", "", ""}});
    for (const Case& c : cases) {
        SelectRows({0});
        Type(Field(TagEditor::Title), c.typed);
        Save();
        const BookRecord& book = Books().Books()[0];
        EXPECT_EQ(Tag(0, TagEditor::Title), c.typed);
        ExpectStoredAsListed(book);
        EXPECT_TRUE(WaitFor([this, &c] { return Rows() == std::vector<std::string>{c.typed}; })) << c.typed;
        EXPECT_EQ(BookFolderName(book.title, book.key), std::string(c.folder) + "_" + std::to_string(book.key));
    }
}

TEST_F(TagEditorTest, AnEmptiedTitleChangesNothingAnEmptiedYearEmptiesEveryYear)
{
    AddTaggedBooks({{"One", "Ann", "", "", "1999"}, {"Two", "Ann", "", "", "2005"}});
    SelectRows({0, 1});
    Type(Field(TagEditor::Title), "");
    Type(Field(TagEditor::Year), "");
    Save();

    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Two"}));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Tag(i, TagEditor::Year), "");
        ExpectStoredAsListed(Books().Books()[i]);
    }
}

TEST_F(TagEditorTest, TheYearTakesAtMostFourTypedCharacters)
{
    AddTaggedBooks({{"One", "", "", "", "1999 AD"}});
    SelectRows({0});
    EXPECT_EQ(Text(TagEditor::Year), "1999 AD");  // a longer stored year is shown whole

    wxTextCtrl* year = Field(TagEditor::Year);
    year->Clear();
    year->SetFocus();
    PumpFor(std::chrono::milliseconds(200));
    wxUIActionSimulator keys;
    keys.Text("19845");
    EXPECT_TRUE(WaitFor([year] { return year->GetValue() == "1984"; }));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(year->GetValue(), "1984");
    EXPECT_TRUE(year->IsModified());
}

TEST_F(TagEditorTest, SavingWithNothingEditedStillHasTheRowsRebuilt)
{
    AddTaggedBooks({{"One", "", "", "", ""}});
    SelectRows({0});
    const std::string stored = ReadBytes(Books().Books()[0].storePath);
    // The row's text is made once it is read; the rename behind the list's back shows only
    // when the rows are rebuilt.
    ASSERT_EQ(Rows(), (std::vector<std::string>{"One"}));
    Books().Books()[0].title = u"Renamed elsewhere";

    Save();
    // The notice is queued, not delivered at once.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"One"}));
    EXPECT_TRUE(WaitFor([this] { return Rows() == std::vector<std::string>{"Renamed elsewhere"}; }));
    EXPECT_EQ(ReadBytes(Books().Books()[0].storePath), stored);
    EXPECT_TRUE(m_page->GetEditor()->IsShown());
}

// The rows are rebuilt under a selected row (a book handed over, tags saved); a plain click on
// another row then moves the selection there, and a typed title renames that book alone.
TEST_F(TagEditorTest, AfterARebuildAPlainClickSelectsOneRowAndATitleRenamesOneBook)
{
    const std::function<void()> rebuilds[] = {
        [this] { m_page->AddPaths(wxArrayString(1, wxString(WriteBook("handed.txt", "Handed over.").string()))); },
        [this] { Save(); },
    };
    for (size_t i = 0; i < std::size(rebuilds); ++i) {
        SCOPED_TRACE(i == 0 ? "handed over" : "tags saved");
        m_page->OnClear();
        AddTaggedBooks({{"One", "", "", "", ""}, {"Two", "", "", "", ""}, {"Three", "", "", "", ""}});
        SelectRows({0});
        rebuilds[i]();
        ASSERT_TRUE(WaitFor([this] { return Rows().front() == "One" && m_page->SelectedKeys().size() == 1; }));

        ClickRow(2);
        ASSERT_TRUE(WaitFor([this] { return m_page->SelectedKeys() == std::vector<uint32_t>{Books().Books()[2].key}; }))
            << m_page->SelectedKeys().size() << " rows selected";
        EXPECT_EQ(m_page->GetEditor()->Selection(), m_page->SelectedKeys());
        EXPECT_EQ(Text(TagEditor::Title), "Three");

        Type(Field(TagEditor::Title), "Renamed");
        Save();
        EXPECT_EQ(Tag(0, TagEditor::Title), "One");
        EXPECT_EQ(Tag(1, TagEditor::Title), "Two");
        EXPECT_EQ(Tag(2, TagEditor::Title), "Renamed");
    }
}

TEST_F(TagEditorTest, AVoiceChosenForBooksIsKeptAcrossARestartAndWinsOverAutomatic)
{
    const VoiceDescriptor batch{u"SAPI5", u"English (America)"};
    const VoiceDescriptor chosen{u"SAPI5", u"Russian (Latvia)"};
    const auto setUp = [&] {
        m_converter->SetVoice(batch);
        m_converter->SetMatchLanguage(true);
        m_page->RebuildList();
    };
    const auto choose = [this](const wxString& label) {
        wxComboBox* voice = m_page->GetEditor()->VoiceControl();
        const int position = voice->FindString(label);
        ASSERT_NE(position, wxNOT_FOUND) << label;
        voice->SetSelection(position);
        wxCommandEvent event(wxEVT_COMBOBOX, voice->GetId());
        event.SetEventObject(voice);
        event.SetInt(position);
        voice->ProcessWindowEvent(event);
    };
    const auto voiceShown = [this] {
        const wxComboBox* voice = m_page->GetEditor()->VoiceControl();
        return voice->GetSelection() == wxNOT_FOUND ? std::string() : voice->GetStringSelection().utf8_string();
    };
    AddTaggedBooks({{"One", "", "", "", ""}, {"Two", "", "", "", ""}});
    setUp();
    SelectRows({0, 1});
    EXPECT_EQ(voiceShown(), "Automatic");
    // Preview speaks with the voice the books get, then with the one chosen.
    std::vector<VoiceDescriptor> previewed;
    m_page->GetEditor()->SetPreviewAction([&](const VoiceDescriptor& voice) { previewed.push_back(voice); });
    const auto preview = [this] {
        wxButton* button = m_page->GetEditor()->PreviewButton();
        wxCommandEvent pressed(wxEVT_BUTTON, button->GetId());
        pressed.SetEventObject(button);
        button->ProcessWindowEvent(pressed);
    };
    const VoiceDescriptor automatic = m_converter->VoiceFor(Books().Books()[0]);
    preview();
    choose(ShownVoice(chosen).utf8_string());
    preview();
    EXPECT_EQ(previewed, (std::vector<VoiceDescriptor>{automatic, chosen}));

    choose(ShownVoice(chosen).utf8_string());
    Save();
    for (const BookRecord& book : Books().Books()) {
        EXPECT_EQ(book.voice, chosen);
        ExpectStoredAsListed(book);
    }
    SelectRows({0});
    choose("Automatic");
    Save();
    EXPECT_TRUE(Books().Books()[0].voice.engineId.empty());
    ExpectStoredAsListed(Books().Books()[0]);
    SelectRows({0, 1});
    EXPECT_EQ(voiceShown(), "") << "the books' voices differ";
    EXPECT_EQ(m_page->GetEditor()->VoiceControl()->GetBackgroundColour(), TagEditor::MixedBackground());
    SaveScreenshot("tag-editor-voice");

    // A restart: the book list is read back from its store files.
    m_frame->Destroy();
    ASSERT_TRUE(WaitFor([] { return wxTopLevelWindows.IsEmpty(); }));
    m_converter.reset();
    SetUp();
    setUp();
    // The store folder is listed in its own order.
    ASSERT_EQ(Books().Count(), 2u);
    const size_t twoRow = Titles()[0] == "Two" ? 0 : 1;
    const BookRecord& two = Books().Books()[twoRow];
    EXPECT_EQ(two.voice, chosen);
    EXPECT_EQ(m_converter->VoiceFor(two), chosen) << "the chosen voice wins over Automatic";
    EXPECT_EQ(m_converter->VoiceFor(Books().Books()[1 - twoRow]), batch);
    EXPECT_EQ(Labels()[twoRow], "Two [" + wxGetTranslation("UnknownLanguage").utf8_string() + ", " + ShownVoice(chosen).utf8_string() + "]");
    SelectRows({static_cast<int>(twoRow)});
    EXPECT_EQ(voiceShown(), ShownVoice(chosen).utf8_string());
}

// A person types a tag and goes on: with Enter, with Tab to the next control, or by clicking
// another row. Each way keeps the tag in the book and its store file, and the row follows.
TEST_F(TagEditorTest, TypedTagsApplyOnEnterOnLeavingTheFieldAndOnClickingAnotherRow)
{
    AddTaggedBooks({{"One", "", "", "", ""}, {"Two", "", "", "", ""}});
    struct Case {
        const char* how;
        const char* year;
        std::function<void()> leave;
    };
    wxUIActionSimulator keys;
    const Case cases[] = {
        {"Enter", "1988", [&] { keys.Char(WXK_RETURN); }},
        {"Tab", "1989", [&] { keys.Char(WXK_TAB); }},
        {"another row", "1990", [&] { ClickRow(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ClickRow(0);
        ASSERT_EQ(m_page->GetEditor()->Selection(), std::vector<uint32_t>{Books().Books()[0].key});
        Field(TagEditor::Year)->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return Field(TagEditor::Year)->HasFocus(); }, std::chrono::seconds(5)));
        Field(TagEditor::Year)->SelectAll();
        keys.Text(c.year);
        PumpFor(std::chrono::milliseconds(100));
        ASSERT_EQ(Text(TagEditor::Year), c.year);
        c.leave();
        EXPECT_TRUE(WaitFor([&] { return Tag(0, TagEditor::Year) == c.year; }, std::chrono::seconds(5)));
        ExpectStoredAsListed(Books().Books()[0]);
        // Coming back shows it.
        ClickRow(1);
        ClickRow(0);
        EXPECT_EQ(Text(TagEditor::Year), c.year);
    }

    // A title typed and left for another row renames that row.
    SelectRows({0});
    Type(Field(TagEditor::Title), "Uno");
    SelectRows({1});
    EXPECT_EQ(Rows()[0], "Uno");
}

TEST_F(TagEditorTest, AFailedBookSaysWhyInFullBesideANarrowEditorNamingTheVoiceAsShown)
{
    AddTaggedBooks({{"One", "", "", "", ""}});
    m_converter->NoteFailure(Books().Books()[0].key, Failure("the voice 'SAPI4\\slt' could not speak the text", "exit status 3"));
    m_page->RebuildList();
    SelectRows({0});
    PumpFor(std::chrono::milliseconds(100));

    const std::string voice = ShownVoice({u"SAPI4", u"slt"}).utf8_string();
    EXPECT_NE(Labels()[0].find(voice), std::string::npos) << Labels()[0];
    EXPECT_EQ(Labels()[0].find("SAPI4\\slt"), std::string::npos) << Labels()[0];
    wxStaticText* why = m_page->GetEditor()->FailureText();
    EXPECT_TRUE(why->IsShown());
    wxString whole = why->GetLabel();
    whole.Replace("\n", " ");
    EXPECT_TRUE(whole.Contains(voice)) << whole;
    EXPECT_TRUE(whole.EndsWith("exit status 3")) << whole;
    EXPECT_LE(why->GetSize().GetWidth(), m_page->GetEditor()->GetClientSize().GetWidth());

    // The list keeps most of the width, and its columns all of the list's.
    EXPECT_LE(m_page->GetEditor()->GetSize().GetWidth(), m_page->GetSplitter()->GetClientSize().GetWidth() / 3 + 2);
    int columns = 0;
    for (unsigned column = 0; column < m_page->GetList()->GetColumnCount(); ++column)
        columns += m_page->GetList()->GetColumn(column)->GetWidth();
    EXPECT_GE(columns, m_page->GetList()->GetClientSize().GetWidth() - 8);
    SaveScreenshot("tag-editor-failure");

    // A book that did not fail says nothing there.
    m_converter->ForgetFailure(Books().Books()[0].key);
    SelectRows({});
    SelectRows({0});
    EXPECT_FALSE(why->IsShown());
}

TEST_F(TagEditorTest, TheSashStopsShortOfSqueezingTheEditorOrTheList)
{
    AddTaggedBooks({{"One", "", "", "", ""}});
    SelectRows({0});
    wxSplitterWindow* splitter = m_page->GetSplitter();
    ASSERT_TRUE(splitter->IsSplit());
    for (const int towards : {splitter->GetClientSize().GetWidth(), 0}) {
        SCOPED_TRACE(towards);
        const std::string complaints = StandardErrorDuring([&] {
            splitter->SetSashPosition(towards);
            splitter->UpdateSize();
        });
        EXPECT_EQ(complaints.find("Gtk-"), std::string::npos) << complaints;
        EXPECT_GE(m_page->GetEditor()->GetSize().GetWidth(), m_page->GetEditor()->GetBestSize().GetWidth() / 2);
        EXPECT_GE(m_page->GetList()->GetSize().GetWidth(), m_page->FromDIP(100));
    }
}

// The editor's heading names what it edits whatever the output, its captions and fields line up
// on the left, and the page's buttons stand apart.
TEST_F(TagEditorTest, TheEditorReadsAsAFormAndTheButtonsDoNotTouch)
{
    AddTaggedBooks({{"One", "", "", "", ""}});
    SelectRows({0});
    PumpFor(std::chrono::milliseconds(100));
    std::vector<wxStaticText*> captions;
    for (wxWindow* child : m_page->GetEditor()->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) captions.push_back(text);
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.front()->GetLabel(), wxGetTranslation("TagEditorHeading"));
    EXPECT_GE(captions.front()->GetSize().GetWidth(), captions.front()->GetBestSize().GetWidth());
    for (int f = 0; f < TagEditor::FieldCount; ++f) {
        EXPECT_EQ(Field(TagEditor::Field(f))->GetPosition().x, captions.front()->GetPosition().x) << f;
        EXPECT_FALSE(Field(TagEditor::Field(f))->HasFlag(wxTE_CENTRE)) << f;
    }
    const wxRect files = m_page->GetAddFilesButton()->GetRect();
    const wxRect folder = m_page->GetAddDirButton()->GetRect();
    const wxRect clear = m_page->GetClearButton()->GetRect();
    EXPECT_GT(folder.GetLeft(), files.GetRight() + 1);
    EXPECT_GT(clear.GetLeft(), folder.GetRight() + 1);
}
