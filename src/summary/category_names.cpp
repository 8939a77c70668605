/*
 * Turns a spending category code into a display name. A fixed table answers known codes; any other
 * code is split at underscores into words, each with its first character upper-cased and the rest
 * lower-cased. decode_one reads text as UTF-8 one code point at a time, and a byte that cannot
 * start a valid sequence is copied through as it was, so case mapping neither drops nor rewrites
 * invalid input. Below 0x80 case mapping uses ASCII rules; above it, the C library's tables from a
 * C.UTF-8 locale, plus a small table of one-to-many upper-case mappings and special lower-casing
 * for capital sigma.
 */
#include "summary/category_names.hpp"

#include <array>
#include <cwctype>
#include <locale.h>
#include <utility>
#include <vector>
#include <wctype.h>

namespace tavolen::summary {
namespace {

// Matched exactly before any title-casing, so these codes get names a mechanical split would not
// give: "FOOD_AND_DRINK" becomes "Food & Drink" rather than "Food And Drink", and "TRANSFER_IN"
// becomes "Transfers In".
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kDisplayNames{{
    {"OTHER", "Other"},
    {"TRAVEL", "Travel"},
    {"INCOME", "Income"},
    {"MEDICAL", "Medical"},
    {"BANK_FEES", "Bank Fees"},
    {"TRANSFER_IN", "Transfers In"},
    {"TRANSFER_OUT", "Transfers Out"},
    {"ENTERTAINMENT", "Entertainment"},
    {"PERSONAL_CARE", "Personal Care"},
    {"LOAN_PAYMENTS", "Loan Payments"},
    {"FOOD_AND_DRINK", "Food & Drink"},
    {"TRANSPORTATION", "Transportation"},
    {"GENERAL_SERVICES", "General Services"},
    {"HOME_IMPROVEMENT", "Home Improvement"},
    {"RENT_AND_UTILITIES", "Rent & Utilities"},
    {"GENERAL_MERCHANDISE", "General Merchandise"},
    {"GOVERNMENT_AND_NON_PROFIT", "Government & Non-Profit"},
}};

// Code points as decoded from UTF-8; a byte that does not start a valid
// sequence is carried through unchanged so that no input is lost.
struct CodePoint {
    char32_t value;
    bool valid;
    // The input bytes of this code point: its whole sequence when valid, otherwise only the one
    // byte that was skipped.
    std::string_view raw;
};

// Reads one code point at pos and advances pos past it, by the sequence length when valid and by
// one byte otherwise, so a caller's loop always progresses. pos must be below text.size().
CodePoint decode_one(std::string_view text, size_t& pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const size_t start = pos;
    const unsigned char lead = byte(pos);
    // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte or anything above 0xF7 gives 0. For example, 0xC3 >> 5 is
    // 0x6, so the length is 2.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is invalid.
    if (length == 0 || start + length > text.size()) {
        ++pos;
        return {0, false, text.substr(start, 1)};
    }
    // Keeps the lead byte's payload bits: 0x7F >> length is 0x1F for 2 bytes, 0x0F for 3 and 0x07
    // for 4.
    char32_t value = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (size_t i = 1; i < length; ++i) {
        // Each following byte must be 10xxxxxx. On failure only the lead byte is consumed, so the
        // next bytes are decoded on their own.
        if ((byte(start + i) & 0xC0) != 0x80) {
            ++pos;
            return {0, false, text.substr(start, 1)};
        }
        value = (value << 6) | (byte(start + i) & 0x3F);
    }
    // Rejects overlong forms (0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80), values
    // past the Unicode range and surrogates.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return {0, false, text.substr(start, 1)};
    }
    pos += length;
    return {value, true, text.substr(start, length)};
}

// Encodes c as 1 to 4 UTF-8 bytes by its range; c is expected to be at most 0x10FFFF.
void append_utf8(std::string& out, char32_t c) {
    auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

// The C library's Unicode tables, independent of the process's global
// locale. Null when the UTF-8 locale is not installed: then only ASCII maps.
locale_t unicode_locale() {
    // Created once, on first call, and kept for the life of the process; initialisation of a
    // function-local static is thread-safe.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// ASCII maps by the offset of 32 without the locale, so ASCII still maps when unicode_locale() is
// null; other code points then come back unchanged.
char32_t simple_case(char32_t c, bool upper) {
    if (c < 0x80) {
        if (upper && c >= 'a' && c <= 'z') return c - 32;
        if (!upper && c >= 'A' && c <= 'Z') return c + 32;
        return c;
    }
    locale_t locale = unicode_locale();
    if (!locale) return c;
    const auto wide = static_cast<wint_t>(c);
    return static_cast<char32_t>(upper ? towupper_l(wide, locale) : towlower_l(wide, locale));
}

// Without the locale, non-ASCII never counts as a letter, which only affects the choice of sigma
// form.
bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    locale_t locale = unicode_locale();
    return locale && iswalpha_l(static_cast<wint_t>(c), locale);
}

// Upper-case mappings that turn one character into several (the C library
// only knows one-to-one mappings).
std::u32string_view expanding_upper(char32_t c) {
    // An empty view means no entry, and append_upper then falls back to the one-to-one mapping.
    switch (c) {
        case 0x00DF: return U"SS";
        case 0x0149: return U"\u02BCN";
        case 0x01F0: return U"J\u030C";
        case 0x0390: return U"\u0399\u0308\u0301";
        case 0x03B0: return U"\u03A5\u0308\u0301";
        case 0x0587: return U"\u0535\u0552";
        case 0x1E96: return U"H\u0331";
        case 0x1E97: return U"T\u0308";
        case 0x1E98: return U"W\u030A";
        case 0x1E99: return U"Y\u030A";
        case 0x1E9A: return U"A\u02BE";
        case 0xFB00: return U"FF";
        case 0xFB01: return U"FI";
        case 0xFB02: return U"FL";
        case 0xFB03: return U"FFI";
        case 0xFB04: return U"FFL";
        case 0xFB05: return U"ST";
        case 0xFB06: return U"ST";
        default: return {};
    }
}

// Invalid bytes are copied raw; otherwise a multi-character expansion wins over the one-to-one
// mapping.
void append_upper(std::string& out, const CodePoint& cp) {
    if (!cp.valid) {
        out += cp.raw;
        return;
    }
    auto expansion = expanding_upper(cp.value);
    if (expansion.empty()) {
        append_utf8(out, simple_case(cp.value, true));
        return;
    }
    for (char32_t c : expansion) append_utf8(out, c);
}

constexpr char32_t kCapitalSigma = 0x03A3;

// Lower-cases a whole run so that a capital sigma ending a word becomes the
// final form, as the Unicode rule asks.
void append_lower(std::string& out, std::string_view text) {
    // The whole run is decoded first because the sigma choice looks at both neighbours.
    std::vector<CodePoint> points;
    for (size_t pos = 0; pos < text.size();) points.push_back(decode_one(text, pos));
    for (size_t i = 0; i < points.size(); ++i) {
        const CodePoint& cp = points[i];
        if (!cp.valid) {
            out += cp.raw;
        } else if (cp.value == 0x0130) {
            out += "i\u0307";
        } else if (cp.value == kCapitalSigma) {
            // The final form is used only when a letter precedes and none follows. For "ΟΔΟΣ",
            // append_lower gets "ΔΟΣ", where Σ follows Ο with nothing after it, so it becomes ς
            // (when the locale is available).
            bool after_letter = i > 0 && points[i - 1].valid && is_letter(points[i - 1].value);
            bool before_letter = i + 1 < points.size() && points[i + 1].valid && is_letter(points[i + 1].value);
            append_utf8(out, after_letter && !before_letter ? char32_t{0x03C2} : char32_t{0x03C3});
        } else {
            append_utf8(out, simple_case(cp.value, false));
        }
    }
}

// Only the first code point is upper-cased. An empty piece adds nothing, but the caller still adds
// its space: "A__B" gives "A  B".
void append_word(std::string& out, std::string_view piece) {
    if (piece.empty()) return;
    size_t pos = 0;
    CodePoint first = decode_one(piece, pos);
    append_upper(out, first);
    append_lower(out, piece.substr(pos));
}

}  // namespace

// A linear scan of the 17 fixed names comes before any splitting.
std::string humanize_category(std::string_view code) {
    for (const auto& [known, name] : kDisplayNames)
        if (known == code) return std::string(name);

    std::string out;
    size_t start = 0;
    // Each underscore ends a word and becomes one space, and the last word runs to the end:
    // "CHILD_CARE" gives "Child" + " " + "Care". An empty code gives "".
    while (true) {
        size_t underscore = code.find('_', start);
        append_word(out, code.substr(start, underscore == std::string_view::npos ? std::string_view::npos
                                                                                  : underscore - start));
        if (underscore == std::string_view::npos) break;
        out.push_back(' ');
        start = underscore + 1;
    }
    return out;
}

}  // namespace tavolen::summary
