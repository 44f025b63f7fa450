#include "SpokenText.h"

#include "CutBook.h"

void ComposeSpokenText(Fragment& fragment, const TagSet& tags, const std::vector<PreprocessorRule>& rules,
                       const AnnouncementTemplates& templates)
{
    ApplyRules(rules, fragment.text);
    fragment.text = FrameText(fragment.text, fragment, tags, templates);
}

TagSet BookTags(const BookRecord& book)
{
    return TagSet{book.title, book.author, book.album, book.year, book.genre};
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
