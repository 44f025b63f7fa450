#pragma once
// The exact text a fragment is spoken as: the dictionaries' rewrite of its piece of the book,
// framed by the announcements. The scheduler and the command line's listing share this, so the
// fingerprints they give always agree.

#include <cstdint>
#include <vector>

#include "PreprocessorRules.h"
#include "Records.h"
#include "Templates.h"

/// Rewrites the fragment's text in place into what will be spoken: rules first, then the
/// announcements, which the rules never see; and sets its breaks: the templates' pauses between
/// paragraphs, before a heading and after it, and between an announcement and the text. Thread
/// that owns the rules.
void ComposeSpokenText(Fragment& fragment, const TagSet& tags, const std::vector<PreprocessorRule>& rules,
                       const AnnouncementTemplates& templates);

/// The book's tags as a TagSet; a book that names no narrator of its own is read by voice (none
/// when voice is empty). Any thread.
TagSet BookTags(const BookRecord& book, const VoiceDescriptor& voice = {});

/// The album tag a book's files carry: its album, else its title, so that a player keeps the
/// book together under it. Any thread.
WideText ShelfAlbum(const TagSet& tags);

/// Every fragment of the book as it will be spoken, in order, its announcements in the book's
/// language (BookTemplates). Thread that owns the rules.
std::vector<WideText> SpokenFragmentTexts(const BookRecord& book, uint32_t fragmentSize, bool byChapters,
                                          const std::vector<PreprocessorRule>& rules,
                                          const AnnouncementTemplates& templates);
