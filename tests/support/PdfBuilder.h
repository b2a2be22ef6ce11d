#pragma once

// PDF files written by hand for tests, independent of the library's writers:
// numbered objects given as PDF syntax text, then a classic cross-reference
// table or a cross-reference stream, object streams, incremental sections
// chained with /Prev and an /Encrypt entry in the trailer. Offsets, /Size,
// /Length, /Prev and startxref are fixed up here.
//
//   PdfBuilder b;
//   b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
//   b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
//   b.FinishClassic("/Root 1 0 R");
//   b.BeginUpdate();                       // appended section
//   b.Object(2, "<< /Type /Pages /Kids [] /Count 0 /X 1 >>");
//   Bytes file = b.FinishClassic("/Root 1 0 R");

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

class PdfBuilder {
public:
    // One row of a cross-reference section: type 0 (free), 1 (at an offset)
    // or 2 (in an object stream); field2/field3 as in a cross-reference
    // stream (offset and generation, or stream number and index).
    struct Row {
        int type = 1;
        int64_t field2 = 0;
        int64_t field3 = 0;
    };

    struct XrefStreamOptions {
        std::array<int, 3> widths{1, 4, 2};
        // Object numbers listed, each as a subsection of one row, in this
        // order; empty: one subsection over 0 .. the stream's own number.
        std::vector<int32_t> order;
        // Field 3 of the free rows.
        int64_t freeGeneration = 0;
    };

    explicit PdfBuilder(std::string header = "%PDF-1.7\n") : text(std::move(header)) {}

    int64_t Size() const { return static_cast<int64_t>(text.size()); }
    void Raw(const std::string& s) { text += s; }

    // "num gen obj\n" + body + "\nendobj\n"; its row goes under `as`
    // (default: num). Returns the offset.
    int64_t Object(int32_t num, const std::string& body, int32_t gen = 0, std::optional<int32_t> as = {});
    // A stream object "<< /Length n entries >>"; `data` as stored.
    int64_t Stream(int32_t num, const std::string& entries, const std::string& data, int32_t gen = 0,
                   std::optional<int32_t> as = {});
    static std::string StreamBody(const std::string& entries, const std::string& data);
    // An object stream `num` holding the (number, object text) pairs, each
    // followed by `separator`; /N defaults to the count. Rows of type 2 are
    // recorded for the objects.
    int64_t ObjectStream(int32_t num, const std::vector<std::pair<int32_t, std::string>>& objects,
                         const std::string& extra = "", std::optional<int64_t> n = {},
                         const std::string& separator = " ");
    static std::string ObjectStreamBody(const std::vector<std::pair<int32_t, std::string>>& objects,
                                        const std::string& extra = "", std::optional<int64_t> n = {},
                                        const std::string& separator = " ");
    // The data of such a stream and its /First, for callers writing their
    // own dictionary; Packed() then records the rows.
    static std::pair<std::string, int64_t> ObjectStreamData(
        const std::vector<std::pair<int32_t, std::string>>& objects, const std::string& separator = " ");
    void Packed(int32_t objStm, const std::vector<int32_t>& numbers);

    // Row `row` points where row `of` points.
    void Alias(int32_t row, int32_t of) { rows[row] = rows.at(of); }

    // The highest row number of the file so far (all sections).
    int32_t Highest() const { return std::max({carried_, floor_, rows.empty() ? 0 : rows.rbegin()->first}); }

    // "xref\n" with the rows of the current section (the first section from
    // 0, gaps free, at least minRows rows; later ones one subsection per run
    // of numbers). Rows of type 2 have no classic form and are written free.
    // Returns its offset.
    int64_t XrefTable(int32_t minRows = 0);
    // "trailer\n" + dict + "\n".
    void Trailer(const std::string& dict) { text += "trailer\n" + dict + "\n"; }
    // The trailer dictionary of this section: /Size, /Prev of an update,
    // the entries and /Encrypt.
    std::string TrailerDict(const std::string& entries) const;
    // Table, trailer and startxref in one; returns the file so far.
    Bytes FinishClassic(const std::string& trailerEntries, int32_t minRows = 0);

    // A cross-reference stream object `num` over the rows of the current
    // section (and its own), dictionary /Type /XRef /W [...] /Index [...]
    // /Size /Prev /Length, the entries and /Encrypt. Returns its offset.
    int64_t XrefStream(int32_t num, const std::string& entries, const XrefStreamOptions& options);
    // The /Index text (empty for one subsection from 0) and the packed rows
    // of a cross-reference stream `num` written next, its own row recorded;
    // for callers writing their own dictionary.
    struct XrefStreamRows {
        std::string index;
        std::string data;
    };
    XrefStreamRows XrefStreamContent(int32_t num, const XrefStreamOptions& options);
    int64_t XrefStream(int32_t num, const std::string& entries) { return XrefStream(num, entries, {}); }
    Bytes FinishXrefStream(int32_t num, const std::string& entries, const XrefStreamOptions& options);
    Bytes FinishXrefStream(int32_t num, const std::string& entries) { return FinishXrefStream(num, entries, {}); }
    // Rows as big-endian fields of the given widths.
    static std::string PackRows(const std::vector<Row>& rows, std::array<int, 3> widths);

    void StartXref(int64_t offset);

    // An incremental update follows: rows start empty, the next section
    // points back to the last one with /Prev.
    void BeginUpdate();

    Bytes Build() const { return Bytes(text.begin(), text.end()); }

    // Text of the /Encrypt value (e.g. "5 0 R"); empty: none.
    std::string Encrypt;
    std::map<int32_t, Row> rows;  // the current section's rows by number
    std::string text;

private:
    bool update_ = false;
    int32_t carried_ = 0;  // the highest row of the earlier sections
    int32_t floor_ = 0;    // the highest row a table was padded to
    std::optional<int64_t> lastSection_;  // offset of the last section written
    std::optional<int64_t> prev_;         // what the current section's /Prev names
};

}  // namespace Vorn::Pagewright::Testing
