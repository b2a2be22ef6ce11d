/*
 * Appends PDF syntax to `text` while `rows` records where the current section's cross-reference
 * must point for each object number. The object writers fill the rows, XrefTable or XrefStream
 * turns them into a section and remembers its offset, and StartXref ends it. Objects therefore
 * have to be written before their section, and BeginUpdate called after it, since it takes the
 * remembered offset for /Prev and clears the rows.
 */
#include "support/PdfBuilder.h"

#include <algorithm>

#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Testing {

namespace {

std::string Num(int64_t v) { return Numbers::FormatInt(v); }

// Runs of consecutive numbers as (first, count).
std::vector<std::pair<int32_t, int32_t>> Runs(const std::vector<int32_t>& numbers) {
    // Expects ascending numbers, which the keys of `rows` are: 1, 2, 3, 7 become (1, 3) and (7,
    // 1).
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t n : numbers) {
        if (!runs.empty() && runs.back().first + runs.back().second == n)
            ++runs.back().second;
        else
            runs.push_back({n, 1});
    }
    return runs;
}

}  // namespace

int64_t PdfBuilder::Object(int32_t num, const std::string& body, int32_t gen, std::optional<int32_t> as) {
    // Taken before anything is appended, so it is the offset of the object's first digit.
    int64_t at = Size();
    // `as` moves only the row; the object text keeps `num`, which lets a test build a row that
    // disagrees with the object it points at. Writing a number twice in a section leaves the row
    // on the later copy.
    int32_t row = as.value_or(num);
    rows[row] = Row{1, at, gen};
    text += Num(num) + " " + Num(gen) + " obj\n" + body + "\nendobj\n";
    return at;
}

std::string PdfBuilder::StreamBody(const std::string& entries, const std::string& data) {
    // /Length counts the data alone, not the newline before endstream.
    return "<< /Length " + Num(static_cast<int64_t>(data.size())) + " " + entries + " >>\nstream\n" + data +
           "\nendstream";
}

int64_t PdfBuilder::Stream(int32_t num, const std::string& entries, const std::string& data, int32_t gen,
                           std::optional<int32_t> as) {
    return Object(num, StreamBody(entries, data), gen, as);
}

std::string PdfBuilder::ObjectStreamBody(const std::vector<std::pair<int32_t, std::string>>& objects,
                                         const std::string& extra, std::optional<int64_t> n,
                                         const std::string& separator) {
    auto [data, first] = ObjectStreamData(objects, separator);
    // `n` changes only the /N that is written, so a test can state a count that differs from the
    // objects held.
    return "<< /Type /ObjStm /N " + Num(n.value_or(static_cast<int64_t>(objects.size()))) + " /First " + Num(first) +
           " /Length " + Num(static_cast<int64_t>(data.size())) + " " + extra + " >>\nstream\n" + data +
           "\nendstream";
}

std::pair<std::string, int64_t> PdfBuilder::ObjectStreamData(
    const std::vector<std::pair<int32_t, std::string>>& objects, const std::string& separator) {
    std::string header, body;
    for (const auto& [num, obj] : objects) {
        // Offsets are relative to /First, not to the start of the data. Objects 4 "<<>>" and 5
        // "12" with a space separator give the header "4 0 5 5 " and a /First of 8.
        header += Num(num) + " " + Num(static_cast<int64_t>(body.size())) + " ";
        body += obj + separator;
    }
    return {header + body, static_cast<int64_t>(header.size())};
}

void PdfBuilder::Packed(int32_t objStm, const std::vector<int32_t>& numbers) {
    for (size_t i = 0; i < numbers.size(); ++i) rows[numbers[i]] = Row{2, objStm, static_cast<int64_t>(i)};
}

int64_t PdfBuilder::ObjectStream(int32_t num, const std::vector<std::pair<int32_t, std::string>>& objects,
                                 const std::string& extra, std::optional<int64_t> n, const std::string& separator) {
    int64_t at = Object(num, ObjectStreamBody(objects, extra, n, separator));
    std::vector<int32_t> numbers;
    for (const auto& object : objects) numbers.push_back(object.first);
    Packed(num, numbers);
    return at;
}

int64_t PdfBuilder::XrefTable(int32_t minRows) {
    int64_t at = Size();
    text += "xref\n";
    auto line = [this](const Row& r) {
        // Ten digits, five digits, the type and a two-byte line end make the 20 bytes that a
        // classic row must have.
        if (r.type == 1)
            text += Numbers::FormatIntPadded(r.field2, 10) + " " + Numbers::FormatIntPadded(r.field3, 5) + " n \n";
        else
            text += "0000000000 65535 f \n";
    };
    if (!update_) {
        // Padding goes through floor_ so that /Size agrees with it. With 3 as the highest number
        // and minRows 6, floor_ becomes 5, the heading is "0 6", and rows 4 and 5 are free.
        floor_ = std::max(floor_, minRows - 1);
        int32_t top = Highest();
        text += "0 " + Num(top + 1) + "\n";
        for (int32_t n = 0; n <= top; ++n) {
            auto it = rows.find(n);
            line(n == 0 || it == rows.end() ? Row{0, 0, 65535} : it->second);
        }
    } else {
        std::vector<int32_t> numbers;
        for (const auto& [n, r] : rows) numbers.push_back(n);
        for (auto [first, count] : Runs(numbers)) {
            text += Num(first) + " " + Num(count) + "\n";
            for (int32_t n = first; n < first + count; ++n) line(rows.at(n));
        }
    }
    lastSection_ = at;
    return at;
}

