#include "PlainLetters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <unordered_map>
#include <vector>

namespace {

/// The small capitals, which have no compatibility mapping, and their letters.
char16_t SmallCapitalLetter(char32_t c)
{
    static const std::unordered_map<char32_t, char16_t> kLetters = {
        {0x1D00, u'a'}, {0x0299, u'b'}, {0x1D04, u'c'}, {0x1D05, u'd'}, {0x1D07, u'e'}, {0xA730, u'f'},
        {0x0262, u'g'}, {0x029C, u'h'}, {0x026A, u'i'}, {0x1D0A, u'j'}, {0x1D0B, u'k'}, {0x029F, u'l'},
        {0x1D0D, u'm'}, {0x0274, u'n'}, {0x1D0F, u'o'}, {0x1D18, u'p'}, {0xA7AF, u'q'}, {0x0280, u'r'},
        {0xA731, u's'}, {0x1D1B, u't'}, {0x1D1C, u'u'}, {0x1D20, u'v'}, {0x1D21, u'w'}, {0x028F, u'y'},
        {0x1D22, u'z'},
    };
    const auto found = kLetters.find(c);
    return found == kLetters.end() ? u'\0' : found->second;
}

bool IsPrivateUse(char32_t c)
{
    return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

/// Whether a character's compatibility mapping is to be used: letters, digits, the full-width
/// forms and the full-width blank. Other symbols (superscripts, fractions, the ellipsis) keep
/// their meaning only as they are.
bool FoldsToPlain(char32_t c)
{
    if ((c >= 0xFF01 && c <= 0xFFEE) || c == 0x3000) return true;
    const int32_t category = u_charType(static_cast<UChar32>(c));
    return category == U_UPPERCASE_LETTER || category == U_LOWERCASE_LETTER || category == U_TITLECASE_LETTER ||
           category == U_OTHER_LETTER || category == U_MODIFIER_LETTER || category == U_DECIMAL_DIGIT_NUMBER;
}

/// Visits the text a character at a time: visit(where it starts, its length, its replacement or
/// nullptr to keep it).
template <typename Visit>
void EachPlainCharacter(std::u16string_view text, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    // Books repeat the few characters they hold: each is looked up once.
    std::unordered_map<char32_t, WideText> cache;
    for (size_t i = 0; i < text.size();) {
        UChar32 c;
        size_t next = i;
        U16_NEXT(text.data(), next, text.size(), c);
        const char32_t cp = static_cast<char32_t>(c);
        const size_t length = next - i;
        if (cp < 0x80) {
            visit(i, length, nullptr);
        } else if (IsPrivateUse(cp)) {
            static const WideText kNothing;
            visit(i, length, &kNothing);
        } else if (const char16_t letter = SmallCapitalLetter(cp)) {
            const WideText replacement(1, letter);
            visit(i, length, &replacement);
        } else if (nfkc == nullptr || U_FAILURE(status) || nfkc->isInert(c) || !FoldsToPlain(cp)) {
            visit(i, length, nullptr);
        } else {
            auto found = cache.find(cp);
            if (found == cache.end()) {
                UErrorCode normalised = U_ZERO_ERROR;
                const icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString(c), normalised);
                WideText plain(reinterpret_cast<const char16_t*>(folded.getBuffer()), static_cast<size_t>(folded.length()));
                if (U_FAILURE(normalised)) plain = WideText(text.substr(i, length));
                found = cache.emplace(cp, std::move(plain)).first;
            }
            const bool same = found->second == text.substr(i, length);
            visit(i, length, same ? nullptr : &found->second);
        }
        i = next;
    }
}

} // namespace

WideText PlainLetters(std::u16string_view text)
{
    WideText out;
    out.reserve(text.size());
    EachPlainCharacter(text, [&](size_t at, size_t length, const WideText* replacement) {
        if (replacement != nullptr) out += *replacement;
        else out.append(text.substr(at, length));
    });
    return out;
}

void UsePlainLetters(BookRecord& book)
{
    // Most books hold none of these: their text is not copied.
    bool plain = true;
    EachPlainCharacter(book.text, [&](size_t, size_t, const WideText* replacement) { plain &= replacement == nullptr; });
    if (!plain) {
        // Where each chapter's old position lands: chapters are in the order of their positions.
        WideText out;
        out.reserve(book.text.size());
        size_t chapter = 0;
        std::vector<Chapter>& chapters = book.chapters;
        const auto moveChaptersUpTo = [&](size_t at) {
            for (; chapter < chapters.size() && chapters[chapter].position <= at; ++chapter) {
                chapters[chapter].position = static_cast<uint32_t>(out.size());
            }
        };
        EachPlainCharacter(book.text, [&](size_t at, size_t length, const WideText* replacement) {
            moveChaptersUpTo(at);
            if (replacement != nullptr) out += *replacement;
            else out.append(book.text, at, length);
        });
        for (; chapter < chapters.size(); ++chapter) chapters[chapter].position = static_cast<uint32_t>(out.size());
        book.text = std::move(out);
    }
    for (Chapter& chapter : book.chapters) chapter.title = PlainLetters(chapter.title);
}
