#include "features/marking/StampEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <set>
#include <unordered_map>

#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/syntax/PdfTokenizer.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "features/marking/BatesStampEngine.h"
#include "features/marking/MarkSupport.h"

namespace Vorn::Pagewright::Engine {

using namespace Numbers;
using namespace MarkSupport;

namespace {

// The characters after a stamp name that let it be renamed.
bool EndsStampName(uint8_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case '/': case '[': case ']': case '<': case '>': case '(':
            return true;
        default: return false;
    }
}

// The name map as a lookup: old name to its place in the map and new name,
// and the lengths the old names have.
struct StampNameIndex {
    std::unordered_map<std::string, std::pair<size_t, const std::string*>> Entries;
    std::set<size_t> Lengths;

    explicit StampNameIndex(const StampNameMap& names) {
        size_t place = 0;
        for (const auto& [oldName, newName] : names) {
            Entries.emplace(oldName, std::make_pair(place++, &newName));
            Lengths.insert(oldName.size());
        }
    }
};

// The raw name (bytes after the slash) with every map entry applied in
// order, each to the name as the entries before it left it; `tokenEnds` tells
// whether a name may end where the token does (at the end of the data or
// before a byte that ends names). Only old names that end where the name may
// end are looked up, so the cost does not grow with the map.
std::string RenameToken(std::string name, bool tokenEnds, const StampNameIndex& index) {
    size_t next = 0;
    while (true) {
        size_t bestPlace = SIZE_MAX;
        size_t bestLength = 0;
        const std::string* bestName = nullptr;
        for (const size_t length : index.Lengths) {
            if (length > name.size()) break;
            const bool ends = length == name.size() ? tokenEnds : EndsStampName(static_cast<uint8_t>(name[length]));
            if (!ends) continue;
            const auto found = index.Entries.find(name.substr(0, length));
            if (found == index.Entries.end()) continue;
            const auto& [place, newName] = found->second;
            if (place >= next && place < bestPlace) {
                bestPlace = place;
                bestLength = length;
                bestName = newName;
            }
        }
        if (!bestName) return name;
        name = *bestName + name.substr(bestLength);
        next = bestPlace + 1;
    }
}

// [start, end) spans of the name tokens in content[begin, end); with
// stopAtImageData only up to an inline image's ID keyword.
void CollectNameSpans(const Bytes& content, int64_t begin, int64_t end, bool stopAtImageData,
                      std::vector<std::pair<int64_t, int64_t>>& spans) {
    end = std::min<int64_t>(end, static_cast<int64_t>(content.size()));
    if (begin < 0 || begin >= end) return;
    const std::span<const uint8_t> data(content.data(), static_cast<size_t>(end));
    PdfTokenizer tokenizer(data, static_cast<int32_t>(begin));
    try {
        while (true) {
            const PdfToken token = tokenizer.NextToken();
            if (token.Type == PdfTokenType::Eof) break;
            if (stopAtImageData && token.Type == PdfTokenType::Keyword && token.Value == "ID") break;
            if (token.Type == PdfTokenType::Name) spans.emplace_back(token.Position, tokenizer.Position);
        }
    } catch (const std::exception&) {
        // Names up to the bad token are kept.
    }
}

// Why a content stream could not be read, for a warning.
std::u16string StampFailureReason(const std::exception& e) {
    if (const auto* known = dynamic_cast<const Exception*>(&e)) return known->Message();
    return Text::Latin1ToU16(std::string_view(e.what()));
}

// The categories with every value copied into the target's numbering;
// the new objects are appended to `objects`.
StampCategories ImportCategories(PdfDocument& stamp, const StampCategories& categories, PdfDocument& target,
                                 std::vector<ObjectModification>& objects) {
    PdfDocumentWriter numbers("1.7");
    PdfObjectCopier copier(stamp, numbers);
    copier.Updates = &objects;
    copier.NumberSource = &target;
    StampCategories imported;
    for (const auto& [category, entries] : categories) {
        InsertionOrderedMap<std::string, PdfObjPtr> copies;
        for (const auto& [name, value] : entries) copies.Set(name, copier.CopyObject(value));
        imported.Set(category, std::move(copies));
    }
    return imported;
}

// The stamp turned with the page's /Rotate, so that it reads upright as the
// page is viewed; its coordinates are those of the viewed page.
Bytes UprightStamp(PdfDocument& target, const PdfPage& page, const Bytes& stamp) {
    const int32_t rotation = BatesStampEngine::GetPageRotation(target, page.Dict);
    const std::optional<std::string> matrix = BatesStampEngine::GetRotationMatrix(rotation, page.Width, page.Height);
    if (!matrix) return stamp;
    const std::string head = "q\n" + *matrix + " cm\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), stamp.begin(), stamp.end());
    out.push_back('Q');
    out.push_back('\n');
    return out;
}

}  // namespace

