#pragma once

// Shared pieces of the signature tests: the test certificates, a fixed
// clock, small hand-built documents and readers of a signed file's byte
// range.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/support/DateTime.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/signatures/PdfSigner.h"
#include "features/signatures/SigningCertificate.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing::Signatures {

inline std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/signatures/" + name); }

inline std::shared_ptr<SigningCertificate> Cert(const std::string& name = "signer.p12",
                                                const std::u16string& password = u"test-pass") {
    static std::map<std::string, std::shared_ptr<SigningCertificate>> cache;
    auto& slot = cache[name + "|" + Text::Utf8Encode(password)];
    if (!slot) slot = SigningCertificate::LoadFile(Fixture(name), password);
    return slot;
}

// The clock fixed at a UTC time while the object lives.
class FixedClock {
public:
    explicit FixedClock(DateTime utc) {
        const int64_t ticks = utc.Ticks();
        DateTime::SetClockForTesting([ticks] { return ticks; });
    }
    ~FixedClock() { DateTime::SetClockForTesting({}); }
};

inline PdfSignOptions Options(std::shared_ptr<SigningCertificate> cert = Cert()) {
    PdfSignOptions o;
    o.Certificate = std::move(cert);
    return o;
}

// One page with content, a classic table; `trailerExtra` joins the trailer.
inline Bytes OnePage(const std::string& catalogExtra = "", const std::string& trailerExtra = "") {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>");
    b.Stream(4, "", "BT /F1 12 Tf 40 100 Td (Hello) Tj ET");
    return b.FinishClassic("/Root 1 0 R " + trailerExtra);
}

inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The four values of the last /ByteRange of a file.
inline std::vector<int64_t> ByteRangeOf(const Bytes& file) {
    const std::string s = Str(file);
    size_t at = s.rfind("/ByteRange [");
    EXPECT_NE(at, std::string::npos);
    std::vector<int64_t> v;
    if (at == std::string::npos) return v;
    at += 12;
    const size_t end = s.find(']', at);
    std::string inner = s.substr(at, end - at);
    size_t p = 0;
    while (p < inner.size()) {
        while (p < inner.size() && inner[p] == ' ') ++p;
        size_t q = p;
        while (q < inner.size() && inner[q] != ' ') ++q;
        if (q > p) v.push_back(Numbers::ParseInt64(inner.substr(p, q - p)));
        p = q;
    }
    return v;
}

// The file followed by one incremental update written by hand: the given
// objects (number, body), the numbers given as free rows, and a classic
// section whose trailer holds /Size, /Prev (the file's last startxref) and
// `trailerEntries`.
inline Bytes AppendUpdate(const Bytes& file, const std::vector<std::pair<int32_t, std::string>>& objects,
                          const std::string& trailerEntries = "/Root 1 0 R", const std::vector<int32_t>& freed = {}) {
    std::string s = Str(file);
    const size_t startxref = s.rfind("startxref");
    EXPECT_NE(startxref, std::string::npos);
    const int64_t prev = Numbers::ParseInt64(s.substr(startxref + 10, s.find('\n', startxref + 10) - startxref - 10));
    if (s.empty() || s.back() != '\n') s += '\n';
    std::map<int32_t, std::string> rows;
    int32_t size = 1;
    for (const auto& [number, body] : objects) {
        rows[number] = Numbers::FormatIntPadded(static_cast<int64_t>(s.size()), 10) + " 00000 n \n";
        s += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        size = std::max(size, number + 1);
    }
    for (int32_t number : freed) {
        rows[number] = "0000000000 00001 f \n";
        size = std::max(size, number + 1);
    }
    const size_t xref = s.size();
    s += "xref\n";
    for (const auto& [number, row] : rows) s += std::to_string(number) + " 1\n" + row;
    if (rows.empty()) s += "0 0\n";
    s += "trailer\n<< /Size " + std::to_string(std::max(size, 100)) + " /Prev " + std::to_string(prev) + " " +
         trailerEntries + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Text::StringToBytes(s);
}

// The DER signature in the /Contents string at the gap of the byte range.
inline Bytes SignatureOf(const Bytes& file) {
    const std::vector<int64_t> v = ByteRangeOf(file);
    Bytes out;
    for (int64_t i = v[1] + 1; i + 1 < v[2] - 1; i += 2) {
        auto hex = [](uint8_t c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        out.push_back(static_cast<uint8_t>(hex(file[i]) * 16 + hex(file[i + 1])));
    }
    // Cut to the outer DER length (the placeholder pads with zero bytes).
    if (out.size() < 2 || out[0] != 0x30) return out;
    size_t length = out[1], header = 2;
    if (length & 0x80) {
        const size_t n = length & 0x7F;
        length = 0;
        for (size_t k = 0; k < n && 2 + k < out.size(); ++k) length = length * 256 + out[2 + k];
        header = 2 + n;
    }
    if (header + length < out.size()) out.resize(header + length);
    return out;
}

// The signed bytes: the file without its /Contents string.
inline Bytes SignedContentOf(const Bytes& file) {
    const std::vector<int64_t> v = ByteRangeOf(file);
    Bytes out(file.begin(), file.begin() + v[1]);
    out.insert(out.end(), file.begin() + v[2], file.begin() + v[2] + v[3]);
    return out;
}

}  // namespace Vorn::Pagewright::Testing::Signatures
