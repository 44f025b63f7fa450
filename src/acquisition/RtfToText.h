#pragma once
// Plain text from Rich Text Format, as a rich edit control would give it.

#include <string>
#include <string_view>
#include <vector>

#include "Records.h"
#include "WideText.h"

/// The visible text of an RTF document: every paragraph (and section) ends with one CR, \line
/// gives U+000B, \tab a tab; 8-bit text is decoded with its font's charset or the document's
/// code page; the font, colour and style tables, pictures, objects, headers, footers, document
/// information and every "\*" destination are left out; a hyperlink gives its visible text.
/// Bytes that do not begin with "{\rtf" give empty text; unbalanced braces and documents cut
/// short give what could be read. With headings, the paragraphs in an outline level (their own
/// \outlinelevel or their style's, or a style named "heading N") are added to it as chapters, in
/// order, their level the outline level + 1. With language, it receives the language (BCP 47, see
/// LanguageOfLcid) that \lang and \deflang give to most of the text's characters, or stays empty
/// when they name none. Any thread.
WideText RtfToText(std::string_view rtf, std::vector<Chapter>* headings = nullptr, std::string* language = nullptr);
