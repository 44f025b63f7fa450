#pragma once
// The settings page: every conversion setting as a control whose change goes straight into the
// converter, read from the settings file when the page is built and written when it goes.

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Records.h"
#include "SettingRows.h"

class Converter;
class OutputPage;
class wxComboBox;
class wxDirPickerCtrl;
class wxSizer;
class wxMouseEvent;
class wxButton;
class wxSlider;
class wxSpinCtrl;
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
    /// Speaks the sample at once (the Preview button), and not again when the quiet time ends.
    void SpeakNow();
    void Notify() override;

    void SetPreview(std::function<void()> preview) { m_preview = std::move(preview); }

private:
    std::function<void()> m_preview;
    bool m_armed = false;
    uint32_t m_stamp = 0;
};

/// The notebook's settings page: one control per setting row (SettingRows.h), under the headings
/// of their sections, in the table's order within each. Builds its controls, then loads the settings file, which hands every value to the
/// converter; the destructor saves it. GUI thread only.
class SettingsPage : public wxScrolledWindow {
public:
    static constexpr wxWindowID kId = 6005;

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

    /// The control of a setting: a wxSlider (a wxSpinCtrl for a count), wxCheckBox, wxTextCtrl, a
    /// read-only wxComboBox (a choice, the voice) or wxDirPickerCtrl (the folder), as its row says.
    wxWindow* GetControl(Setting id) const { return m_controls[static_cast<size_t>(id)]; }
    /// A slider's control; null for a count.
    wxSlider* GetSliderControl(Setting id) const;
    /// A count's control; null for other settings.
    wxSpinCtrl* GetSpinControl(Setting id) const;
    /// The button beside the voice that speaks the sample.
    wxButton* GetPreviewButton() const { return m_previewButton; }
    /// A slider's value label.
    wxStaticText* GetValueLabel(Setting id) const { return m_labels[static_cast<size_t>(id)]; }
    wxComboBox* GetVoiceList() const;
    wxDirPickerCtrl* GetOutputFolderPicker() const;
    wxTextCtrl* TemplateField(Setting id) const;

protected:
    /// The whole page, but no taller than most of the screen: beyond that the page scrolls.
    wxSize DoGetBestSize() const override;

private:
    void AddRow(wxSizer* sizer, const SettingRow& row);
    /// A slider, or a spin button for a count, under a caption with its value beside it.
    wxWindow* AddNumber(wxSizer* sizer, const SettingRow& row, wxStaticText*& captionText);
    /// The voice box, with its Preview button made beside it (laid out by AddRow).
    wxWindow* AddVoiceBox(const SettingRow& row);
    /// The control's value, as the settings file and the converter take it.
    SettingValue Value(Setting id) const;
    /// Puts a value into its control without raising the control's event.
    void Put(Setting id, const SettingValue& value);
    /// The control's handler: hands its value to the converter, drags a coupled setting along,
    /// updates the value label and arms the preview.
    void OnChange(Setting id);
    void OnSliderWheel(wxMouseEvent& event);
    void ArmPreview();
    void OnVoice();
    void AppendVoice(const VoiceDescriptor& voice);
    void OnOutputDir();

    wxWindow* m_frame;
    Converter& m_converter;
    OutputPage* m_outputPage;
    std::array<wxWindow*, kSettingCount> m_controls{};
    std::array<wxStaticText*, kSettingCount> m_labels{};
    wxString m_settingsFilePath;
    std::unique_ptr<PreviewTimer> m_preview;
    wxButton* m_previewButton = nullptr;
    /// Wheel rotation over the sliders not yet turned into whole lines (smooth scrolling sends
    /// fractions of a step).
    int m_wheel = 0;
    /// The voice of each entry of the voice list, in its order (by the names shown).
    std::vector<VoiceDescriptor> m_voices;
    /// The same voices in the engines' order, which the settings file's position counts in.
    std::vector<VoiceDescriptor> m_engineOrder;
};
