/*
 * Writes an XMP packet as plain text and finds the PDF/A part and conformance in one by text
 * search. On writing, each optional value first goes through DropXmlIllegal, is skipped when
 * nothing is left, and is escaped and encoded to UTF-8 as PacketText appends it. On reading, the
 * packet is decoded to UTF-16, the prefixes bound to the identification namespace are collected,
 * and each is tried as an element and then as an attribute until one gives both values. Nesting,
 * XML comments and namespace scopes play no part in the reading.
 */
#include "operations/pdfa/XmpPacketBuilder.h"

#include <algorithm>
#include <vector>

#include "core/support/DateTime.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine::XmpPacketBuilder {

namespace {

constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kXmpNs = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kPdfNs = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kPdfAIdNs = "http://www.aiim.org/pdfa/ns/id/";

// Also false for a value that is present but empty. The packet builder tests the cleaned text, so
// a title made of control characters only writes no element at all.
bool HasText(const OptionalText& value) { return value.has_value() && !value->empty(); }

// "yyyy-MM-ddTHH:mm:ss+00:00" of a UTC time.
std::string FormatXmpDate(const DateTime& utc) {
    int year = 0, month = 0, day = 0;
    utc.GetDate(year, month, day);
    std::string s = Numbers::FormatIntPadded(year, 4);
    s += '-';
    s += Numbers::FormatIntPadded(month, 2);
    s += '-';
    s += Numbers::FormatIntPadded(day, 2);
    s += 'T';
    s += Numbers::FormatIntPadded(utc.Hour(), 2);
    s += ':';
    s += Numbers::FormatIntPadded(utc.Minute(), 2);
    s += ':';
    s += Numbers::FormatIntPadded(utc.Second(), 2);
    s += "+00:00";
    return s;
}

// Collects the packet as UTF-8 text. Element is the one place that escapes and encodes a value;
// Line, Raw and the tag arguments are appended as they come, so document text must go through
// Element or through Alt, which uses it.
class PacketText {
public:
    void Line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }
    void Element(std::string_view open, const std::u16string& value, std::string_view close) {
        out_ += open;
        out_ += Text::Utf8Encode(EscapeXml(value));
        out_ += close;
        out_ += '\n';
    }
    void DescriptionStart(std::string_view prefix, std::string_view uri) {
        Line("<rdf:Description rdf:about=\"\"");
        out_ += "  xmlns:";
        out_ += prefix;
        out_ += "=\"";
        out_ += uri;
        Line("\">");
    }
    // Writes a language alternative, the form XMP prescribes for dc:title and dc:description, with
    // x-default as its single entry.
    void Alt(std::string_view tag, const std::u16string& value) {
        out_ += "  <";
        out_ += tag;
        Line(">");
        Line("    <rdf:Alt>");
        Element("      <rdf:li xml:lang=\"x-default\">", value, "</rdf:li>");
        Line("    </rdf:Alt>");
        out_ += "  </";
        out_ += tag;
        Line(">");
    }
    void Raw(std::string_view text) { out_ += text; }
    Bytes Take() { return Text::StringToBytes(out_); }

private:
    std::string out_;
};

}  // namespace

std::pair<std::string, std::string> GetPdfAIdValues(PdfALevel level) {
    switch (level) {
        case PdfALevel::PdfA1b: return {"1", "B"};
        case PdfALevel::PdfA2b: return {"2", "B"};
        case PdfALevel::PdfA3b: return {"3", "B"};
        case PdfALevel::PdfA2u: return {"2", "U"};
        case PdfALevel::PdfA3u: return {"3", "U"};
    }
    return {"3", "B"};
}

// One pass over the source characters, so the ampersand of an entity just written is not escaped a
// second time.
std::u16string EscapeXml(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'&': out += u"&amp;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&apos;"; break;
            // XML reads a raw carriage return back as a line feed.
            case u'\r': out += u"&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

std::u16string DropXmlIllegal(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate is kept only together with the low one after it, and ++i takes both
            // in one step. With D83D 0061, the D83D is dropped and the letter a is kept by the
            // next round.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
        if (c == 0xFFFE || c == 0xFFFF) continue;
        out += c;
    }
    return out;
}

