#include "SettingsPage.h"

#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>

#include "Accessibility.h"
#include "Converter.h"
#include "OutputPage.h"
#include "WxText.h"

namespace {

// Window names by kind of control.
constexpr const char* kSliderName = "slider";
constexpr const char* kStaticTextName = "staticText";
constexpr const char* kComboBoxName = "comboBox";
constexpr const char* kDirPickerName = "dirpicker";
constexpr const char* kTextName = "text";
constexpr const char* kPanelName = "panel";

// Captions and tooltips are translation keys.
constexpr const char* kVoiceKey = wxTRANSLATE("Voice");
constexpr const char* kVoiceTipKey = wxTRANSLATE("Current voice");
constexpr const char* kOutputPathKey = wxTRANSLATE("OutputPath");
constexpr const char* kOutputPathTipKey = wxTRANSLATE("Directory, where output files will be stored");
constexpr const char* kSelectDirectoryKey = wxTRANSLATE("Select a directory");
constexpr const char* kTemplateKeys[SettingsPage::TemplateCount] = {
    wxTRANSLATE("BookHeader"), wxTRANSLATE("FragmentHeader"), wxTRANSLATE("FragmentFooter"),
    wxTRANSLATE("BookFooter")};
// The placeholders every template field explains in its tooltip, below the field's caption.
constexpr const char* kTemplateHelpKey = wxTRANSLATE(
    "%fragid% - fragment index;\n%numfrags% - total number of fragments;\n%booktitle% - book title;\n"
    "%bookauthor% - author of the book;\n%bookgenre% - genre;\n%bookalbum% - album;\n%bookyear% - year.");

constexpr int kSpacer = 2;
constexpr int kMargin = 8;
constexpr double kMostOfTheScreen = 0.75;
constexpr double kLoudestVolume = 4.0;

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

void PreviewTimer::Notify()
{
    // Unsigned difference: right across the wrap of the 32-bit tick count too.
    if (!m_armed || static_cast<uint32_t>(TickCountMs() - m_stamp) <= kQuietMs) return;
    m_armed = false;
    if (m_preview) m_preview();
}

// ---------------------------------------------------------------------------------------------

struct SettingsPage::SliderSpec {
    const char* captionKey;
    wxWindowID id;
    wxWindowID labelId;
    int min;
    int max;
    int initial;
    const char* tooltipKey;
    void (SettingsPage::*handler)();
};

const SettingsPage::SliderSpec SettingsPage::kSliders[SliderCount] = {
    {wxTRANSLATE("ThreadCount"), 6014, 6015, 1, 20, 2, wxTRANSLATE("Maximum number of work threads"),
     &SettingsPage::OnThreadCount},
    {wxTRANSLATE("FragmentSize"), 6024, 6025, 0, 20, 10,
     wxTRANSLATE("Maximum text fragment size (0 - no fragmentation)"), &SettingsPage::OnFragmentSize},
    {wxTRANSLATE("Rate"), 6010, 6012, -10, 10, 5, wxTRANSLATE("Voice rate, temp of speech"), &SettingsPage::OnRate},
    {wxTRANSLATE("Pitch"), 6011, 6013, -10, 10, -5, wxTRANSLATE("Voice pitch, timbre of speech"),
     &SettingsPage::OnPitch},
    {wxTRANSLATE("Mp3Volume"), 6016, 6017, 1, 60, 10, wxTRANSLATE("Sound volume"), &SettingsPage::OnVolume},
    {wxTRANSLATE("Mp3MinBr"), 6018, 6019, 0, 320, 0, wxTRANSLATE("Minimal mp3 bitrate"), &SettingsPage::OnMinBitrate},
    {wxTRANSLATE("Mp3MaxBr"), 6020, 6021, 0, 320, 256, wxTRANSLATE("Maximal mp3 bitrate"),
     &SettingsPage::OnMaxBitrate},
    {wxTRANSLATE("Mp3Quality"), 6022, 6023, 0, 9, 9, wxTRANSLATE("Mp3 quality (0 - max quality, 9 - max performance)"),
     &SettingsPage::OnQuality},
};

SettingsPage::SettingsPage(wxWindow* parent, const wxString& defaultOutputFolder, const wxString& settingsFilePath,
                           Converter& converter, wxWindow* frame, OutputPage* outputPage)
    : wxScrolledWindow(parent, kId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER | wxVSCROLL,
                       kPanelName),
      m_frame(frame),
      m_converter(converter),
      m_outputPage(outputPage)
{
    // Controls are created in layout order, which is also the keyboard's order through them.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    AddSpacer(sizer);
    AddSliderRow(sizer, ThreadCount);
    AddSpacer(sizer);
    AddSliderRow(sizer, FragmentSize);
    AddSpacer(sizer);

    wxStaticText* voiceCaption = AddCaption(this, sizer, kVoiceKey);
    m_voiceList = new wxComboBox(this, kVoiceId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 wxCB_READONLY, wxDefaultValidator, kComboBoxName);
    m_voiceList->SetToolTip(wxGetTranslation(kVoiceTipKey));
    TieCaption(voiceCaption, m_voiceList);
    sizer->Add(m_voiceList, 0, wxEXPAND);
    AddSpacer(sizer);

    AddSliderRow(sizer, Rate);
    AddSpacer(sizer);
    AddSliderRow(sizer, Pitch);
    AddSpacer(sizer);
    static constexpr Slider kEncoderRows[] = {Volume, MinBitrate, MaxBitrate, Quality};
    for (Slider slider : kEncoderRows) AddSliderRow(sizer, slider);
    AddSpacer(sizer);

    wxStaticText* outputCaption = AddCaption(this, sizer, kOutputPathKey);
    m_picker = new ExistingFolderPicker(this, kOutputFolderId, defaultOutputFolder,
                                        wxGetTranslation(kSelectDirectoryKey), wxDefaultPosition, wxDefaultSize,
                                        wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST, wxDefaultValidator,
                                        kDirPickerName);
    m_picker->SetToolTip(wxGetTranslation(kOutputPathTipKey));
    TieCaption(outputCaption, m_picker->GetTextCtrl());
    sizer->Add(m_picker, 0, wxEXPAND);
    AddSpacer(sizer);

    const wxString templateHelp = wxGetTranslation(kTemplateHelpKey);
    for (int field = 0; field < TemplateCount; ++field) {
        wxStaticText* caption = AddCaption(this, sizer, kTemplateKeys[field]);
        m_templates[field] = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                            wxDefaultValidator, kTextName);
        m_templates[field]->SetToolTip(wxGetTranslation(kTemplateKeys[field]) + ":\n" + templateHelp);
        TieCaption(caption, m_templates[field]);
        sizer->Add(m_templates[field], 0, wxEXPAND);
    }
    // A margin keeps captions and fields off the window's edges.
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(sizer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    SetSizer(margin);

    for (const VoiceDescriptor& voice : m_converter.EnumerateVoices())
        m_voiceList->Append(ToWx(voice.engineId) + "\\" + ToWx(voice.voiceName));
    if (!m_voiceList->IsListEmpty()) m_voiceList->SetSelection(0);
    OnVoice();

    // The sliders were created at their initial positions; these runs hand them to the
    // converter and label them. No preview yet: the timer comes after.
    static constexpr Slider kFirstRuns[] = {Rate, Pitch, ThreadCount, Volume, Quality, MinBitrate, MaxBitrate,
                                            FragmentSize};
    for (Slider slider : kFirstRuns) RunHandler(slider);

    m_voiceList->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnVoice(); });
    for (int slider = 0; slider < SliderCount; ++slider) {
        const auto handler = kSliders[slider].handler;
        m_sliders[slider]->Bind(wxEVT_SLIDER, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    }
    m_picker->Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent&) { OnOutputDir(); });
    for (wxTextCtrl* field : m_templates) field->Bind(wxEVT_TEXT, &SettingsPage::OnTemplateText, this);

    m_preview = std::make_unique<PreviewTimer>([&converter] { converter.StartPreview(); });

    m_settingsFilePath = settingsFilePath;
    LoadSettings(m_settingsFilePath);

    // Fourteen rows do not fit every screen: the page scrolls vertically when it must.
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
    const int screenHeight = wxDisplay(this).GetClientArea().GetHeight();
    if (screenHeight > 0) best.y = std::min(best.y, static_cast<int>(screenHeight * kMostOfTheScreen));
    return best;
}

