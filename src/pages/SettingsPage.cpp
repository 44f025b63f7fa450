#include "SettingsPage.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/button.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>

#include "Accessibility.h"
#include "ChoiceBox.h"
#include "Converter.h"
#include "OutputPage.h"
#include "SettingsFile.h"
#include "WxText.h"
#include "ShownVoice.h"
#include "VoiceLabel.h"

namespace {

// Window names by kind of control.
constexpr const char* kSliderName = "slider";
constexpr const char* kStaticTextName = "staticText";
constexpr const char* kComboBoxName = "comboBox";
constexpr const char* kDirPickerName = "dirpicker";
constexpr const char* kTextName = "text";
constexpr const char* kCheckBoxName = "checkBox";
constexpr const char* kChoiceName = "choice";
constexpr const char* kPanelName = "panel";

constexpr const char* kSelectDirectoryKey = wxTRANSLATE("Select a directory");
constexpr const char* kPreviewKey = wxTRANSLATE("Preview");
constexpr const char* kPreviewTipKey = wxTRANSLATE("PreviewTip");
constexpr const char* kSpinName = "spinCtrl";
constexpr const char* kButtonName = "button";
/// Room above a section's heading, and between the heading and its first row.
constexpr int kSectionGap = 10;
constexpr int kHeadingGap = 4;

constexpr int kSpacer = 2;
constexpr int kMargin = 8;
/// What the window needs beside the page, in pixels: its title bar, the tabs and the bar with
/// the Go button.
constexpr int kRoomAroundThePage = 170;

uint32_t TickCountMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

/// A folder picker whose text field hands on only folders that exist: wx 3.2's own picker takes
/// over whatever is typed (a half-typed path included).
class ExistingFolderPicker : public wxDirPickerCtrl {
public:
    using wxDirPickerCtrl::wxDirPickerCtrl;

    void UpdatePickerFromTextCtrl() override
    {
        if (wxDirExists(GetTextCtrlValue())) wxDirPickerCtrl::UpdatePickerFromTextCtrl();
    }
};

void AddSpacer(wxSizer* sizer)
{
    sizer->Add(kSpacer, kSpacer);
}

/// A caption alone on its row.
wxStaticText* AddCaption(wxWindow* parent, wxSizer* sizer, const char* key)
{
    auto* caption = new wxStaticText(parent, wxID_ANY, wxGetTranslation(key), wxDefaultPosition, wxDefaultSize, 0,
                                     kStaticTextName);
    sizer->Add(caption, 0, wxEXPAND);
    return caption;
}

wxWindowID IdOf(int id)
{
    return id != 0 ? id : wxID_ANY;
}

size_t At(Setting id)
{
    return static_cast<size_t>(id);
}

} // namespace

// ---------------------------------------------------------------------------------------------

PreviewTimer::PreviewTimer(std::function<void()> preview) : m_preview(std::move(preview))
{
    Start(kTickMs);
}

void PreviewTimer::Arm()
{
    m_armed = true;
    m_stamp = TickCountMs();
}

void PreviewTimer::SpeakNow()
{
    m_armed = false;
    if (m_preview) m_preview();
}

void PreviewTimer::Notify()
{
    // Unsigned difference: right across the wrap of the 32-bit tick count too.
    if (!m_armed || static_cast<uint32_t>(TickCountMs() - m_stamp) <= kQuietMs) return;
    m_armed = false;
    if (m_preview) m_preview();
}

// ---------------------------------------------------------------------------------------------

