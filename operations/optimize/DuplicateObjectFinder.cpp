#include "operations/optimize/DuplicateObjectFinder.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "core/security/Crypto.h"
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
            AppendSha256Pairs(out, Crypto::Sha256(stream->Data));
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
    // Groups by fingerprint text, in the order their first object was met;
    // the text itself is the key, so only exact equality groups objects.
    InsertionOrderedMap<std::string, std::vector<int32_t>> groups;
    for (const auto& [number, entry] : document.Xref()) {
        if (!entry.InUse || number == 0 || excluded.count(number) != 0) continue;
        std::string text;
        // A stream resolved only for its fingerprint is not kept in the
        // cache: its data would be held to the end.
        const bool cached = document.ObjectCache().Contains(number);
        try {
            PdfObjPtr obj = document.ResolveObject(number, entry.Generation);
            if (!cached && Is<PdfStream>(obj)) document.ForgetObject(number);
            if (!obj || NeverMerged(*obj)) continue;
            text = Fingerprint(*obj);
        } catch (const std::exception&) {
            continue;  // an object that cannot be fingerprinted is kept
        }
        groups[text].push_back(number);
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
