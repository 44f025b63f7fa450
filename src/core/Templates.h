#pragma once
// The spoken announcements that frame each fragment: the book's title at its start, where each
// fragment begins and ends, and when the book is over; and the silences between what is spoken.

#include <string>

#include "Records.h"

/// The silences a fragment's speech keeps, in milliseconds.
struct PauseLengths {
    uint32_t chapterMs = 0;   ///< before a chapter's heading
    uint32_t headingMs = 0;   ///< after a heading
    uint32_t paragraphMs = 0; ///< between paragraphs, and between an announcement and the text
};

/// The four announcement templates, as the settings hold them, and the pauses.
struct AnnouncementTemplates {
    WideText bookHeader;
    WideText bookFooter;
    WideText fragmentHeader;
    WideText fragmentFooter;
    PauseLengths pauses;
};

/// The four templates of these settings and their pauses. A template left at a new user's default
/// stays that default's key, for BookTemplates to put in the book's language; the fragment
/// header's and footer's are empty where chapters are cut apart or the book becomes one file
/// (chapter marks say where a part starts there). Any thread.
AnnouncementTemplates TemplatesOf(const ConversionSettings& settings);

/// The templates for a book in language (BCP 47): each default key in the words of that
/// language's catalog, or empty when no catalog speaks it; a typed template as typed. Any thread.
AnnouncementTemplates BookTemplates(AnnouncementTemplates templates, const std::string& language);

/// The announcements around one fragment: spoken before and after its text.
struct FragmentFrame {
    WideText header;
    WideText footer;
};

/// The book header before the first fragment, the fragment header before every other, the
/// fragment footer after every fragment but the last, the book footer after the last. Any thread.
FragmentFrame FrameOf(const Fragment& fragment, const TagSet& tags, const AnnouncementTemplates& templates);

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
