#pragma once
// The settings page: every conversion setting as a control whose change goes straight into the
// converter, read from the settings file when the page is built and written when it goes.

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Converter;
class OutputPage;
class wxComboBox;
class wxCommandEvent;
class wxDirPickerCtrl;
class wxFileDirPickerEvent;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

/// Speaks the voice sample once the user has left voice, rate and pitch alone for half a second:
/// a drag across a slider arms it at every step and gives one sample at the end. GUI thread only.
class PreviewTimer : public wxTimer {
public:
    static constexpr int kTickMs = 100;
    static constexpr uint32_t kQuietMs = 500;

    /// Starts ticking at once; preview is what speaks the sample.
    explicit PreviewTimer(std::function<void()> preview);

    /// Moves the quiet time's start to now.
    void Arm();
    void Notify() override;

    void SetPreview(std::function<void()> preview) { m_preview = std::move(preview); }

private:
    std::function<void()> m_preview;
    bool m_armed = false;
    uint32_t m_stamp = 0;
};

/// The notebook's settings page. Builds its controls, pushes their initial values into the
/// converter, then loads the settings file; the destructor saves it. GUI thread only.
class SettingsPage : public wxScrolledWindow {
public:
    static constexpr wxWindowID kId = 6005;
    static constexpr wxWindowID kVoiceId = 6009;
    static constexpr wxWindowID kOutputFolderId = 6007;

    /// The sliders, in the order of the table that builds them.
    enum Slider { ThreadCount, FragmentSize, Rate, Pitch, Volume, MinBitrate, MaxBitrate, Quality, SliderCount };
    /// The announcement templates, in layout order.
    enum Template { BookHeader, FragmentHeader, FragmentFooter, BookFooter, TemplateCount };

    /// outputPage may be null (then only the converter learns of a new output folder).
    SettingsPage(wxWindow* parent, const wxString& defaultOutputFolder, const wxString& settingsFilePath,
                 Converter& converter, wxWindow* frame, OutputPage* outputPage);
    ~SettingsPage() override;

    /// Sets every control from the settings file at path (defaults for what it lacks) and runs
    /// each control's handler, so the converter and the value labels follow.
    void LoadSettings(const wxString& path);
    /// Writes every control's value to the settings file at path, keeping the lines it does not
    /// know. False when the folder or file cannot be written (said on standard error).
    bool SaveSettings(const wxString& path) const;

    /// Replaces what the preview timer calls (the converter's StartPreview): for tests.
    void SetPreviewAction(std::function<void()> preview);

    wxSlider* SliderControl(Slider slider) const { return m_sliders[slider]; }
    wxStaticText* ValueLabel(Slider slider) const { return m_labels[slider]; }
    wxComboBox* VoiceList() const { return m_voiceList; }
    wxDirPickerCtrl* OutputFolderPicker() const { return m_picker; }
    wxTextCtrl* TemplateField(Template field) const { return m_templates[field]; }

protected:
    /// The whole page, but no taller than most of the screen: beyond that the page scrolls.
    wxSize DoGetBestSize() const override;

private:
    struct SliderSpec;
    static const SliderSpec kSliders[SliderCount];

    void AddSliderRow(wxSizer* sizer, Slider slider);
    void SetSlider(Slider slider, long value);
    void RunHandler(Slider slider);
    int Position(Slider slider) const;
    void ShowValue(Slider slider, const wxString& text);
    void ArmPreview();

    void OnVoice();
    void OnRate();
    void OnPitch();
    void OnThreadCount();
    void OnFragmentSize();
    void OnVolume();
    void OnMinBitrate();
    void OnMaxBitrate();
    void OnQuality();
    void OnOutputDir();
    void OnTemplateText(wxCommandEvent& event);

    wxWindow* m_frame;
    Converter& m_converter;
    OutputPage* m_outputPage;
    std::array<wxSlider*, SliderCount> m_sliders{};
    std::array<wxStaticText*, SliderCount> m_labels{};
    wxComboBox* m_voiceList = nullptr;
    wxDirPickerCtrl* m_picker = nullptr;
    std::array<wxTextCtrl*, TemplateCount> m_templates{};
    wxString m_settingsFilePath;
    std::unique_ptr<PreviewTimer> m_preview;
};