namespace StampEngine {

StampEngineResult Apply(PdfDocument& target, PdfDocument& stamp, int32_t stampPageNumber, bool overlay,
                        const std::optional<std::vector<int32_t>>& pageRange, double opacity, PdfUpdateWriter* writer) {
    StampEngineResult result;
    const int32_t count = stamp.PageCount();
    if (stampPageNumber < 1 || stampPageNumber > count) {
        throw ArgumentException("Stamp page " + FormatInt(stampPageNumber) + " is out of range (1-" +
                                FormatInt(count) + ").");
    }
    const PdfPage& stampPage = stamp.Pages[static_cast<size_t>(stampPageNumber - 1)];
    Bytes stampContent;
    try {
        stampContent = stamp.GetPageContent(stampPage);
    } catch (const std::exception& e) {
        result.Warnings.push_back(u"Stamp page " + Text::Latin1ToU16(FormatInt(stampPageNumber)) +
                                  u": content stream could not be read (" + StampFailureReason(e) +
                                  u"); nothing was stamped.");
        return result;
    }
    if (stampContent.empty()) {
        result.Warnings.push_back(u"Stamp page " + Text::Latin1ToU16(FormatInt(stampPageNumber)) +
                                  u" draws nothing; nothing was stamped.");
        return result;
    }
    auto resources = stamp.PageResources(stampPage);
    const PreparedStamp prepared = PrepareStamp(stamp, resources, stampContent, opacity);

    std::vector<ObjectModification> copies;
    std::optional<StampCategories> categories;
    std::vector<ObjectModification> pageObjects;
    // Each page's new content is deflated while the next pages are stamped,
    // and its decoded streams leave the cache; with a writer the page's
    // records are written once deflated (its page object as text, after the
    // copies), and the page leaves the cache too.
    PageUpdates updates(result.StreamModifications, writer);
    auto stampOne = [&](const PdfPage& page) {
        if (pageRange && std::find(pageRange->begin(), pageRange->end(), page.PageNumber) == pageRange->end()) {
            return;
        }
        Bytes content;
        try {
            content = target.GetPageContent(page);
        } catch (const std::exception& e) {
            result.Warnings.push_back(u"Page " + Text::Latin1ToU16(FormatInt(page.PageNumber)) +
                                      u": content stream could not be read (" + StampFailureReason(e) +
                                      u"); page left unstamped.");
            return;
        }
        if (!categories) {
            categories = ImportCategories(stamp, prepared.Categories, target, copies);
            if (writer)
                for (const ObjectModification& copy : copies) writer->Cover(copy.ObjectNumber);
        }

        StreamModification mod;
        const Bytes stampBytes = UprightStamp(target, page, prepared.Content);
        auto dict = BuildPageDict(target, page, *categories);
        if (const std::optional<PdfRef> contentRef = target.GetPageContentRef(page)) {
            mod.StreamRef = MakeObj<PdfRef>(*contentRef);
            if (page.Dict) {
                if (PdfObjPtr contents = page.Dict->Get("Contents")) dict->Set("Contents", contents);
            }
            ObjectModification pageObject = ObjectUpdate(page.Ref.ObjectNumber, page.Ref.Generation, dict);
            if (writer)
                writer->AddLater(pageObject);
            else
                pageObjects.push_back(std::move(pageObject));
        } else {
            mod.PageRef = MakeObj<PdfRef>(page.Ref);
            mod.PageDict = dict;
        }
        // Over the page, the stamp is drawn in page space whatever state the
        // page's content leaves.
        updates.Add(std::move(mod),
                    overlay ? JoinContent(IsolateContent(content), stampBytes) : JoinContent(stampBytes, content));
        ++result.PagesStamped;
        target.ReleasePageContent(page);
    };
    if (writer)
        target.VisitPages(stampOne);
    else
        for (const PdfPage& page : target.Pages) stampOne(page);
    updates.Finish();
    result.ObjectModifications = std::move(copies);
    for (ObjectModification& mod : pageObjects) result.ObjectModifications.push_back(std::move(mod));
    return result;
}

PreparedStamp PrepareStamp(PdfDocument& stamp, const std::shared_ptr<PdfDict>& resources, const Bytes& content,
                           double opacity) {
    PreparedStamp prepared;
    if (resources) {
        for (const auto& [category, value] : resources->Entries) {
            auto entries = ResolvedDict(stamp, value);
            if (!entries) continue;
            InsertionOrderedMap<std::string, PdfObjPtr> renamed;
            for (const auto& [name, item] : entries->Entries) {
                const std::string newName = kPrefix + name;
                prepared.NameMap.TryAdd(name, newName);
                renamed.Set(newName, item);
            }
            if (!renamed.empty()) prepared.Categories.Set(category, std::move(renamed));
        }
    }
    const bool translucent = opacity < 1;
    if (translucent) {
        auto state = MakeObj<PdfDict>();
        state->Set("Type", MakeObj<PdfName>("ExtGState"));
        const double rounded = RoundHalfEven(opacity, 4);
        state->Set("ca", MakeObj<PdfReal>(rounded));
        state->Set("CA", MakeObj<PdfReal>(rounded));
        prepared.Categories["ExtGState"].Set(kOpacityState, state);
    }
    const std::string head = translucent ? std::string("q\n/") + kOpacityState + " gs\n" : std::string("q\n");
    const Bytes body = RewriteNames(content, prepared.NameMap);
    prepared.Content.assign(head.begin(), head.end());
    prepared.Content.insert(prepared.Content.end(), body.begin(), body.end());
    for (char c : std::string("\nQ\n")) prepared.Content.push_back(static_cast<uint8_t>(c));
    return prepared;
}

Bytes RewriteNames(const Bytes& content, const StampNameMap& names) {
    if (names.empty()) return content;
    const StampNameIndex index(names);
    std::vector<std::pair<int64_t, int64_t>> spans;
    try {
        int64_t last = 0;
        ContentStreamReader reader(content);
        while (const ContentOperator* op = reader.Next()) {
            const int64_t begin = op->SourceOffset;
            const int64_t end = begin + op->SourceLength;
            if (begin < last) continue;
            CollectNameSpans(content, begin, end, op->InlineImageData.has_value(), spans);
            last = end;
        }
        // Operands after the last operator.
        CollectNameSpans(content, last, static_cast<int64_t>(content.size()), false, spans);
    } catch (const std::exception&) {
        return content;
    }
    Bytes out;
    out.reserve(content.size() + spans.size() * 3);
    int64_t copied = 0;
    for (const auto& [start, end] : spans) {
        if (start < copied) continue;
        out.insert(out.end(), content.begin() + copied, content.begin() + start + 1);
        const std::string raw(content.begin() + start + 1, content.begin() + end);
        const bool tokenEnds = end >= static_cast<int64_t>(content.size()) || EndsStampName(content[end]);
        const std::string renamed = RenameToken(raw, tokenEnds, index);
        out.insert(out.end(), renamed.begin(), renamed.end());
        copied = end;
    }
    out.insert(out.end(), content.begin() + copied, content.end());
    return out;
}

Bytes JoinContent(const Bytes& first, const Bytes& second) {
    Bytes out;
    out.reserve(first.size() + second.size() + 1);
    out.insert(out.end(), first.begin(), first.end());
    out.push_back(0x0A);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

std::shared_ptr<PdfDict> BuildPageDict(PdfDocument& target, const PdfPage& page, const StampCategories& categories) {
    auto dict = MakeObj<PdfDict>();
    if (page.Dict) {
        for (const auto& [key, value] : page.Dict->Entries) {
            if (key != "Resources" && key != "Contents") dict->Set(key, value);
        }
    }
    auto resources = MakeObj<PdfDict>();
    if (auto inherited = target.PageResources(page)) {
        resources->Entries = inherited->Entries;
    }
    for (const auto& [category, entries] : categories) {
        auto merged = MakeObj<PdfDict>();
        if (auto own = ResolvedDict(target, resources->Get(category))) merged->Entries = own->Entries;
        for (const auto& [name, value] : entries) merged->Set(name, value);
        resources->Set(category, merged);
    }
    dict->Set("Resources", resources);
    return dict;
}

}  // namespace StampEngine

}  // namespace Vorn::Pagewright::Engine
