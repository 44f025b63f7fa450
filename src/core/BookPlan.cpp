/*
 * Builds a book's plan in one pass. The output, tags and joined tags come first; then the book is
 * cut and each fragment is composed with the rules and the language's templates. Each fragment's
 * fingerprint and chapter are recorded before its text moves into spoken, so spoken, fingerprints
 * and fragmentChapters share indexes. Chapter marks are made once all fragments are known. The
 * plan binds the caller's rules by reference.
 */
#include "BookPlan.h"

#include "CutBook.h"
#include "SpokenText.h"

AnnouncementTemplates SettingsTemplates(const ConversionSettings& settings)
{
    return TemplatesOf(settings);
}

BookPlan Plan(const ConversionSettings& settings, const BookRecord& book, const VoiceDescriptor& voice,
              const std::vector<PreprocessorRule>& rules)
{
    const TagSet tags = BookTags(book, voice);
    // The braces follow BookPlan's member order; the empty and default entries are filled below.
    BookPlan plan{voice,
                  rules,
                  BookOutput(settings.outputFolder, book.title, book.key, settings.output),
                  tags,
                  JoinedBookTags(tags),
                  {},
                  {},
                  {},
                  false,
                  {},
                  TimedTextFormat::None,
                  TimedTextFormat::None,
                  false};
    std::vector<Fragment> fragments = CutBook(book, settings.fragmentSize, settings.chapters);
    const AnnouncementTemplates templates = BookTemplates(SettingsTemplates(settings), book.language);
    // As the scheduler tells it: a book is cut at its chapters when its first piece is a chapter's.
    plan.byChapters = !fragments.empty() && fragments.front().chapterParts > 0;
    for (Fragment& fragment : fragments) {
        ComposeSpokenText(fragment, plan.tags, rules, templates);
        // Hashed before the move below leaves fragment.text emptied.
        plan.fingerprints.push_back(TextHash(fragment.text));
        plan.fragmentChapters.push_back({fragment.chapter, fragment.chapterTitle});
        plan.spoken.push_back(std::move(fragment.text));
    }
    plan.chapters = ChapterMarks(book.title, plan.fragmentChapters, plan.byChapters);
    plan.fragmentTimedText = FragmentTimedText(settings);
    plan.timedText = settings.timedText;
    plan.readAlong = settings.readAlong;
    return plan;
}