SettingsPage::SettingsPage(wxWindow* parent, const wxString& defaultOutputFolder, const wxString& settingsFilePath,
                           Converter& converter, wxWindow* frame, OutputPage* outputPage)
    : wxScrolledWindow(parent, kId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER | wxVSCROLL,
                       kPanelName),
      m_frame(frame),
      m_converter(converter),
      m_outputPage(outputPage)
{
    // Controls are created in the page's order, section by section, which is also the keyboard's
    // order through them. Sliders stand at their defaults until the settings file is loaded. The
    // first half of the sections stand in a column on the left, the rest on the right: one
    // column would be taller than most screens.
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* columns[] = {new wxBoxSizer(wxVERTICAL), new wxBoxSizer(wxVERTICAL)};
    sizer->Add(columns[0], 1, wxEXPAND | wxRIGHT, FromDIP(2 * kMargin));
    sizer->Add(columns[1], 1, wxEXPAND);
    constexpr size_t kLeftSections = static_cast<size_t>(SettingSection::Count) / 2;
    SettingSection section = SettingSection::Count;
    for (const SettingRow* row : PageOrder()) {
        wxSizer* column = columns[static_cast<size_t>(row->section) < kLeftSections ? 0 : 1];
        if (row->section != section) {
            section = row->section;
            if (!column->IsEmpty()) column->AddSpacer(FromDIP(kSectionGap));
            auto* heading = new wxStaticText(this, wxID_ANY, wxGetTranslation(SectionCaption(section)),
                                             wxDefaultPosition, wxDefaultSize, 0, kStaticTextName);
            heading->SetFont(heading->GetFont().Bold());
            // Measured again in its bold face: the size it was made with cuts the last letter.
            heading->InvalidateBestSize();
            heading->SetInitialSize();
            column->Add(heading, 0, wxEXPAND | wxTOP, FromDIP(kHeadingGap));
            column->AddSpacer(FromDIP(kHeadingGap));
        }
        AddRow(column, *row);
    }
    // A margin keeps captions and fields off the window's edges.
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(sizer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    SetSizer(margin);

    GetOutputFolderPicker()->SetPath(defaultOutputFolder);
    // Listed by the names shown, so that a person finds a voice where the alphabet puts it; the
    // settings file keeps the engines' order, which the positions it stores refer to.
    m_engineOrder = m_converter.EnumerateVoices();
    std::vector<VoiceDescriptor> shown = m_engineOrder;
    std::stable_sort(shown.begin(), shown.end(), [](const VoiceDescriptor& a, const VoiceDescriptor& b) {
        return ShownVoice(a).CmpNoCase(ShownVoice(b)) < 0;
    });
    for (const VoiceDescriptor& voice : shown) AppendVoice(voice);

    m_preview = std::make_unique<PreviewTimer>([&converter] { converter.StartPreview(); });

    m_settingsFilePath = settingsFilePath;
    LoadSettings(m_settingsFilePath);

    // The rows do not fit every screen: the page scrolls vertically when it must.
    SetScrollRate(0, 10);
    FitInside();
    Show();
}

SettingsPage::~SettingsPage()
{
    m_preview.reset();
    SaveSettings(m_settingsFilePath);
}

wxSize SettingsPage::DoGetBestSize() const
{
    wxSize best = GetSizer()->GetMinSize();
    // Room for the scroll bar, so a page that must scroll needs no horizontal one.
    best.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    // The whole page where the screen has room for it and the rest of the window.
    const int screenHeight = wxDisplay(this).GetClientArea().GetHeight();
    if (screenHeight > 0) best.y = std::min(best.y, std::max(screenHeight / 2, screenHeight - FromDIP(kRoomAroundThePage)));
    return best;
}

void SettingsPage::OnSliderWheel(wxMouseEvent& event)
{
    // The page is nearly all sliders: a wheel turned over one scrolls the page, and moves the
    // slider only when the keyboard is on it.
    const auto* slider = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (slider != nullptr && slider->HasFocus()) {
        event.Skip();
        return;
    }
    m_wheel += event.GetWheelRotation() * event.GetLinesPerAction();
    const int delta = std::max(event.GetWheelDelta(), 1);
    const int lines = m_wheel / delta;
    m_wheel -= lines * delta;
    if (lines != 0) Scroll(-1, std::max(GetViewStart().y - lines, 0));
}

wxWindow* SettingsPage::AddNumber(wxSizer* sizer, const SettingRow& row, wxStaticText*& captionText)
{
    auto* captionRow = new wxBoxSizer(wxHORIZONTAL);
    captionText = new wxStaticText(this, wxID_ANY, wxGetTranslation(row.caption), wxDefaultPosition, wxDefaultSize, 0,
                                   kStaticTextName);
    captionRow->Add(captionText, 1);
    m_labels[At(row.id)] = new wxStaticText(this, IdOf(row.labelWindowId), "0", wxDefaultPosition, wxDefaultSize, 0,
                                            kStaticTextName);
    captionRow->Add(m_labels[At(row.id)], 0);
    sizer->Add(captionRow, 0, wxEXPAND);
    const wxWindowID id = IdOf(row.windowId);
    if (row.counts) {
        // A count is typed or stepped; a slider would stand for an amount.
        auto* spin = new wxSpinCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                    row.min, row.max, row.defaults.forNewUser, kSpinName);
        spin->Bind(wxEVT_SPINCTRL, [this, setting = row.id](wxSpinEvent&) { OnChange(setting); });
        return spin;
    }
    auto* slider = new wxSlider(this, id, row.defaults.forNewUser, row.min, row.max, wxDefaultPosition, wxDefaultSize,
                                wxSL_HORIZONTAL, wxDefaultValidator, kSliderName);
    slider->Bind(wxEVT_SLIDER, [this, setting = row.id](wxCommandEvent&) { OnChange(setting); });
    slider->Bind(wxEVT_MOUSEWHEEL, &SettingsPage::OnSliderWheel, this);
    return slider;
}

