#pragma once
// What a book becomes under a conversion's settings, decided in one place: the voice that speaks
// it, its fragments as they will be spoken and their fingerprints, the chapter marks and tags of
// its files, and where they land. The converter, the progress checks and the command line's
// listings read a plan rather than compose any of it again.

#include <cstdint>
#include <vector>

#include "JoinAudio.h"
#include "JoinBook.h"
#include "OutputLayout.h"
#include "PreprocessorRules.h"
#include "Records.h"
#include "Templates.h"
#include "TimedText.h"

/// One book's plan; the rules are the caller's and must outlive it.
struct BookPlan {
    VoiceDescriptor voice;
    const std::vector<PreprocessorRule>& rules;
    BookOutput output;
    /// The book's tags, its album left as the book holds it (the announcements read them).
    TagSet tags;
    /// The joined file's tags (JoinedBookTags); the cover is left to the caller.
    JoinTags joinedTags;
    /// Every fragment as it will be spoken (rules, then announcements), in order.
    std::vector<WideText> spoken;
    /// TextHash of each spoken fragment: what its file's comment carries.
    std::vector<uint32_t> fingerprints;
    /// Where each fragment stands among the chapters, and whether the book is cut at its chapters.
    std::vector<FragmentChapter> fragmentChapters;
    bool byChapters = false;
    /// The chapter marks of the book's joined file.
    std::vector<JoinChapter> chapters;
    /// The timed text beside each fragment's file and beside the joined file, and whether a
    /// read-along book stands beside the joined file.
    TimedTextFormat fragmentTimedText = TimedTextFormat::None;
    TimedTextFormat timedText = TimedTextFormat::None;
    bool readAlong = false;
};

/// The announcements the settings frame every fragment with. Any thread.
AnnouncementTemplates SettingsTemplates(const ConversionSettings& settings);

/// The book as these settings make it: cut by their fragment size and chapter setting, spoken by
/// voice with rules, framed by their announcements, and laid out in their output folder and
/// format. Thread that owns the rules.
BookPlan Plan(const ConversionSettings& settings, const BookRecord& book, const VoiceDescriptor& voice,
              const std::vector<PreprocessorRule>& rules);
