/*
 * Walks two PDF documents in step and returns the first difference as a path with a reason, or an
 * empty string when they match. One recursive function handles references, arrays and simple
 * values, and hands dictionaries to a helper that calls back into it for each value. The set of
 * reference pairs already seen ends cycles, such as a page pointing back to its parent, and also
 * supplies the count of compared objects. This state lasts as long as the comparer, so ignored
 * paths must be added before the walk and each comparison needs a new comparer.
 */
#pragma once

// Compares two documents object by object, walking both from the trailer's
// /Root and /Info and following references in step (object numbers may
// differ between the two files). Stream data is compared as stored; a
// stream's /Length is not compared (AES data is longer than its plaintext),
// and streams whose filters differ are compared decoded.

#include <map>
#include <set>
#include <string>
#include <utility>

#include "SecurityTestUtil.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Testing::Security {

// Keeps references to both documents, which must outlive it.
class ObjectGraphComparer {
public:
    ObjectGraphComparer(Engine::PdfDocument& a, Engine::PdfDocument& b) : a_(a), b_(b) {}

    // The first difference found ("" when none). Also counts the objects
    // compared.
    std::string CompareFromTrailer() {
        for (const char* key : {"Root", "Info"}) {
            std::string d = Compare(a_.Trailer()->Get(key), b_.Trailer()->Get(key), std::string("/") + key, 0);
            if (!d.empty()) return d;
        }
        return "";
    }
    // Counts distinct pairs of references, not direct values: two trailers whose /Root and /Info
    // refer to objects without further references give 2.
    int Compared() const { return static_cast<int>(pairs_.size()); }
    // A path (as in the messages) whose values are known to differ.
    void Ignore(const std::string& path) { ignored_.insert(path); }

private:
    // Either pointer may be null. References are dealt with first, then missing values, then
    // kinds, so the switch sees two present values of the same kind.
    std::string Compare(const Engine::PdfObjPtr& x, const Engine::PdfObjPtr& y, const std::string& path, int depth) {
        using namespace Engine;
        // Each reference, array item and dictionary value adds one level. Cycles end at the pair
        // check, so this limit bounds the recursion on long chains.
        if (depth > 200) return path + ": too deep";
        // Matches the exact path and skips everything below it. Past a reference, the path carries
        // the first document's reference in parentheses.
        if (ignored_.count(path)) return "";
        auto rx = As<PdfRef>(x);
        auto ry = As<PdfRef>(y);
        if (rx || ry) {
            if (!rx || !ry) return path + ": reference on one side only";
            auto key = std::make_pair(rx->ObjectNumber, ry->ObjectNumber);
            // The pair is recorded before its objects are compared, so a cycle that returns to it
            // stops here. A difference inside the pair is reported by the visit that recorded it.
            if (!pairs_.insert(key).second) return "";
            // The pair set alone would let object 5 match 8 in one place and 9 in another; the map
            // rejects the second match.
            auto [it, fresh] = mapping_.emplace(rx->ObjectNumber, ry->ObjectNumber);
            if (!fresh && it->second != ry->ObjectNumber) return path + ": one object maps to two";
            return Compare(a_.ResolveObject(*rx), b_.ResolveObject(*ry), path + "(" + rx->ToString() + ")", depth + 1);
        }
        if (!x || !y) return (!x && !y) ? "" : path + ": missing on one side";
        if (x->Kind() != y->Kind()) return path + ": kinds differ";
        switch (x->Kind()) {
            case PdfKind::Str:
                return As<PdfStr>(x)->GetBytes() == As<PdfStr>(y)->GetBytes()
                           ? ""
                           : path + ": strings differ: " + ToHex(As<PdfStr>(x)->GetBytes()) + " vs " +
                                 ToHex(As<PdfStr>(y)->GetBytes());
            case PdfKind::Stream: {
                auto sx = As<PdfStream>(x);
                auto sy = As<PdfStream>(y);
                // qpdf writes metadata uncompressed into unencrypted files:
                // streams whose filters differ are compared decoded.
                auto fx = sx->Dict->Get("Filter");
                auto fy = sy->Dict->Get("Filter");
                // A missing /Filter counts as empty text, so two unfiltered streams are compared
                // by their stored bytes.
                bool sameFilters = (fx ? fx->ToPdfString() : "") == (fy ? fy->ToPdfString() : "");
                std::string d = CompareDicts(*sx->Dict, *sy->Dict, path, depth, true, !sameFilters);
                if (!d.empty()) return d;
                if (sameFilters) return sx->Data == sy->Data ? "" : path + ": stream data differ";
                // A decoding error becomes a reported difference, which keeps the path to the
                // stream that caused it.
                try {
                    return sx->GetDecodedData() == sy->GetDecodedData() ? "" : path + ": decoded data differ";
                } catch (const std::exception& e) {
                    return path + ": decoding failed: " + e.what();
                }
            }
            case PdfKind::Dict:
                return CompareDicts(*As<PdfDict>(x), *As<PdfDict>(y), path, depth, false, false);
            case PdfKind::Array: {
                auto ax = As<PdfArray>(x);
                auto ay = As<PdfArray>(y);
                if (ax->Count() != ay->Count()) return path + ": array lengths differ";
                for (int32_t i = 0; i < ax->Count(); ++i) {
                    std::string d = Compare(ax->Items[i], ay->Items[i], path + "[" + Numbers::FormatInt(i) + "]", depth + 1);
                    if (!d.empty()) return d;
                }
                return "";
            }
            default:
                return x->ToPdfString() == y->ToPdfString() ? "" : path + ": " + x->ToPdfString() + " vs " + y->ToPdfString();
        }
    }

    std::string CompareDicts(const Engine::PdfDict& x, const Engine::PdfDict& y, const std::string& path, int depth,
                             bool stream, bool ignoreFilters) {
        std::set<std::string> kx, ky;
        for (const auto& [k, v] : x.Entries) kx.insert(k);
        for (const auto& [k, v] : y.Entries) ky.insert(k);
        for (const char* k : {"Length", "Filter", "DecodeParms"}) {
            // A plain dictionary keeps all three keys. A stream loses /Length, and also /Filter
            // and /DecodeParms when its filters differ from the other side's.
            if (!stream || (std::string(k) != "Length" && !ignoreFilters)) continue;
            kx.erase(k);
            ky.erase(k);
        }
        // Once the key sets are equal, looping over one of them covers both, and its sorted order
        // makes the first reported difference repeatable.
        if (kx != ky) return path + ": keys differ";
        for (const std::string& k : kx) {
            std::string d = Compare(x.Get(k), y.Get(k), path + "/" + k, depth + 1);
            if (!d.empty()) return d;
        }
        return "";
    }

    Engine::PdfDocument& a_;
    Engine::PdfDocument& b_;
    std::set<std::pair<int32_t, int32_t>> pairs_;
    // Object number in the first document to its partner in the second.
    std::map<int32_t, int32_t> mapping_;
    std::set<std::string> ignored_;
};

}  // namespace Vorn::Pagewright::Testing::Security
