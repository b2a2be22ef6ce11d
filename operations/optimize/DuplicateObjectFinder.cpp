#include "operations/optimize/DuplicateObjectFinder.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/security/Crypto.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Objects that are never merged: page-tree nodes, and the object and
// cross-reference streams that are not copied into a new file.
bool NeverMerged(const PdfObj& obj) {
    if (const auto* dict = As<PdfDict>(&obj)) {
        const std::optional<std::string> type = dict->GetName("Type");
        return type == "Page" || type == "Pages";
    }
    if (const auto* stream = As<PdfStream>(&obj)) {
        const std::optional<std::string> type = stream->Dict ? stream->Dict->GetName("Type") : std::nullopt;
        return type == "ObjStm" || type == "XRef";
    }
    return false;
}

// A stream's dictionary, data length and a hash of the first and last
// kKeySample bytes of its data; never the text of a full fingerprint.
constexpr size_t kKeySample = 4096;

std::string StreamKey(const PdfStream& stream) {
    std::string out = "KEY|";
    out += stream.Dict ? DuplicateObjectFinder::CanonicalText(*stream.Dict) : DuplicateObjectFinder::CanonicalText(PdfDict());
    out += "|LEN:";
    const size_t size = stream.Data.size();
    Numbers::AppendInt(out, static_cast<int64_t>(size));
    const size_t head = std::min(size, kKeySample);
    const size_t tail = std::min(size - head, kKeySample);
    // Read by range from a mapped input: the bytes between are not touched.
    const Bytes first = FileIO::CopyOut(stream.Data.Span().first(head));
    const Bytes last = FileIO::CopyOut(stream.Data.Span().last(tail));
    out += "|";
    Numbers::AppendInt(out, static_cast<int64_t>(std::hash<std::string_view>{}(
                                std::string_view(reinterpret_cast<const char*>(first.data()), first.size()))));
    out += "|";
    Numbers::AppendInt(out, static_cast<int64_t>(std::hash<std::string_view>{}(
                                std::string_view(reinterpret_cast<const char*>(last.data()), last.size()))));
    return out;
}

void AppendSha256Pairs(std::string& out, const Bytes& digest) {
    for (size_t i = 0; i < digest.size(); ++i) {
        if (i > 0) out.push_back('-');
        out += Numbers::FormatHex(digest[i], 2);
    }
}

}  // namespace

std::string DuplicateObjectFinder::CanonicalText(const PdfDict& dict) {
    std::vector<const std::string*> keys;
    keys.reserve(dict.Entries.size());
    for (const auto& entry : dict.Entries) keys.push_back(&entry.first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::string out = "<<";
    for (const std::string* key : keys) {
        PdfName::AppendName(out, *key);
        out.push_back(' ');
        AppendPdfOrNull(out, dict.Get(*key).get());
        out.push_back('\n');
    }
    out += ">>";
    return out;
}

std::string DuplicateObjectFinder::Fingerprint(const PdfObj& obj) {
    if (const auto* stream = As<PdfStream>(&obj)) {
        std::string out = "STREAM|";
        out += stream->Dict ? CanonicalText(*stream->Dict) : CanonicalText(PdfDict());
        out += "|DATA:";
        if (stream->Data.empty()) {
            out += "EMPTY";
        } else {
            Crypto::Digest digest(Crypto::DigestKind::Sha256);
            FileIO::ReadThrough(stream->Data.Span(), [&](std::span<const uint8_t> piece) { digest.Update(piece); });
            AppendSha256Pairs(out, digest.Final());
            out += "|LEN:";
            Numbers::AppendInt(out, static_cast<int64_t>(stream->Data.size()));
        }
        return out;
    }
    if (const auto* dict = As<PdfDict>(&obj)) return "DICT|" + CanonicalText(*dict);
    return obj.ToPdfString();
}

DuplicateMap DuplicateObjectFinder::FindDuplicates(PdfDocument& document,
                                                   const std::unordered_set<int32_t>& excluded) {
    // First every object's fingerprint text, except that a stream's data is
    // not hashed yet: its key is its dictionary, its length and a hash of its
    // first and last bytes. Streams of equal data have equal keys, so a
    // stream whose key no other stream shares has a fingerprint of its own,
    // and only streams that share a key are read again and hashed whole.
    struct Seen {
        int32_t Number = 0;
        int32_t Generation = 0;
        bool Cached = false;
        bool IsStream = false;
        std::string Text;
    };
    std::vector<Seen> seen;
    std::unordered_map<std::string, int32_t> streamKeys;
    for (const auto& [number, entry] : document.Xref()) {
        if (!entry.InUse || number == 0 || excluded.count(number) != 0) continue;
        Seen item{number, entry.Generation, document.ObjectCache().Contains(number), false, {}};
        try {
            PdfObjPtr obj = document.ResolveObject(number, entry.Generation);
            // A stream resolved only for its fingerprint is not kept in the
            // cache: its data would be held to the end.
            if (!item.Cached && Is<PdfStream>(obj)) document.ForgetObject(number);
            if (!obj || NeverMerged(*obj)) continue;
            if (const auto* stream = As<PdfStream>(obj.get())) {
                item.IsStream = true;
                item.Text = StreamKey(*stream);
                ++streamKeys[item.Text];
            } else {
                item.Text = Fingerprint(*obj);
            }
        } catch (const std::exception&) {
            continue;  // an object that cannot be fingerprinted is kept
        }
        seen.push_back(std::move(item));
    }

    // Groups by fingerprint text, in the order their first object was met;
    // the text itself is the key, so only exact equality groups objects.
    InsertionOrderedMap<std::string, std::vector<int32_t>> groups;
    for (Seen& item : seen) {
        if (item.IsStream) {
            if (streamKeys[item.Text] < 2) {
                // No other stream can have its data: a group of its own.
                groups[std::move(item.Text)].push_back(item.Number);
                continue;
            }
            try {
                PdfObjPtr obj = document.ResolveObject(item.Number, item.Generation);
                if (!item.Cached && Is<PdfStream>(obj)) document.ForgetObject(item.Number);
                if (!obj) continue;
                item.Text = Fingerprint(*obj);
            } catch (const std::exception&) {
                continue;
            }
        }
        groups[std::move(item.Text)].push_back(item.Number);
    }

    DuplicateMap map;
    for (auto& [text, numbers] : groups) {
        if (numbers.size() < 2) continue;
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 1; i < numbers.size(); ++i) map.Set(numbers[i], numbers[0]);
    }
    return map;
}

}  // namespace Vorn::Pagewright::Engine
