#include "SpokenText.h"

#include "SplitText.h"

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

std::vector<WideText> SpokenFragmentTexts(const BookRecord& book, uint32_t fragmentSize,
                                          const std::vector<PreprocessorRule>& rules,
                                          const AnnouncementTemplates& templates)
{
    std::vector<WideText> pieces = SplitText(book.text, fragmentSize);
    const TagSet tags = BookTags(book);
    Fragment fragment;
    fragment.bookKey = book.key;
    fragment.count = static_cast<int32_t>(pieces.size());
    fragment.title = book.title;
    for (size_t i = 0; i < pieces.size(); ++i) {
        fragment.index = static_cast<int32_t>(i);
        fragment.text = std::move(pieces[i]);
        ComposeSpokenText(fragment, tags, rules, templates);
        pieces[i] = std::move(fragment.text);
    }
    return pieces;
}