std::vector<std::u16string> SplitKeywords(std::u16string_view keywords) {
    std::vector<std::u16string> pieces;
    size_t start = 0;
    while (start <= keywords.size()) {
        size_t end = keywords.find_first_of(u",;", start);
        if (end == std::u16string_view::npos) end = keywords.size();
        std::u16string_view piece = Unicode::Trim(keywords.substr(start, end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        // Steps over the separator; at the end of the text it makes start one more than the size,
        // which ends the loop. For "a; b,,c" (size 7) start runs 0, 2, 5, 6, 8 and the pieces are
        // a, b and c.
        start = end + 1;
    }
    return pieces;
}

Bytes BuildPdfAPacket(const OptionalText& title, const OptionalText& author, const OptionalText& subject,
                      const OptionalText& creator, const OptionalText& keywords, PdfALevel level) {
    const DateTime now = DateTime::UtcNow().ToUniversalTime();
    return BuildPdfAPacket(title, author, subject, creator, keywords, level, now, now);
}

Bytes BuildPdfAPacket(const OptionalText& title, const OptionalText& author, const OptionalText& subject,
                      const OptionalText& creator, const OptionalText& keywords, PdfALevel level,
                      const DateTime& createdUtc, const DateTime& modifiedUtc) {
    auto clean = [](const OptionalText& value) -> OptionalText {
        if (!value) return std::nullopt;
        return DropXmlIllegal(*value);
    };
    const OptionalText titleText = clean(title), authorText = clean(author), subjectText = clean(subject),
                       creatorText = clean(creator), keywordText = clean(keywords);
    const auto [part, conformance] = GetPdfAIdValues(level);
    const std::string created = FormatXmpDate(createdUtc);
    const std::string modified = FormatXmpDate(modifiedUtc);

    PacketText p;
    // The begin attribute holds U+FEFF as its three UTF-8 bytes, which lets a scanner that finds
    // the packet inside a file tell its encoding. The id is the fixed one that the XMP
    // specification gives.
    p.Line("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    p.Line("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
    p.Raw("<rdf:RDF xmlns:rdf=\"");
    p.Raw(kRdfNs);
    p.Line("\">");

    p.DescriptionStart("dc", kDcNs);
    if (HasText(titleText)) p.Alt("dc:title", *titleText);
    if (HasText(authorText)) {
        p.Line("  <dc:creator>");
        p.Line("    <rdf:Seq>");
        p.Element("      <rdf:li>", *authorText, "</rdf:li>");
        p.Line("    </rdf:Seq>");
        p.Line("  </dc:creator>");
    }
    if (HasText(subjectText)) p.Alt("dc:description", *subjectText);
    // Keywords are stored twice: split into bag entries here, and whole as pdf:Keywords further
    // down. "a; b" gives the entries a and b, and the single string "a; b".
    if (HasText(keywordText)) {
        p.Line("  <dc:subject>");
        p.Line("    <rdf:Bag>");
        for (const std::u16string& keyword : SplitKeywords(*keywordText)) p.Element("      <rdf:li>", keyword, "</rdf:li>");
        p.Line("    </rdf:Bag>");
        p.Line("  </dc:subject>");
    }
    p.Line("</rdf:Description>");

    p.DescriptionStart("xmp", kXmpNs);
    if (HasText(creatorText)) p.Element("  <xmp:CreatorTool>", *creatorText, "</xmp:CreatorTool>");
    p.Line("  <xmp:CreateDate>" + created + "</xmp:CreateDate>");
    p.Line("  <xmp:ModifyDate>" + modified + "</xmp:ModifyDate>");
    p.Line("</rdf:Description>");

    p.DescriptionStart("pdf", kPdfNs);
    p.Line("  <pdf:Producer>Vorn.Pagewright</pdf:Producer>");
    if (HasText(keywordText)) p.Element("  <pdf:Keywords>", *keywordText, "</pdf:Keywords>");
    p.Line("</rdf:Description>");

    p.DescriptionStart("pdfaid", kPdfAIdNs);
    p.Line("  <pdfaid:part>" + part + "</pdfaid:part>");
    p.Line("  <pdfaid:conformance>" + conformance + "</pdfaid:conformance>");
    p.Line("</rdf:Description>");

    p.Line("</rdf:RDF>");
    p.Line("</x:xmpmeta>");
    // Twenty lines of 80 spaces and a line feed leave 1620 bytes that a later editor can use to
    // change the packet in place; end="w" below marks the packet as writable.
    const std::string padding(80, ' ');
    for (int i = 0; i < 20; ++i) p.Line(padding);
    p.Raw("<?xpacket end=\"w\"?>");
    return p.Take();
}

std::optional<std::u16string> ReadElementText(std::u16string_view text, std::u16string_view name) {
    std::u16string open = u"<";
    open += name;
    size_t at = text.find(open);
    if (at == std::u16string_view::npos) return std::nullopt;
    // Skips any attributes up to the end of the start tag. With an element p:part holding 2 at the
    // start of the text, gt is 7, the closing tag starts at 9, and the one character between them
    // is the value.
    size_t gt = text.find(u'>', at + open.size());
    if (gt == std::u16string_view::npos) return std::nullopt;
    // A self-closing element has no text of its own; going on would read up to the closing tag of
    // a later element with the same name.
    if (text[gt - 1] == u'/') return std::nullopt;
    std::u16string close = u"</";
    close += name;
    close += u">";
    size_t end = text.find(close, gt + 1);
    if (end == std::u16string_view::npos) return std::nullopt;
    std::u16string_view inner = Unicode::Trim(text.substr(gt + 1, end - gt - 1));
    if (inner.empty()) return std::nullopt;
    return std::u16string(inner);
}

namespace {

bool IsXmpSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The prefixes the packet binds to the PDF/A identification namespace
// (xmlns:p="..." or '...'), "pdfaid" first: packets that use it without
// declaring it are read as before.
std::vector<std::u16string> PdfAIdPrefixes(std::u16string_view text) {
    std::vector<std::u16string> prefixes{u"pdfaid"};
    const std::u16string ns = Text::Latin1ToU16(kPdfAIdNs);
    // The 6 is the length of "xmlns:". A declaration that fails one of the checks below is passed
    // over and the search goes on, whatever element carries it.
    for (size_t at = text.find(u"xmlns:"); at != std::u16string_view::npos; at = text.find(u"xmlns:", at + 6)) {
        size_t end = at + 6;
        while (end < text.size() && text[end] != u'=' && !IsXmpSpace(text[end])) ++end;
        const std::u16string prefix(text.substr(at + 6, end - at - 6));
        while (end < text.size() && IsXmpSpace(text[end])) ++end;
        if (end >= text.size() || text[end] != u'=') continue;
        ++end;
        while (end < text.size() && IsXmpSpace(text[end])) ++end;
        if (end >= text.size() || (text[end] != u'"' && text[end] != u'\'')) continue;
        const char16_t quote = text[end];
        const size_t close = text.find(quote, end + 1);
        if (close == std::u16string_view::npos || text.substr(end + 1, close - end - 1) != ns) continue;
        if (!prefix.empty() && std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// The property as an element (<p:name>value</p:name>) or as an attribute
// of a description (p:name="value").
std::optional<std::u16string> ReadXmpProperty(std::u16string_view text, const std::u16string& qualified) {
    const std::u16string open = u"<" + qualified;
    for (size_t at = text.find(open); at != std::u16string_view::npos; at = text.find(open, at + 1)) {
        const size_t next = at + open.size();
        // A name that merely begins the same, such as p:partial for p:part, is passed over.
        if (next < text.size() && (text[next] == u'>' || IsXmpSpace(text[next]))) {
            if (std::optional<std::u16string> value = ReadElementText(text.substr(at), qualified)) return value;
            // The first element of exactly this name decides. If it is blank, self-closing or
            // unclosed, no later element is tried and the search turns to attributes.
            break;
        }
    }
    for (size_t at = text.find(qualified); at != std::u16string_view::npos; at = text.find(qualified, at + 1)) {
        // An attribute name follows white space. This rules out the name inside a start or closing
        // tag, and the name as the tail of a longer one.
        if (at == 0 || !IsXmpSpace(text[at - 1])) continue;
        size_t pos = at + qualified.size();
        while (pos < text.size() && IsXmpSpace(text[pos])) ++pos;
        if (pos >= text.size() || text[pos] != u'=') continue;
        ++pos;
        while (pos < text.size() && IsXmpSpace(text[pos])) ++pos;
        if (pos >= text.size() || (text[pos] != u'"' && text[pos] != u'\'')) continue;
        const size_t close = text.find(text[pos], pos + 1);
        if (close == std::u16string_view::npos) continue;
        std::u16string_view inner = Unicode::Trim(text.substr(pos + 1, close - pos - 1));
        if (!inner.empty()) return std::u16string(inner);
    }
    return std::nullopt;
}

}  // namespace

// Found is set only when one prefix gives both values. A packet with a part but no conformance
// under pdfaid returns that Part with Found false, so a filled Part alone does not mean a complete
// identification.
PdfAIdentification ReadPdfAIdentification(const Bytes& packet) {
    PdfAIdentification id;
    if (packet.empty()) return id;
    const std::u16string text = Text::Utf8Decode(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
    // The first prefix that gives both; else what the first one gives.
    bool first = true;
    for (const std::u16string& prefix : PdfAIdPrefixes(text)) {
        std::optional<std::u16string> part = ReadXmpProperty(text, prefix + u":part");
        std::optional<std::u16string> conformance = ReadXmpProperty(text, prefix + u":conformance");
        if (part && conformance) {
            id.Part = std::move(part);
            id.Conformance = std::move(conformance);
            id.Found = true;
            break;
        }
        if (first) {
            // The first prefix is pdfaid, so a lone part or conformance under another prefix is
            // not returned.
            id.Part = std::move(part);
            id.Conformance = std::move(conformance);
            first = false;
        }
    }
    return id;
}

}  // namespace Vorn::Pagewright::Engine::XmpPacketBuilder