wxWindow* SettingsPage::AddVoiceBox(const SettingRow& row)
{
    auto* box = new wxComboBox(this, IdOf(row.windowId), wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxCB_READONLY, wxDefaultValidator, kComboBoxName);
    MakeChoiceBox(box);
    box->Bind(wxEVT_COMBOBOX, [this, setting = row.id](wxCommandEvent&) { OnChange(setting); });
    // Beside the voice, a button that lets it speak its sample now.
    m_previewButton = new wxButton(this, wxID_ANY, wxGetTranslation(kPreviewKey), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, kButtonName);
    m_previewButton->SetToolTip(wxGetTranslation(kPreviewTipKey));
    m_previewButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_preview) m_preview->SpeakNow();
    });
    return box;
}

void SettingsPage::AddRow(wxSizer* sizer, const SettingRow& row)
{
    if (row.spaceAbove && !sizer->IsEmpty()) AddSpacer(sizer);
    const wxString caption = wxGetTranslation(row.caption);
    const wxWindowID id = IdOf(row.windowId);
    wxWindow* control = nullptr;
    // Screen readers name the control by its caption (a check box shows its own).
    wxStaticText* captionText = nullptr;
    wxWindow* named = nullptr;
    switch (row.kind) {
    case SettingKind::Slider:
        control = AddNumber(sizer, row, captionText);
        break;
    case SettingKind::CheckBox:
        control = new wxCheckBox(this, id, caption, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                 kCheckBoxName);
        control->Bind(wxEVT_CHECKBOX, [this, setting = row.id](wxCommandEvent&) { OnChange(setting); });
        break;
    case SettingKind::Choice: {
        captionText = AddCaption(this, sizer, row.caption);
        wxArrayString choices;
        for (const char* choice : row.choices) choices.Add(wxGetTranslation(choice));
        // A read-only combo box rather than a wxChoice: GTK gives the keyboard to a wxChoice's
        // inner button, which the window never learns holds it.
        auto* box = new wxComboBox(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, choices, wxCB_READONLY,
                                   wxDefaultValidator, kChoiceName);
        MakeChoiceBox(box);
        control = box;
        control->Bind(wxEVT_COMBOBOX, [this, setting = row.id](wxCommandEvent&) { OnChange(setting); });
        break;
    }
    case SettingKind::Text:
        captionText = AddCaption(this, sizer, row.caption);
        control = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                 kTextName);
        control->Bind(wxEVT_TEXT, [this, setting = row.id](wxCommandEvent&) { OnChange(setting); });
        break;
    case SettingKind::Voice:
        captionText = AddCaption(this, sizer, row.caption);
        control = AddVoiceBox(row);
        break;
    case SettingKind::Folder: {
        captionText = AddCaption(this, sizer, row.caption);
        auto* picker = new ExistingFolderPicker(this, id, wxEmptyString, wxGetTranslation(kSelectDirectoryKey),
                                                wxDefaultPosition, wxDefaultSize,
                                                wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST, wxDefaultValidator,
                                                kDirPickerName);
        picker->Bind(wxEVT_DIRPICKER_CHANGED, [this, setting = row.id](wxFileDirPickerEvent&) { OnChange(setting); });
        control = picker;
        named = picker->GetTextCtrl();
        // Its button ("Browse") is read as the caption's too, so that it is clear what it chooses.
        TieCaption(captionText, picker->GetPickerCtrl());
        break;
    }
    }
    // A text's tooltip names the field above the help, which the fields share.
    const wxString tooltip = wxGetTranslation(row.tooltip);
    control->SetToolTip(row.kind == SettingKind::Text ? caption + ":\n" + tooltip : tooltip);
    if (captionText) TieCaption(captionText, named ? named : control);
    // A slider reads as "Rate, +5": named by its caption, its value beside it.
    if (m_labels[At(row.id)]) TieCaption(m_labels[At(row.id)], control);
    // A check box as wide as its label: stretched across the page, a click far right of the
    // label would toggle it. A spin button is as wide as its numbers.
    if (row.kind == SettingKind::Voice) {
        auto* voiceRow = new wxBoxSizer(wxHORIZONTAL);
        voiceRow->Add(control, 1, wxALIGN_CENTER_VERTICAL);
        voiceRow->Add(m_previewButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
        sizer->Add(voiceRow, 0, wxEXPAND);
    } else {
        const bool narrow = row.kind == SettingKind::CheckBox || row.counts;
        sizer->Add(control, 0, narrow ? int(wxALIGN_LEFT) : int(wxEXPAND));
    }
    m_controls[At(row.id)] = control;
}

