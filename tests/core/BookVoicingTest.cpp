// The batch's voices: the first voice offered is the default, and a label chooses only a voice
// that is offered.
#include <gtest/gtest.h>

#include <string>

#include "BookVoicing.h"
#include "PluginRegistry.h"
#include "TestFolder.h"
#include "VoiceLabel.h"

TEST(BookVoicing, TheFirstVoiceIsTheDefaultAndALabelNamesAnOfferedVoice)
{
    PluginRegistry registry;
    TestFolder folder;
    // The dictionary folder lies inside the test folder.
    const BookVoicing voicing(registry, folder / "preprocessor");
    ASSERT_GT(voicing.Voices().size(), 1u) << "the built-in engines offer voices";
    const VoiceDescriptor first = voicing.Voices().front().voice;
    const VoiceDescriptor last = voicing.Voices().back().voice;
    // With no label given, the voice is the first one offered.
    EXPECT_EQ(voicing.Voice(), first);

    const struct {
        std::string label;
        bool offered;
        VoiceDescriptor voice;
    } cases[] = {
        {"", true, first},
        {VoiceLabel(last), true, last},
        {"No\\Body", false, {}},
        {ToUtf8(last.voiceName), false, {}},        // no backslash
        {"\\" + ToUtf8(last.voiceName), false, {}}, // no engine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Choose gives either the voice or a failure.
        const Result<VoiceDescriptor> voice = voicing.Choose(c.label);
        EXPECT_EQ(static_cast<bool>(voice), c.offered);
        if (c.offered) {
            EXPECT_EQ(*voice, c.voice);
        } else {
            // The failure quotes the label exactly as it was passed, even when that label is empty
            // of an engine or a backslash.
            EXPECT_EQ(voice.Why().Line(), "no voice '" + c.label + "'");
        }
    }
}