void SettingsPage::AddSliderRow(wxSizer* sizer, Slider slider)
{
    const SliderSpec& desc = kSliders[slider];
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* caption = new wxStaticText(this, wxID_ANY, wxGetTranslation(desc.captionKey), wxDefaultPosition,
                                     wxDefaultSize, 0, kStaticTextName);
    row->Add(caption, 1);
    m_labels[slider] =
        new wxStaticText(this, desc.labelId, "0", wxDefaultPosition, wxDefaultSize, 0, kStaticTextName);
    row->Add(m_labels[slider], 0);
    sizer->Add(row, 0, wxEXPAND);

    m_sliders[slider] = new wxSlider(this, desc.id, desc.initial, desc.min, desc.max, wxDefaultPosition,
                                     wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, kSliderName);
    m_sliders[slider]->SetToolTip(wxGetTranslation(desc.tooltipKey));
    // Read as "Rate, +5": named by its caption, its value beside it.
    TieCaption(caption, m_sliders[slider]);
    TieCaption(m_labels[slider], m_sliders[slider]);
    sizer->Add(m_sliders[slider], 0, wxEXPAND);
}

void SettingsPage::SetSlider(Slider slider, long value)
{
    const long clamped = std::clamp<long>(value, m_sliders[slider]->GetMin(), m_sliders[slider]->GetMax());
    m_sliders[slider]->SetValue(static_cast<int>(clamped));
}

