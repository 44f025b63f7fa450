#include "SpokenText.h"

#include "CutBook.h"
#include "SpeechEngine.h"

void ComposeSpokenText(Fragment& fragment, const TagSet& tags, const std::vector<PreprocessorRule>& rules,
                       const AnnouncementTemplates& templates)
{
    ApplyRules(rules, fragment.text);
    fragment.text = FrameText(fragment.text, fragment, tags, templates);
}

TagSet BookTags(const BookRecord& book, const VoiceDescriptor& voice)
{
    TagSet tags;
    tags.title = book.title;
    tags.author = book.author;
    tags.album = book.album;
    tags.year = book.year;
    tags.genre = book.genre;
    tags.narrator = book.narrator.empty() ? VoiceShownName(voice.engineId, voice.voiceName) : book.narrator;
    tags.description = book.description;
    tags.publisher = book.publisher;
    tags.series = book.series;
    tags.seriesNumber = book.seriesNumber;
    tags.language = book.language;
    return tags;
}

WideText ShelfAlbum(const TagSet& tags)
{
    return tags.album.empty() ? tags.title : tags.album;
}

std::vector<WideText> SpokenFragmentTexts(const BookRecord& book, uint32_t fragmentSize, bool byChapters,
                                          const std::vector<PreprocessorRule>& rules,
                                          const AnnouncementTemplates& templates)
{
    std::vector<Fragment> fragments = CutBook(book, fragmentSize, byChapters);
    const TagSet tags = BookTags(book);
    std::vector<WideText> spoken;
    spoken.reserve(fragments.size());
    for (Fragment& fragment : fragments) {
        ComposeSpokenText(fragment, tags, rules, templates);
        spoken.push_back(std::move(fragment.text));
    }
    return spoken;
}