wxSlider* SettingsPage::GetSliderControl(Setting id) const
{
    return RowOf(id).counts ? nullptr : static_cast<wxSlider*>(GetControl(id));
}

wxSpinCtrl* SettingsPage::GetSpinControl(Setting id) const
{
    return RowOf(id).counts ? static_cast<wxSpinCtrl*>(GetControl(id)) : nullptr;
}

wxComboBox* SettingsPage::GetVoiceList() const
{
    return static_cast<wxComboBox*>(GetControl(Setting::Voice));
}

wxDirPickerCtrl* SettingsPage::GetOutputFolderPicker() const
{
    return static_cast<wxDirPickerCtrl*>(GetControl(Setting::OutputFolder));
}

wxTextCtrl* SettingsPage::TemplateField(Setting id) const
{
    return static_cast<wxTextCtrl*>(GetControl(id));
}

void SettingsPage::LoadSettings(const wxString& path)
{
    const SettingValues values = ReadSettingsFile(path, GetOutputFolderPicker()->GetPath());
    // In the rows' order, each value through its handler before the next: the lowest bitrate
    // comes before the highest, so the pair settles as the coupling decides.
    for (const SettingRow& row : SettingRows()) {
        Put(row.id, values[row.id]);
        OnChange(row.id);
    }
}

bool SettingsPage::SaveSettings(const wxString& path) const
{
    SettingValues values;
    for (const SettingRow& row : SettingRows()) values[row.id] = Value(row.id);
    return WriteSettingsFile(path, values);
}

SettingValue SettingsPage::Value(Setting id) const
{
    SettingValue value;
    switch (RowOf(id).kind) {
    case SettingKind::Slider:
        value.number = RowOf(id).counts ? GetSpinControl(id)->GetValue() : GetSliderControl(id)->GetValue();
        break;
    case SettingKind::CheckBox: value.number = static_cast<wxCheckBox*>(GetControl(id))->GetValue() ? 1 : 0; break;
    case SettingKind::Choice: value.number = static_cast<wxComboBox*>(GetControl(id))->GetSelection(); break;
    case SettingKind::Text: value.text = TemplateField(id)->GetValue().utf8_string(); break;
    case SettingKind::Voice:
        value.number = GetVoiceList()->GetSelection();
        if (value.number != wxNOT_FOUND) {
            value.text = VoiceLabel(m_voices[value.number]);
            value.number = static_cast<int>(std::find(m_engineOrder.begin(), m_engineOrder.end(),
                                                      m_voices[value.number]) - m_engineOrder.begin());
        }
        break;
    case SettingKind::Folder: value.text = GetOutputFolderPicker()->GetPath().utf8_string(); break;
    }
    return value;
}

