#include "operations/inspect/PdfStructureDump.h"

#include <algorithm>
#include <utility>

#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright {

namespace {

class Report {
public:
    void Line(std::u16string_view text = {}) {
        out_ += text;
        out_ += u'\n';
    }
    // A 16-wide label (labels are written at their width) and its value.
    void Field(std::u16string_view label, std::u16string_view value) {
        std::u16string line(label);
        line += value;
        Line(line);
    }
    std::u16string Take() { return std::move(out_); }

private:
    std::u16string out_;
};

std::u16string Int(int64_t v) { return Text::Latin1ToU16(Numbers::FormatInt(v)); }
std::u16string YesNo(bool v) { return v ? u"yes" : u"no"; }

// The text, then spaces up to the width.
void AppendPadded(std::u16string& out, std::u16string_view text, size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), u' ');
}

bool NonEmpty(const std::optional<std::u16string>& s) { return s && !s->empty(); }

// The entries by count, largest first; equal counts keep the map's order.
void CountSection(Report& r, std::u16string_view title, const PdfStructureDump::CountMap& map,
                  std::u16string_view prefix, size_t width) {
    r.Line();
    r.Line(title);
    if (map.empty()) {
        r.Line(u"(none)");
        return;
    }
    std::vector<std::pair<std::u16string, int32_t>> entries;
    for (const auto& kv : map) entries.emplace_back(kv.first, kv.second);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [key, count] : entries) {
        std::u16string line(prefix);
        AppendPadded(line, key, width);
        line += u' ';
        line += Int(count);
        r.Line(line);
    }
}

}  // namespace

std::u16string PdfStructureDump::ToString() const {
    Report r;
    r.Line(u"=== Vorn.Pagewright Structure Dump ===");
    if (NonEmpty(FileName)) r.Field(u"File:           ", *FileName);
    r.Field(u"Size:           ", Int(FileSizeBytes) + u" bytes");
    if (NonEmpty(LoadError)) {
        r.Field(u"Load error:     ", *LoadError);
        return r.Take();
    }
    r.Field(u"PDF version:    ", Version);
    r.Field(u"Pages:          ", Int(PageCount));
    r.Field(u"Objects:        ", Int(TotalObjects) + u" (xref entries: " + Int(XrefEntryCount) + u")");
    r.Field(u"Stream objects: ", Int(StreamObjectCount));
    r.Field(u"Xref streams:   ", YesNo(UsesXrefStreams));
    if (UnresolvableObjects > 0) r.Field(u"Unresolvable:   ", Int(UnresolvableObjects));
    if (NonEmpty(Producer)) r.Field(u"Producer:       ", *Producer);
    if (NonEmpty(Creator)) r.Field(u"Creator:        ", *Creator);

    r.Line();
    r.Line(u"--- Encryption ---");
    r.Field(u"Encrypted:      ", YesNo(IsEncrypted));
    if (IsEncrypted) {
        r.Field(u"Version (V):    ", Int(EncryptionVersion));
        r.Field(u"Revision (R):   ", Int(EncryptionRevision));
        r.Field(u"Key length:     ", Int(EncryptionKeyLengthBits) + u" bits");
        r.Field(u"Permissions:    0x", Text::Latin1ToU16(Numbers::FormatHex32(EncryptionPermissionFlags, 8)));
        const std::pair<std::u16string_view, const std::optional<std::u16string>*> names[] = {
            {u"Filter:         /", &EncryptionFilterName}, {u"SubFilter:      /", &EncryptionSubFilter},
            {u"StmF:           /", &EncryptionStmF},       {u"StrF:           /", &EncryptionStrF},
            {u"EFF:            /", &EncryptionEFF},
        };
        for (const auto& [label, value] : names)
            if (*value) r.Field(label, **value);
    }

    CountSection(r, u"--- Filter chains (streams) ---", FilterChains, u"  ", 40);
    CountSection(r, u"--- Font subtypes ---", FontSubtypes, u"  /", 20);
    CountSection(r, u"--- Font encodings ---", FontEncodings, u"  ", 20);

    r.Line();
    r.Line(u"--- Catalog flags ---");
    r.Field(u"AcroForm:       ", YesNo(HasAcroForm));
    r.Field(u"Signed:         ", YesNo(HasDigitalSignature));
    r.Field(u"EmbeddedFiles:  ", YesNo(HasEmbeddedFiles));
    r.Field(u"Portfolio:      ", YesNo(IsPortfolio));

    if (!UnsupportedStreams.empty()) {
        r.Line();
        r.Line(u"--- Unsupported / failing streams (" + Int(static_cast<int64_t>(UnsupportedStreams.size())) +
               u") ---");
        for (const UnsupportedStreamInfo& s : UnsupportedStreams) {
            std::u16string line = u"  obj " + Int(s.ObjectNumber) + u" filters=[" + s.FilterChain + u"]";
            if (s.SubType) line += u" subtype=/" + *s.SubType;
            line += u" len=" + Int(s.Length);
            r.Line(line);
            r.Line(u"    " + s.Error);
        }
    }
    if (!Notes.empty()) {
        r.Line();
        r.Line(u"--- Notes ---");
        for (const std::u16string& note : Notes) r.Line(u"  " + note);
    }
    return r.Take();
}

}  // namespace Vorn::Pagewright
