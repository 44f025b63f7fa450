/*
 * Turns the settings' four announcement templates and pause lengths into the frame spoken around
 * each fragment. TemplatesOf copies them from the settings and clears the fragment header and
 * footer where they are still defaults but not wanted. BookTemplates then puts each template that
 * still equals its row's default key into the book's language. FrameOf picks the templates for a
 * fragment by its index and count, and ExpandTemplate fills their placeholders from the fragment
 * and the tags.
 */
#include "Templates.h"

#include <string_view>

#include "Catalogs.h"
#include "SettingRows.h"

namespace {

constexpr Setting kTemplateSettings[] = {Setting::BookHeader, Setting::BookFooter, Setting::FragmentHeader,
                                         Setting::FragmentFooter};

// Any id other than the first three, FragmentFooter included, maps to the fragment footer.
WideText* TemplateOf(AnnouncementTemplates& templates, Setting id)
{
    switch (id) {
    case Setting::BookHeader: return &templates.bookHeader;
    case Setting::BookFooter: return &templates.bookFooter;
    case Setting::FragmentHeader: return &templates.fragmentHeader;
    default: return &templates.fragmentFooter;
    }
}

/// The new user's default of a template's row, as its key; empty for a row without one.
WideText DefaultKey(Setting id)
{
    const char* key = RowOf(id).newText;
    return key ? FromUtf8(key) : WideText();
}

} // namespace

AnnouncementTemplates TemplatesOf(const ConversionSettings& settings)
{
    AnnouncementTemplates templates{settings.bookHeader, settings.bookFooter, settings.fragmentHeader,
                                    settings.fragmentFooter,
                                    {settings.chapterPauseMs, settings.headingPauseMs, settings.paragraphPauseMs}};
    if (settings.chapters || settings.output != OutputFormat::Fragments) {
        for (Setting id : {Setting::FragmentHeader, Setting::FragmentFooter}) {
            WideText& text = *TemplateOf(templates, id);
            // Only a template still equal to its default key is cleared; a typed one is kept. The
            // emptiness test keeps an empty template from matching a row without a default, whose
            // key is empty too.
            if (!text.empty() && text == DefaultKey(id)) text.clear();
        }
    }
    return templates;
}

AnnouncementTemplates BookTemplates(AnnouncementTemplates templates, const std::string& language)
{
    for (Setting id : kTemplateSettings) {
        WideText& text = *TemplateOf(templates, id);
        // Typed and empty templates pass through unchanged. A default key with no words in that
        // language's catalog becomes empty, so nothing is spoken for it.
        if (text.empty() || text != DefaultKey(id)) continue;
        const std::optional<std::string> words = CatalogText(RowOf(id).newText, language);
        text = words ? FromUtf8(*words) : WideText();
    }
    return templates;
}

WideText ExpandTemplate(const WideText& tmpl, const Fragment& fragment, const TagSet& tags)
{
    // Fragments are counted from one when spoken: index 0 reads as 1.
    const WideText fragId = ToWide(static_cast<uint32_t>(fragment.index) + 1u);
    const WideText numFrags = ToWide(static_cast<uint32_t>(fragment.count));
    const struct {
        std::u16string_view name;
        const WideText& value;
    } placeholders[] = {
        {u"%fragid%", fragId},         {u"%numfrags%", numFrags},    {u"%booktitle%", tags.title},
        {u"%bookauthor%", tags.author}, {u"%bookgenre%", tags.genre}, {u"%bookalbum%", tags.album},
        {u"%bookyear%", tags.year},     {u"%chaptertitle%", fragment.chapterTitle},
    };

    // A field the book leaves empty takes the separator that would stand before it along
    // ("Title, ." is read "Title comma dot"), or after it where it opens the text.
    const auto isSeparator = [](char16_t c) { return c == u' ' || c == u',' || c == u';' || c == u':' || c == u'-'; };
    const std::u16string_view in(tmpl);
    WideText out;
    out.reserve(in.size());
    size_t i = 0;
    bool dropSeparator = false;
    while (i < in.size()) {
        bool replaced = false;
        if (in[i] == u'%') {
            for (const auto& p : placeholders) {
                if (in.compare(i, p.name.size(), p.name) == 0) {
                    // Example: "%booktitle%, %bookyear%, %bookauthor%" with no year strips "Title,
                    // " back to "Title", keeps the next ", ", and gives "Title, Author". With no
                    // title, "%booktitle%: part %fragid%" leaves out empty, so the ": " is
                    // skipped, giving "part 2" at index 1.
                    if (p.value.empty()) {
                        while (!out.empty() && isSeparator(out.back())) out.pop_back();
                        dropSeparator = out.empty();
                    } else {
                        out += p.value;
                        dropSeparator = false;
                    }
                    // Advancing over the name in the input, not in the output, keeps an inserted
                    // value from being scanned for placeholders.
                    i += p.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A '%' that opens no known placeholder falls through and is copied as is.
        if (replaced) continue;
        if (dropSeparator && isSeparator(in[i])) {
            ++i;
            continue;
        }
        dropSeparator = false;
        out += in[i++];
    }
    return out;
}

FragmentFrame FrameOf(const Fragment& fragment, const TagSet& tags, const AnnouncementTemplates& templates)
{
    // 64-bit so that a count of 0 or a huge index cannot wrap the comparisons.
    const int64_t index = fragment.index;
    const int64_t count = fragment.count;

    FragmentFrame frame;
    if (index == 0) frame.header = ExpandTemplate(templates.bookHeader, fragment, tags);
    if (index > 0) frame.header = ExpandTemplate(templates.fragmentHeader, fragment, tags);
    // A one-fragment book (index 0, count 1) gets the book header and only the book footer. With
    // count 0, neither footer condition holds.
    if (index < count - 1) frame.footer += ExpandTemplate(templates.fragmentFooter, fragment, tags);
    if (index + 1 == count) frame.footer += ExpandTemplate(templates.bookFooter, fragment, tags);
    return frame;
}

WideText FrameText(const WideText& text, const Fragment& fragment, const TagSet& tags,
                   const AnnouncementTemplates& templates)
{
    const FragmentFrame frame = FrameOf(fragment, tags, templates);
    return frame.header + text + frame.footer;
}
