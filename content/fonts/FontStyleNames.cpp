/*
 * Works out a font's family kind and its bold and italic flags from the text of its name alone.
 * Read normalises the name, then tries the two strict TeX patterns, each of which fills the whole
 * style on a match and ends the search. Otherwise the kind comes from the family prefix table or,
 * failing that, from words in the name, and the weight and slant come from the style part. A last
 * pass over the whole name fills only flags that are still unset. The flags are optionals, so
 * "unset" and "false" are different answers throughout.
 */
#include "content/fonts/FontStyleNames.h"

#include <string>

namespace Vorn::Pagewright::Engine {

namespace {

using Kind = NameStyle::Family;

bool NameHas(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
// substr clamps its length, so a name shorter than the part compares unequal and needs no length
// check.
bool NameStarts(std::string_view s, std::string_view part) { return s.substr(0, part.size()) == part; }

// The pattern readers, tables and word lists are all upper case, so every name must pass through
// here first. Only ASCII letters are changed.
std::string UpperName(std::string_view name) {
    // A subset prefix: six capitals (or, as some producers write it, six
    // letters and digits) and "+".
    if (name.size() > 7 && name[6] == '+') {
        bool tag = true;
        for (size_t i = 0; i < 6; ++i)
            tag = tag && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z') ||
                          (name[i] >= '0' && name[i] <= '9'));
        // "ABCDEF+CMBX12" becomes "CMBX12". The length test above ensures that at least one
        // character is left after the "+".
        if (tag) name.remove_prefix(7);
    }
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// TeX's Computer Modern names: CM, the shape letters, the design size
// (CMR10, CMBX12, CMSSBX10, CMTT8, CMBXTI10, CMMI10).
bool ReadComputerModern(const std::string& name, NameStyle& style) {
    if (!NameStarts(name, "CM") || name.size() < 3) return false;
    size_t end = 2;
    while (end < name.size() && name[end] >= 'A' && name[end] <= 'Z') ++end;
    // At least one shape letter with a digit right behind it is required. "CMUSERIF-BOLD" stops at
    // the "-" and is rejected here, which leaves it to the CMUSERIF entry of kFamilies.
    if (end == 2 || end == name.size() || name[end] < '0' || name[end] > '9') return false;
    const std::string_view shape = std::string_view(name).substr(2, end - 2);
    const bool sans = NameStarts(shape, "SS");
    // TT is tested before the SS prefix, so a typewriter shape is Mono whatever else it holds.
    style.Kind = NameHas(shape, "TT") ? Kind::Mono : sans ? Kind::Sans : Kind::Serif;
    // CMBXTI10 has the shape "BXTI", bold by BX and italic by TI; CMMIB10 has "MIB", bold by its
    // last letter and italic by its first two.
    style.Bold = NameHas(shape, "BX") || NameStarts(shape, "B") || shape.ends_with("B") || NameStarts(shape, "SSDC");
    style.Italic = NameHas(shape, "TI") || NameHas(shape, "SL") || NameStarts(shape, "MI") || NameStarts(shape, "ITT") ||
                   NameStarts(shape, "FI") || (sans && shape.substr(2).find('I') != std::string_view::npos);
    return true;
}

// The EC and TC names of the cm-super fonts: SF, EC or TC, two shape letters,
// the size (SFRM1000, ECBX1200, SFTT1000, SFSS1000).
bool ReadEcName(const std::string& name, NameStyle& style) {
    // The minimum length also makes the read of name[4] below valid.
    if (name.size() < 6 || !(NameStarts(name, "SF") || NameStarts(name, "EC") || NameStarts(name, "TC"))) return false;
    if (name[4] < '0' || name[4] > '9') return false;
    const std::string_view shape = std::string_view(name).substr(2, 2);
    struct Shape {
        const char* code;
        Kind kind;
        bool bold, italic;
    } shapes[] = {
        {"RM", Kind::Serif, false, false}, {"BX", Kind::Serif, true, false},  {"TI", Kind::Serif, false, true},
        {"SL", Kind::Serif, false, true},  {"BI", Kind::Serif, true, true},   {"BL", Kind::Serif, true, true},
        {"CC", Kind::Serif, false, false}, {"UI", Kind::Serif, false, true},  {"RB", Kind::Serif, true, false},
        {"TT", Kind::Mono, false, false},  {"IT", Kind::Mono, false, true},   {"ST", Kind::Mono, false, true},
        {"TC", Kind::Mono, false, false},  {"SS", Kind::Sans, false, false},  {"SX", Kind::Sans, true, false},
        {"SI", Kind::Sans, false, true},   {"SO", Kind::Sans, true, true},
    };
    for (const Shape& s : shapes) {
        if (shape != s.code) continue;
        style.Kind = s.kind;
        style.Bold = s.bold;
        style.Italic = s.italic;
        return true;
    }
    // An unlisted shape leaves the style untouched, so Read can go on to the family rules.
    return false;
}

// Families known by name: the kind, and whether their "Medi" and "Demi"
// faces are the bold ones (URW's short style words).
struct KnownFamily {
    const char* prefix;
    Kind kind;
    bool urw;
};
// Read takes the first prefix that matches. No entry begins with another, so their order is free;
// a new prefix that extends an existing one has to stand before it.
constexpr KnownFamily kFamilies[] = {
    {"NIMBUSROMNO9L", Kind::Serif, true}, {"NIMBUSROMAN", Kind::Serif, true},
    {"NIMBUSSANL", Kind::Sans, true},     {"NIMBUSSANS", Kind::Sans, true},
    {"NIMBUSMONL", Kind::Mono, true},     {"NIMBUSMONO", Kind::Mono, true},
    {"URWPALLADIO", Kind::Serif, true},   {"URWBOOKMAN", Kind::Serif, true},
    {"URWCHANCERY", Kind::Serif, true},   {"URWGOTHIC", Kind::Sans, true},
    {"CENTURYSCHL", Kind::Serif, true},   {"P052", Kind::Serif, true},
    {"C059", Kind::Serif, true},          {"Z003", Kind::Serif, true},
    {"TEXGYRETERMES", Kind::Serif, false}, {"TEXGYREPAGELLA", Kind::Serif, false},
    {"TEXGYREBONUM", Kind::Serif, false}, {"TEXGYRESCHOLA", Kind::Serif, false},
    {"TEXGYREHEROS", Kind::Sans, false},  {"TEXGYREADVENTOR", Kind::Sans, false},
    {"TEXGYRECURSOR", Kind::Mono, false}, {"LMROMAN", Kind::Serif, false},
    {"LMSANS", Kind::Sans, false},        {"LMMONO", Kind::Mono, false},
    {"LMTYPEWRITER", Kind::Mono, false},  {"LATINMODERNROMAN", Kind::Serif, false},
    {"LATINMODERNSANS", Kind::Sans, false}, {"LATINMODERNMONO", Kind::Mono, false},
    {"CMUSERIF", Kind::Serif, false},     {"CMUSANS", Kind::Sans, false},
    {"CMUTYPEWRITER", Kind::Mono, false},
};

// Words naming a serif, sans serif or monospaced family anywhere in a name.
void ReadFamilyWords(const std::string& name, NameStyle& style) {
    // Monospaced words win over all others, since such names often carry a second family word:
    // "DEJAVUSANSMONO" is Mono, not Sans.
    if (NameHas(name, "COURIER") || NameHas(name, "MONO") || NameHas(name, "CONSOL") || NameHas(name, "COUSINE") ||
        NameHas(name, "TYPEWRITER")) {
        style.Kind = Kind::Mono;
        return;
    }
    for (const char* serif : {"TIMES", "GEORGIA", "GARAMOND", "CAMBRIA", "PALATINO", "BOOKMAN", "MINION", "CASLON",
                              "BASKERVILLE", "CENTURY", "TINOS", "CHARTER", "UTOPIA", "LIBERTINE", "STIX",
                              "PALLADIO", "SCHOOLBOOK", "BOOKANTIQUA", "CONSTANTIA"})
        if (NameHas(name, serif)) style.Kind = Kind::Serif;
    // "SANSSERIF" contains "SERIF" too, so SANS rules this out and the loop below finds it.
    if (NameHas(name, "SERIF") && !NameHas(name, "SANS")) style.Kind = Kind::Serif;
    if (style.Kind == Kind::Unknown)
        for (const char* sans : {"SANS", "ARIAL", "HELVETICA", "ARIMO", "VERDANA", "TAHOMA", "CALIBRI", "SEGOE"})
            if (NameHas(name, sans)) style.Kind = Kind::Sans;
}

// The style words of the part after the family: "-BoldItalic", ",Bold",
// "-MediItal", "-BdIta", "10-Regular".
void ReadStyleWords(std::string_view part, bool urw, NameStyle& style) {
    // A semibold face counts as a regular weight: "SEMIBOLD" gives false for both flags and
    // "SEMIBOLDITALIC" only italic.
    const bool semi = NameHas(part, "SEMIBOLD") || NameHas(part, "DEMIBOLD") || NameHas(part, "SEMI-BOLD") ||
                      NameHas(part, "DEMI-BOLD") || NameHas(part, "SEMIBD");
    bool bold = (NameHas(part, "BOLD") && !semi) || NameHas(part, "BLACK") || NameHas(part, "HEAVY");
    // Runs after the semibold exclusion, so a URW "DEMIBOLD" is still bold. "BD" is accepted only
    // at the start of the part, as in "BDITA".
    if (urw) bold = bold || NameHas(part, "MEDI") || NameHas(part, "DEMI") || NameStarts(part, "BD");
    const bool italic = NameHas(part, "ITAL") || NameHas(part, "OBLI") || NameHas(part, "SLANT") || part.ends_with("ITA") ||
                        NameHas(part, "KURSIV");
    // Matters only when neither bold nor italic was found: it separates a name that says
    // "regular", which stores false twice, from one that says nothing.
    const bool regular = NameHas(part, "REGU") || NameHas(part, "ROMA") || NameHas(part, "BOOK") || NameHas(part, "LIGH") ||
                         NameHas(part, "NORMAL") || NameHas(part, "PLAIN") || NameHas(part, "MEDIUM") || semi;
    // A face named by any style word is named whole ("Oblique": not bold).
    if (!bold && !italic && !regular) return;
    style.Bold = bold;
    style.Italic = italic;
}

}  // namespace

NameStyle FontStyleNames::Read(std::string_view rawName) {
    NameStyle style;
    const std::string name = UpperName(rawName);
    if (ReadComputerModern(name, style) || ReadEcName(name, style)) return style;
    bool urw = false;
    // npos means that no table prefix matched.
    size_t familyEnd = std::string::npos;
    for (const KnownFamily& f : kFamilies) {
        if (!NameStarts(name, f.prefix)) continue;
        style.Kind = f.kind;
        urw = f.urw;
        familyEnd = std::string_view(f.prefix).size();
        break;
    }
    // Skipped for a table family, whose kind must not be overruled by words in the name.
    if (style.Kind == Kind::Unknown) ReadFamilyWords(name, style);
    // The style part: after a known family, else after the first "-" or
    // ","; from its first letter.
    size_t cut = familyEnd;
    if (cut == std::string::npos) {
        cut = name.find_first_of("-,");
        if (cut != std::string::npos) ++cut;
    }
    // "LMROMAN10-REGULAR" is cut at 7, then moves past "10-" to "REGULAR"; "C059-BDITA" gives
    // "BDITA". If no letter follows, the part is empty and both flags stay unset.
    if (cut != std::string::npos) {
        while (cut < name.size() && (name[cut] < 'A' || name[cut] > 'Z')) ++cut;
        ReadStyleWords(std::string_view(name).substr(cut), urw, style);
    }
    // Style words run into the family name ("ArialBold", "TimesNewRomanPS-BoldItalicMT").
    if (!style.Bold && NameHas(name, "BOLD") && !NameHas(name, "SEMIBOLD") && !NameHas(name, "DEMIBOLD")) style.Bold = true;
    // As with bold, this tests for an unset flag, not a false one, so an answer from
    // ReadStyleWords stands. "ARIALBOLD" has no separator and gets bold from this pass, while its
    // italic flag stays unset.
    if (!style.Italic && (NameHas(name, "ITALIC") || NameHas(name, "OBLIQUE"))) style.Italic = true;
    return style;
}

}  // namespace Vorn::Pagewright::Engine
