#include "Templates.h"

#include <string_view>

AnnouncementTemplates TemplatesOf(const ConversionSettings& settings)
{
    return {settings.bookHeader, settings.bookFooter, settings.fragmentHeader, settings.fragmentFooter};
}

WideText ExpandTemplate(const WideText& tmpl, const Fragment& fragment, const TagSet& tags)
{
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

    const std::u16string_view in(tmpl);
    WideText out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        bool replaced = false;
        if (in[i] == u'%') {
            for (const auto& p : placeholders) {
                if (in.compare(i, p.name.size(), p.name) == 0) {
                    out += p.value;
                    i += p.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += in[i++];
    }
    return out;
}

WideText FrameText(const WideText& text, const Fragment& fragment, const TagSet& tags,
                   const AnnouncementTemplates& templates)
{
    // 64-bit so that a count of 0 or a huge index cannot wrap the comparisons.
    const int64_t index = fragment.index;
    const int64_t count = fragment.count;

    WideText out;
    if (index == 0) out = ExpandTemplate(templates.bookHeader, fragment, tags);
    if (index > 0) out = ExpandTemplate(templates.fragmentHeader, fragment, tags);
    out += text;
    if (index < count - 1) out += ExpandTemplate(templates.fragmentFooter, fragment, tags);
    if (index + 1 == count) out += ExpandTemplate(templates.bookFooter, fragment, tags);
    return out;
}