std::string PdfBuilder::TrailerDict(const std::string& entries) const {
    std::string dict = "<< /Size " + Num(Highest() + 1) + " ";
    if (update_ && prev_) dict += "/Prev " + Num(*prev_) + " ";
    dict += entries;
    if (!Encrypt.empty()) dict += " /Encrypt " + Encrypt;
    return dict + " >>";
}

Bytes PdfBuilder::FinishClassic(const std::string& trailerEntries, int32_t minRows) {
    // The table comes before the trailer dictionary, because its padding can raise the Highest()
    // that /Size is computed from.
    int64_t at = XrefTable(minRows);
    Trailer(TrailerDict(trailerEntries));
    StartXref(at);
    return Build();
}

std::string PdfBuilder::PackRows(const std::vector<Row>& list, std::array<int, 3> widths) {
    std::string out;
    for (const Row& row : list) {
        const std::array<uint64_t, 3> fields{static_cast<uint64_t>(row.type), static_cast<uint64_t>(row.field2),
                                             static_cast<uint64_t>(row.field3)};
        // Writes the high byte first. Widths 1, 4, 2 turn the row 1, 300, 0 into 01 00 00 01 2C 00
        // 00. A width of 0 leaves the field out, and a value too big for its width loses its high
        // bytes.
        for (int k = 0; k < 3; ++k)
            for (int b = widths[k] - 1; b >= 0; --b) out += static_cast<char>((fields[k] >> (8 * b)) & 0xFF);
    }
    return out;
}

PdfBuilder::XrefStreamRows PdfBuilder::XrefStreamContent(int32_t num, const XrefStreamOptions& options) {
    // Records the current end of the text as the stream's own offset, so the caller must append
    // the object before anything else.
    rows[num] = Row{1, Size(), 0};
    lastSection_ = Size();
    const Row free{0, 0, options.freeGeneration};
    auto rowOf = [&](int32_t n) {
        auto it = rows.find(n);
        // Numbers without a row are written free, and so is number 0 in the first section even if
        // a row was recorded for it.
        return it == rows.end() || (n == 0 && !update_) ? free : it->second;
    };
    std::vector<Row> list;
    std::string index;
    if (!options.order.empty()) {
        for (int32_t n : options.order) {
            index += Num(n) + " 1 ";
            list.push_back(rowOf(n));
        }
    } else if (update_) {
        std::vector<int32_t> numbers;
        for (const auto& [n, r] : rows) numbers.push_back(n);
        for (auto [first, count] : Runs(numbers)) {
            index += Num(first) + " " + Num(count) + " ";
            for (int32_t n = first; n < first + count; ++n) list.push_back(rowOf(n));
        }
    } else {
        for (int32_t n = 0; n <= Highest(); ++n) list.push_back(rowOf(n));
    }
    return {index, PackRows(list, options.widths)};
}

int64_t PdfBuilder::XrefStream(int32_t num, const std::string& entries, const XrefStreamOptions& options) {
    int64_t at = Size();
    // Must run before /Size is computed, since it adds the stream's own row, often the highest.
    const auto [index, data] = XrefStreamContent(num, options);
    std::string dict = "<< /Type /XRef /W [" + Num(options.widths[0]) + " " + Num(options.widths[1]) + " " +
                       Num(options.widths[2]) + "] ";
    if (!index.empty()) dict += "/Index [" + index + "] ";
    dict += "/Size " + Num(Highest() + 1) + " ";
    if (update_ && prev_) dict += "/Prev " + Num(*prev_) + " ";
    dict += "/Length " + Num(static_cast<int64_t>(data.size())) + " " + entries;
    if (!Encrypt.empty()) dict += " /Encrypt " + Encrypt;
    dict += " >>";
    text += Num(num) + " 0 obj\n" + dict + "\nstream\n" + data + "\nendstream\nendobj\n";
    return at;
}

Bytes PdfBuilder::FinishXrefStream(int32_t num, const std::string& entries, const XrefStreamOptions& options) {
    StartXref(XrefStream(num, entries, options));
    return Build();
}

void PdfBuilder::StartXref(int64_t offset) { text += "startxref\n" + Num(offset) + "\n%%EOF\n"; }

void PdfBuilder::BeginUpdate() {
    // Saved before the rows are cleared; otherwise /Size of an update that touches only low
    // numbers would shrink.
    carried_ = Highest();
    update_ = true;
    prev_ = lastSection_;
    rows.clear();
}

}  // namespace Vorn::Pagewright::Testing
