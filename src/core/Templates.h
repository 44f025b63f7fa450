#pragma once
// The spoken announcements that frame each fragment: the book's title at its start, where each
// fragment begins and ends, and when the book is over.

#include "Records.h"

/// The four announcement templates, as the settings hold them.
struct AnnouncementTemplates {
    WideText bookHeader;
    WideText bookFooter;
    WideText fragmentHeader;
    WideText fragmentFooter;
};

/// The four templates of these settings. Any thread.
AnnouncementTemplates TemplatesOf(const ConversionSettings& settings);

/// The template with every "%fragid%", "%numfrags%", "%booktitle%", "%bookauthor%",
/// "%bookgenre%", "%bookalbum%", "%bookyear%" and "%chaptertitle%" (the title of the chapter the
/// fragment belongs to; empty before the first) replaced; inserted values are not searched again.
/// Any thread.
WideText ExpandTemplate(const WideText& tmpl, const Fragment& fragment, const TagSet& tags);

/// The already-rewritten text framed for speaking: book header before the first fragment,
/// fragment header before every other, fragment footer after every fragment but the last, book
/// footer after the last; joined with nothing in between. Any thread.
WideText FrameText(const WideText& text, const Fragment& fragment, const TagSet& tags,
                   const AnnouncementTemplates& templates);