void SettingsPage::RunHandler(Slider slider)
{
    // Taken out first: GCC's bounds check on an array element called through in one expression
    // reads an index it never set.
    const auto handler = kSliders[slider].handler;
    (this->*handler)();
}

int SettingsPage::Position(Slider slider) const
{
    return m_sliders[slider]->GetValue();
}

void SettingsPage::ShowValue(Slider slider, const wxString& text)
{
    m_labels[slider]->SetLabel(text);
    // A longer value ("+10", "320") needs its row laid out again.
    m_labels[slider]->GetContainingSizer()->Layout();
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
    const int selected = m_voiceList->GetSelection();
    const wxString entry = selected == wxNOT_FOUND ? wxString() : m_voiceList->GetString(selected);
    VoiceDescriptor voice;
    if (entry.Find('\\') == wxNOT_FOUND) {
        voice.engineId = voice.voiceName = ToWideText(entry);
    } else {
        voice.engineId = ToWideText(entry.BeforeFirst('\\'));
        voice.voiceName = ToWideText(entry.AfterFirst('\\'));
    }
    m_converter.SetVoice(voice);
    ArmPreview();
}

void SettingsPage::OnRate()
{
    m_converter.SetRate(Position(Rate));
    ArmPreview();
    ShowValue(Rate, wxString::Format("%+d", Position(Rate)));
}

void SettingsPage::OnPitch()
{
    m_converter.SetPitch(Position(Pitch));
    ArmPreview();
    ShowValue(Pitch, wxString::Format("%+d", Position(Pitch)));
}

void SettingsPage::OnThreadCount()
{
    m_converter.SetThreadCount(std::max(1, Position(ThreadCount)));
    ShowValue(ThreadCount, wxString::Format("%d", Position(ThreadCount)));
}

void SettingsPage::OnFragmentSize()
{
    m_converter.SetFragmentSize(static_cast<uint32_t>(Position(FragmentSize)) * 1024u);
    ShowValue(FragmentSize, wxString::Format("%d KB", Position(FragmentSize)));
}

void SettingsPage::OnVolume()
{
    const wxSlider* slider = m_sliders[Volume];
    const int span = slider->GetMax() != slider->GetMin() ? slider->GetMax() - slider->GetMin() : 1;
    const float scale = static_cast<float>(kLoudestVolume / span * slider->GetValue());
    m_converter.SetVolumeScale(scale);
    ShowValue(Volume, wxString::Format("%.01f", scale));
}

void SettingsPage::OnMinBitrate()
{
    const int minimum = Position(MinBitrate);
    if (Position(MaxBitrate) < minimum) {
        SetSlider(MaxBitrate, minimum);
        OnMaxBitrate();
    }
    m_converter.SetMinBitrate(minimum);
    ShowValue(MinBitrate, wxString::Format("%d", minimum));
}

void SettingsPage::OnMaxBitrate()
{
    const int maximum = Position(MaxBitrate);
    if (maximum < Position(MinBitrate)) {
        SetSlider(MinBitrate, maximum);
        OnMinBitrate();
    }
    m_converter.SetMaxBitrate(maximum);
    ShowValue(MaxBitrate, wxString::Format("%d", maximum));
}

void SettingsPage::OnQuality()
{
    m_converter.SetQuality(Position(Quality));
    ShowValue(Quality, wxString::Format("%d", Position(Quality)));
}

void SettingsPage::OnOutputDir()
{
    const wxString folder = m_picker->GetPath();
    if (m_outputPage) m_outputPage->SetFolder(folder);
    m_converter.SetOutputFolder(ToFsPath(folder));
}

void SettingsPage::OnTemplateText(wxCommandEvent& event)
{
    const auto field = std::find(m_templates.begin(), m_templates.end(), event.GetEventObject());
    if (field == m_templates.end()) return;
    const WideText text = ToWideText((*field)->GetValue());
    switch (field - m_templates.begin()) {
    case BookHeader: m_converter.SetBookHeader(text); break;
    case FragmentHeader: m_converter.SetFragmentHeader(text); break;
    case FragmentFooter: m_converter.SetFragmentFooter(text); break;
    case BookFooter: m_converter.SetBookFooter(text); break;
    }
}
