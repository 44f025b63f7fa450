/*
 * Checks, against tables of settings, how a speech setting maps to eSpeak's words per minute and
 * pitch, and to Flite's words per minute, pitch in hertz and duration stretch.
 */
#include <gtest/gtest.h>

#include "SpeechMappings.h"

TEST(SpeechMappings, EspeakRateIsAFactorOfThreeEachWayAndPitchIsLinear)
{
    struct Case { int32_t setting; int wpm; int pitch; };
    // Settings of 40 and −40 give the same results as 10 and −10, so settings outside that range
    // are clamped.
    const Case cases[] = {
        {0, 175, 50}, {10, 525, 100}, {-10, 80, 0}, {5, 303, 75}, {-5, 101, 25}, {40, 525, 100}, {-40, 80, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EspeakWordsPerMinute(c.setting), c.wpm) << c.setting;
        EXPECT_EQ(EspeakPitch(c.setting), c.pitch) << c.setting;
    }
}

TEST(SpeechMappings, FliteUsesTheWordsPerMinuteAndHertzScales)
{
    struct Case { int32_t setting; int wpm; int hz; };
    const Case cases[] = {{0, 130, 135}, {-10, 70, 80}, {10, 190, 190}, {-9, 76, 85}, {3, 148, 151}};
    for (const Case& c : cases) {
        EXPECT_EQ(FliteWordsPerMinute(c.setting), c.wpm) << c.setting;
        EXPECT_EQ(FlitePitchHz(c.setting), c.hz) << c.setting;
    }
    // The stretch is 130 over Flite's words per minute, so a setting of 10 gives 130/190.
    EXPECT_FLOAT_EQ(FliteDurationStretch(0), 1.0f);
    EXPECT_FLOAT_EQ(FliteDurationStretch(10), 130.0f / 190.0f);
    EXPECT_FLOAT_EQ(FliteDurationStretch(-10), 130.0f / 70.0f);
}