void SettingsPage::Put(Setting id, const SettingValue& value)
{
    const SettingRow& row = RowOf(id);
    // A number out of range moves to the nearer end, as a slider takes it.
    const int number = row.min < row.max ? std::clamp(value.number, row.min, row.max) : value.number;
    switch (row.kind) {
    case SettingKind::Slider:
        if (row.counts) GetSpinControl(id)->SetValue(number);
        else GetSliderControl(id)->SetValue(number);
        break;
    case SettingKind::CheckBox: static_cast<wxCheckBox*>(GetControl(id))->SetValue(number != 0); break;
    case SettingKind::Choice: static_cast<wxComboBox*>(GetControl(id))->SetSelection(number); break;
    case SettingKind::Text: TemplateField(id)->ChangeValue(wxString::FromUTF8(value.text)); break;
    case SettingKind::Voice: {
        // A position past the end of the list selects nothing; a label still listed wins.
        // The stored position counts in the engines' order.
        const auto shownAt = [this](const VoiceDescriptor& voice) {
            const auto found = std::find(m_voices.begin(), m_voices.end(), voice);
            return found == m_voices.end() ? wxNOT_FOUND : static_cast<int>(found - m_voices.begin());
        };
        int selection = value.number >= 0 && value.number < static_cast<int>(m_engineOrder.size())
                            ? shownAt(m_engineOrder[static_cast<size_t>(value.number)])
                            : wxNOT_FOUND;
        const int named = shownAt(VoiceOfLabel(value.text));
        if (!value.text.empty() && named != wxNOT_FOUND) selection = named;
        GetVoiceList()->SetSelection(selection);
        break;
    }
    case SettingKind::Folder: GetOutputFolderPicker()->SetPath(wxString::FromUTF8(value.text)); break;
    }
}

void SettingsPage::OnChange(Setting id)
{
    const SettingRow& row = RowOf(id);
    const SettingValue value = Value(id);
    if (row.coupling != Coupling::None && Drags(row, value.number, Value(row.coupled).number)) {
        Put(row.coupled, value);
        OnChange(row.coupled);
    }
    if (row.kind == SettingKind::Voice) OnVoice();
    if (row.kind == SettingKind::Folder) OnOutputDir();
    if (row.apply) {
        ConversionSettings settings = m_converter.Settings();
        row.apply(settings, value);
        m_converter.SetSettings(settings);
    }
    if (row.previews) ArmPreview();
    if (row.label) {
        wxString label = wxString::FromUTF8(row.label(value.number));
        if (row.unit) label << ' ' << wxGetTranslation(row.unit);
        m_labels[At(id)]->SetLabel(label);
        // Read as the screen shows it ("Volume, 1.0"), not as the slider's raw position.
        SetAccessibleName(GetControl(id), wxGetTranslation(row.caption) + ", " + label);
        // A longer value ("+10", "320") needs its row laid out again.
        m_labels[At(id)]->GetContainingSizer()->Layout();
    }
}

void SettingsPage::SetPreviewAction(std::function<void()> preview)
{
    m_preview->SetPreview(std::move(preview));
}

void SettingsPage::ArmPreview()
{
    if (m_preview) m_preview->Arm();
}

void SettingsPage::OnVoice()
{
    const int selected = GetVoiceList()->GetSelection();
    // With nothing selected the list would still show the entry it showed before; it must show
    // what the converter gets: no voice. (A read-only list's SetValue only selects; ChangeValue
    // empties the shown text.)
    if (selected == wxNOT_FOUND && !GetVoiceList()->GetValue().empty()) GetVoiceList()->ChangeValue(wxString());
    m_converter.SetVoice(selected == wxNOT_FOUND ? VoiceDescriptor{} : m_voices[selected]);
}

void SettingsPage::AppendVoice(const VoiceDescriptor& voice)
{
    // Shown by the engine's own name; stored and handed over as the voice itself.
    m_voices.push_back(voice);
    GetVoiceList()->Append(ShownVoice(voice));
}

void SettingsPage::OnOutputDir()
{
    const wxString folder = GetOutputFolderPicker()->GetPath();
    if (m_outputPage) m_outputPage->SetFolder(folder);
    m_converter.SetOutputFolder(ToFsPath(folder));
}
