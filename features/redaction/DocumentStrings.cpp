// The strings pass: the terms taken out of the text strings a viewer shows
// outside page content. Items without a page reach the document
// information, the XMP packet and the outline titles; annotation texts and
// link URIs on a page take that page's items; field names, tooltips and
// values take every item, as field values do in the field pass.

#include <algorithm>
#include <unordered_map>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

enum class TextEncoding { PdfDoc, Utf16Be, Utf8 };

TextEncoding EncodingOf(const Bytes& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return TextEncoding::Utf16Be;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return TextEncoding::Utf8;
    return TextEncoding::PdfDoc;
}

// Text as a string in the encoding it was read in; PDFDocEncoding falls back
// to UTF-16BE for a character it cannot hold. Literal or hex as before.
std::shared_ptr<PdfStr> EncodeText(std::u16string_view text, TextEncoding encoding, bool hex) {
    Bytes bytes;
    if (encoding == TextEncoding::PdfDoc) {
        static const std::unordered_map<char16_t, uint8_t> reverse = [] {
            std::unordered_map<char16_t, uint8_t> map;
            for (int b = 255; b >= 0; --b) map[PdfStr::PdfDocChar(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
            return map;
        }();
        for (char16_t c : text) {
            auto it = reverse.find(c);
            if (it == reverse.end()) {
                encoding = TextEncoding::Utf16Be;
                bytes.clear();
                break;
            }
            bytes.push_back(it->second);
        }
    }
    if (encoding == TextEncoding::Utf16Be) {
        bytes = {0xFE, 0xFF};
        const Bytes body = Text::Utf16BeEncode(text);
        bytes.insert(bytes.end(), body.begin(), body.end());
    } else if (encoding == TextEncoding::Utf8) {
        bytes = {0xEF, 0xBB, 0xBF};
        const std::string body = Text::Utf8Encode(text);
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    if (!hex) return MakeObj<PdfStr>(Text::BytesToString(bytes));
    static const char digits[] = "0123456789ABCDEF";
    std::string value;
    for (uint8_t b : bytes) {
        value += digits[b >> 4];
        value += digits[b & 15];
    }
    return MakeObj<PdfStr>(std::move(value), true);
}

// XML text with its five named and its numeric references resolved.
std::u16string XmlUnescape(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const size_t end = text.find(u';', i);
        if (end == std::u16string_view::npos || end - i > 12) {
            out += text[i];
            continue;
        }
        const std::u16string_view name = text.substr(i + 1, end - i - 1);
        char16_t c = 0;
        uint32_t code = 0;
        if (name == u"amp") c = u'&';
        else if (name == u"lt") c = u'<';
        else if (name == u"gt") c = u'>';
        else if (name == u"quot") c = u'"';
        else if (name == u"apos") c = u'\'';
        else if (name.size() > 1 && name[0] == u'#') {
            const bool hexCode = name[1] == u'x' || name[1] == u'X';
            bool ok = name.size() > (hexCode ? 2u : 1u);
            for (size_t k = hexCode ? 2 : 1; ok && k < name.size(); ++k) {
                const char16_t d = name[k];
                uint32_t v;
                if (d >= u'0' && d <= u'9') v = d - u'0';
                else if (hexCode && d >= u'a' && d <= u'f') v = d - u'a' + 10;
                else if (hexCode && d >= u'A' && d <= u'F') v = d - u'A' + 10;
                else ok = false, v = 0;
                code = code * (hexCode ? 16 : 10) + v;
                if (code > 0x10FFFF) ok = false;
            }
            if (!ok || code == 0) {
                out += text[i];
                continue;
            }
            if (code >= 0x10000) {
                code -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (code >> 10));
                out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
            i = end;
            continue;
        }
        if (!c) {
            out += text[i];
            continue;
        }
        out += c;
        i = end;
    }
    return out;
}

std::u16string XmlEscape(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'&') out += u"&amp;";
        else if (c == u'<') out += u"&lt;";
        else if (c == u'>') out += u"&gt;";
        else if (c == u'"') out += u"&quot;";
        else if (c == u'\'') out += u"&apos;";
        else out += c;
    }
    return out;
}

class StringPass {
public:
    StringPass(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result)
        : doc_(document), items_(items), result_(result) {
        for (const PdfRedaction& item : items) matchers_.push_back(std::make_unique<TermMatcher>(item));
        for (size_t i = 0; i < result.ObjectModifications.size(); ++i) {
            mods_[result.ObjectModifications[i].ObjectNumber] = i;
            fieldPassed_.insert(result.ObjectModifications[i].ObjectNumber);
        }
        budget_ = static_cast<int64_t>(document.Data.size()) / 4 + 256;
    }

    void Run() {
        std::vector<size_t> all, unpaged;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (!matchers_[i]->Valid()) continue;
            all.push_back(i);
            if (!items_[i].PageNumber) unpaged.push_back(i);
        }
        if (all.empty()) return;
        std::shared_ptr<PdfDict> catalog = doc_.GetCatalog();
        if (!unpaged.empty()) {
            Info(unpaged);
            if (catalog) {
                Metadata(*catalog, unpaged);
                Outline(*catalog, unpaged);
                StructureTree(*catalog, unpaged);
                OptionalContentNames(*catalog, unpaged);
                AttachmentNames(*catalog, unpaged);
                PageLabels(*catalog, unpaged);
            }
        }
        doc_.VisitPages([&](const PdfPage& page) {
            std::vector<size_t> own;
            for (size_t i : all)
                if (!items_[i].PageNumber || *items_[i].PageNumber == page.PageNumber) own.push_back(i);
            if (own.empty()) return;
            Annotations(page, own);
            if (page.Dict) Metadata(*page.Dict, own);
            PropertyLists(page, own);
        });
        if (catalog) Fields(*catalog, all);
        if (needAppearances_ && catalog) SetNeedAppearances(*catalog);
    }

private:
    // The text with every item's matches replaced, one item after another;
    // true when it changed (each changed string counts one redaction).
    bool RedactText(std::u16string& text, const std::vector<size_t>& items) {
        bool changed = false;
        for (size_t i : items) {
            std::u16string next;
            bool limit = false;
            if (matchers_[i]->Substitute(text, items_[i].ReplaceWith.value_or(u""), next, limit)) {
                text = std::move(next);
                changed = true;
            } else if (limit && limitWarned_.insert(i).second) {
                WarningList::Add(result_.Warnings, u"Regex pattern '" + items_[i].Text.value_or(u"") +
                                                       u"' hit a matching limit on a document string; "
                                                       u"the string was not redacted.");
            }
        }
        return changed;
    }

    // A new string for `value` (a string, or an array of them) when a match
    // was taken out of it; null otherwise.
    PdfObjPtr RedactValue(const PdfObjPtr& value, const std::vector<size_t>& items) {
        PdfObjPtr v = doc_.Resolve(value);
        if (auto s = As<PdfStr>(v)) {
            std::u16string text = s->GetText();
            if (!RedactText(text, items)) return nullptr;
            ++result_.RedactionsApplied;
            return EncodeText(text, EncodingOf(s->GetBytes()), s->IsHex);
        }
        if (auto a = As<PdfArray>(v)) {
            bool changed = false;
            auto copy = MakeObj<PdfArray>();
            for (const PdfObjPtr& item : a->Items) {
                PdfObjPtr next = As<PdfStr>(doc_.Resolve(item)) ? RedactValue(item, items) : nullptr;
                changed = changed || next;
                copy->Items.push_back(next ? next : item);
            }
            if (changed) return copy;
        }
        return nullptr;
    }

    // Redacts the entries `keys` of a dictionary in place; the keys changed.
    std::vector<std::string> RedactKeys(PdfDict& dict, std::initializer_list<const char*> keys,
                                        const std::vector<size_t>& items) {
        std::vector<std::string> changed;
        for (const char* key : keys) {
            if (keepValues_ && (std::string_view(key) == "V" || std::string_view(key) == "DV")) continue;
            PdfObjPtr value = dict.Get(key);
            if (!value) continue;
            if (PdfObjPtr next = RedactValue(value, items)) {
                dict.Set(key, next);
                changed.emplace_back(key);
            }
        }
        return changed;
    }

    // Runs `edit` on the newest version of an indirect dictionary: the
    // copy an earlier pass made, else a new copy that joins the object
    // modifications when `edit` changed it. The dictionary edited, or null.
    template <class Edit>
    std::shared_ptr<PdfDict> EditObject(const PdfRef& ref, Edit&& edit) {
        if (ref.ObjectNumber <= 0) return nullptr;
        // A value the field pass rewrote keeps its result (one item each).
        keepValues_ = fieldPassed_.contains(ref.ObjectNumber);
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{keepValues_};
        auto it = mods_.find(ref.ObjectNumber);
        if (it != mods_.end()) {
            auto dict = As<PdfDict>(result_.ObjectModifications[it->second].Object);
            if (!dict || As<PdfStream>(result_.ObjectModifications[it->second].Object)) return nullptr;
            return edit(*dict) ? dict : nullptr;
        }
        auto original = As<PdfDict>(doc_.ResolveObject(ref));
        if (!original || As<PdfStream>(doc_.ResolveObject(ref))) return nullptr;
        auto copy = MakeObj<PdfDict>(*original);
        if (!edit(*copy)) return nullptr;
        ObjectModification mod;
        mod.ObjectNumber = ref.ObjectNumber;
        mod.Generation = ref.Generation;
        mod.Object = copy;
        mods_[ref.ObjectNumber] = result_.ObjectModifications.size();
        result_.ObjectModifications.push_back(std::move(mod));
        return copy;
    }

    void Info(const std::vector<size_t>& items) {
        auto trailer = doc_.Trailer();
        if (!trailer) return;
        PdfObjPtr info = trailer->Get("Info");
        if (!info) return;
        auto ref = As<PdfRef>(info);
        if (!ref) {
            WarningList::Add(result_.Warnings, u"The document information dictionary is not an indirect object "
                                               u"and was not searched; it may still hold the term.");
            return;
        }
        EditObject(*ref, [&](PdfDict& dict) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : dict.Entries) keys.push_back(key);
            bool changed = false;
            for (const std::string& key : keys)
                if (PdfObjPtr next = RedactValue(dict.Get(key), items)) {
                    dict.Set(key, next);
                    changed = true;
                }
            return changed;
        });
    }

    // The XMP packet: text content and attribute values redacted, markup
    // kept; written back uncompressed.
    void Metadata(const PdfDict& catalog, const std::vector<size_t>& items) {
        auto ref = catalog.GetRef("Metadata");
        if (!ref) return;
        auto stream = As<PdfStream>(doc_.ResolveObject(*ref));
        if (!stream || !stream->Dict || mods_.contains(ref->ObjectNumber)) return;
        Bytes data;
        try {
            // Image codecs hand their data on undecoded: no text to search.
            PdfObjPtr filters = doc_.Resolve(stream->Dict->Get("Filter"));
            std::vector<PdfObjPtr> names{filters};
            if (auto array = As<PdfArray>(filters)) names = array->Items;
            for (const PdfObjPtr& f : names) {
                auto name = As<PdfName>(doc_.Resolve(f));
                if (name && (name->Value == "DCTDecode" || name->Value == "DCT" || name->Value == "JPXDecode" ||
                             name->Value == "JBIG2Decode" || name->Value == "CCITTFaxDecode" || name->Value == "CCF"))
                    throw NotSupportedException(u"PDF filter not supported: " + Text::Latin1ToU16(name->Value));
            }
            data = stream->GetDecodedData();
        } catch (const std::exception& e) {
            std::u16string why = Text::Latin1ToU16(e.what());
            if (auto* ours = dynamic_cast<const Exception*>(&e)) why = ours->Message();
            WarningList::Add(result_.Warnings,
                             u"The XMP metadata stream (object " +
                                 Text::Latin1ToU16(Numbers::FormatInt(ref->ObjectNumber)) +
                                 u") could not be decoded and was not searched (" + why +
                                 u"); it may still hold the term.");
            return;
        }
        const std::string xml = Text::BytesToString(data);
        std::string out;
        bool changed = false;
        auto segment = [&](std::string_view raw, bool attribute) {
            std::u16string text = XmlUnescape(Text::Utf8Decode(raw));
            if (text.empty() || !RedactText(text, items)) {
                out.append(raw);
                return;
            }
            ++result_.RedactionsApplied;
            changed = true;
            std::u16string escaped = XmlEscape(text);
            if (!attribute) {
                // Quotes need no escape in element text.
                std::u16string plain;
                for (size_t k = 0; k < escaped.size(); ++k) {
                    if (escaped.compare(k, 6, u"&quot;") == 0 || escaped.compare(k, 6, u"&apos;") == 0) {
                        plain += escaped[k + 1] == u'q' ? u'"' : u'\'';
                        k += 5;
                    } else {
                        plain += escaped[k];
                    }
                }
                escaped = std::move(plain);
            }
            out += Text::Utf8Encode(escaped);
        };
        size_t at = 0;
        while (at < xml.size()) {
            if (xml[at] != '<') {
                const size_t next = std::min(xml.find('<', at), xml.size());
                segment(std::string_view(xml).substr(at, next - at), false);
                at = next;
                continue;
            }
            // A tag: names kept, quoted values redacted.
            size_t k = at;
            while (k < xml.size() && xml[k] != '>') {
                if (xml[k] == '"' || xml[k] == '\'') {
                    const char quote = xml[k];
                    const size_t close = std::min(xml.find(quote, k + 1), xml.size());
                    out += quote;
                    segment(std::string_view(xml).substr(k + 1, close - k - 1), true);
                    if (close < xml.size()) out += quote;
                    k = close + 1;
                    continue;
                }
                out += xml[k++];
            }
            if (k < xml.size()) out += '>';
            at = k + 1;
        }
        if (!changed) return;
        auto dict = MakeObj<PdfDict>();
        for (const auto& [key, value] : stream->Dict->Entries) {
            if (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL") continue;
            dict->Set(key, value);
        }
        ObjectModification mod;
        mod.ObjectNumber = ref->ObjectNumber;
        mod.Generation = ref->Generation;
        mod.Object = MakeObj<PdfStream>(dict, Text::StringToBytes(out));
        mods_[ref->ObjectNumber] = result_.ObjectModifications.size();
        result_.ObjectModifications.push_back(std::move(mod));
    }

    void Outline(const PdfDict& catalog, const std::vector<size_t>& items) {
        auto outlines = As<PdfDict>(doc_.Resolve(catalog.Get("Outlines")));
        if (!outlines) return;
        std::vector<PdfObjPtr> stack{outlines->Get("First")};
        std::unordered_set<int32_t> seen;
        while (!stack.empty() && budget_-- > 0) {
            auto ref = As<PdfRef>(stack.back());
            stack.pop_back();
            if (!ref || !seen.insert(ref->ObjectNumber).second) continue;
            auto entry = As<PdfDict>(doc_.ResolveObject(*ref));
            if (!entry) continue;
            EditObject(*ref, [&](PdfDict& dict) { return !RedactKeys(dict, {"Title"}, items).empty(); });
            stack.push_back(entry->Get("Next"));
            stack.push_back(entry->Get("First"));
        }
    }

    // The structure tree's texts read as page text or shown in place of
    // content: alternate descriptions, replacement texts, expansions and
    // titles of every element (indirect elements; direct ones are found by
    // the search for what remains).
    void StructureTree(const PdfDict& catalog, const std::vector<size_t>& items) {
        auto root = As<PdfDict>(doc_.Resolve(catalog.Get("StructTreeRoot")));
        if (!root) return;
        std::vector<PdfObjPtr> stack{root->Get("K")};
        std::unordered_set<int32_t> seen;
        while (!stack.empty() && budget_-- > 0) {
            PdfObjPtr value = std::move(stack.back());
            stack.pop_back();
            if (auto array = As<PdfArray>(value)) {
                for (auto it = array->Items.rbegin(); it != array->Items.rend(); ++it) stack.push_back(*it);
                continue;
            }
            auto ref = As<PdfRef>(value);
            if (!ref || !seen.insert(ref->ObjectNumber).second) continue;
            PdfObjPtr object = doc_.ResolveObject(*ref);
            if (As<PdfArray>(object)) {
                stack.push_back(object);
                continue;
            }
            auto element = As<PdfDict>(object);
            if (!element || As<PdfStream>(object)) continue;
            // Marked-content and object references name no element.
            const std::optional<std::string> type = element->GetName("Type");
            if (type == std::optional<std::string>("MCR") || type == std::optional<std::string>("OBJR")) continue;
            EditObject(*ref, [&](PdfDict& dict) {
                return !RedactKeys(dict, {"Alt", "ActualText", "E", "T"}, items).empty();
            });
            if (PdfObjPtr kids = element->Get("K")) stack.push_back(kids);
        }
    }

    // Marked-content property lists named from the page's content (its
    // resources' /Properties): their replacement texts, alternate
    // descriptions and expansions are page text.
    // A list written directly in the /Properties dictionary is edited in
    // the nearest indirect object that holds it: the /Properties
    // dictionary, the page's /Resources, or the page itself.
    void PropertyLists(const PdfPage& page, const std::vector<size_t>& items) {
        if (!page.Dict) return;
        auto resources = As<PdfDict>(doc_.GetInheritedAttribute(page.Dict, "Resources"));
        const PdfObjPtr own = page.Dict->Get("Resources");
        PropertyListsOf(resources, own, items, [&](const std::function<bool(PdfDict&)>& edit) {
            return page.Ref.ObjectNumber > 0 && EditObject(page.Ref, edit) != nullptr;
        });
        // The forms the page draws name lists in their own resources; each
        // form takes every item once, from the first page that has it.
        std::unordered_set<int32_t> thisPage;
        std::vector<std::shared_ptr<PdfDict>> stack{resources};
        while (!stack.empty() && budget_-- > 0) {
            std::shared_ptr<PdfDict> res = stack.back();
            stack.pop_back();
            auto xobjects = res ? As<PdfDict>(doc_.Resolve(res->Get("XObject"))) : nullptr;
            if (!xobjects) continue;
            for (const auto& [key, value] : xobjects->Entries) {
                auto ref = As<PdfRef>(value);
                if (!ref || !thisPage.insert(ref->ObjectNumber).second) continue;
                std::vector<size_t> pending;
                std::unordered_set<size_t>& applied = formLists_[ref->ObjectNumber];
                for (size_t i : items)
                    if (applied.insert(i).second) pending.push_back(i);
                if (pending.empty()) continue;
                auto stream = As<PdfStream>(doc_.ResolveObject(*ref));
                if (!stream || !stream->Dict || stream->Dict->GetName("Subtype") != std::optional<std::string>("Form"))
                    continue;
                auto formResources = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
                if (!formResources) continue;
                const PdfRef at = *ref;
                PropertyListsOf(formResources, stream->Dict->Get("Resources"), pending,
                                [&](const std::function<bool(PdfDict&)>& edit) {
                                    return EditFormDictionary(at, stream, page.PageNumber, edit);
                                });
                stack.push_back(formResources);
            }
        }
    }

    // A form's dictionary edited in a copy that its stream's record writes
    // (a new record with its data unchanged when it has none). True when
    // `edit` changed it.
    bool EditFormDictionary(const PdfRef& ref, const std::shared_ptr<PdfStream>& stream, int32_t page,
                            const std::function<bool(PdfDict&)>& edit) {
        StreamModification* mod = result_.FindStream(ref.ObjectNumber);
        auto copy = MakeObj<PdfDict>(mod && mod->PreviousDict ? *mod->PreviousDict : *stream->Dict);
        if (!edit(*copy)) return false;
        if (mod) {
            mod->PreviousDict = copy;
            return true;
        }
        Bytes data;
        try {
            data = stream->GetDecodedData();
        } catch (const std::exception&) {
            return false;  // its data cannot be written anew; the term stays and is named
        }
        StreamModification record;
        record.StreamRef = MakeObj<PdfRef>(ref);
        result_.SetData(record, std::move(data));
        record.PreviousDict = copy;
        result_.AddStream(std::move(record), page);
        result_.ModifiedPages.insert(page);
        return true;
    }

    // The lists of one resources dictionary: an indirect list in its own
    // object; direct ones in the nearest indirect object that holds them:
    // the /Properties dictionary, the /Resources dictionary, or the holder
    // of the resources (own: its /Resources entry as written), which
    // editHolder edits.
    void PropertyListsOf(const std::shared_ptr<PdfDict>& resources, const PdfObjPtr& own,
                         const std::vector<size_t>& items,
                         const std::function<bool(const std::function<bool(PdfDict&)>&)>& editHolder) {
        auto lists = resources ? As<PdfDict>(doc_.Resolve(resources->Get("Properties"))) : nullptr;
        if (!lists) return;
        auto redactList = [&](PdfDict& dict) { return !RedactKeys(dict, {"ActualText", "Alt", "E"}, items).empty(); };
        bool direct = false;
        for (const auto& [name, value] : lists->Entries) {
            if (auto ref = As<PdfRef>(value))
                EditObject(*ref, redactList);
            else
                direct = direct || As<PdfDict>(value) != nullptr;
        }
        if (!direct) return;
        // The direct lists of a /Properties dictionary, edited in a copy of
        // it (the one read stays as the file has it).
        auto editLists = [&](PdfDict& holder) {
            auto current = As<PdfDict>(holder.Get("Properties"));
            if (!current) return false;
            auto copy = MakeObj<PdfDict>(*current);
            bool changed = false;
            for (const std::string& name : copy->Entries.Keys()) {
                auto list = As<PdfDict>(copy->Get(name));
                if (!list) continue;
                auto edited = MakeObj<PdfDict>(*list);
                if (!redactList(*edited)) continue;
                copy->Set(name, edited);
                changed = true;
            }
            if (changed) holder.Set("Properties", copy);
            return changed;
        };
        if (auto ref = As<PdfRef>(resources->Get("Properties"))) {
            EditObject(*ref, [&](PdfDict& dict) {
                PdfDict holder;
                holder.Set("Properties", MakeObj<PdfDict>(dict));
                if (!editLists(holder)) return false;
                dict = *As<PdfDict>(holder.Get("Properties"));
                return true;
            });
            return;
        }
        if (auto ref = As<PdfRef>(own)) {
            EditObject(*ref, editLists);
        } else if (As<PdfDict>(own)) {
            editHolder([&](PdfDict& holderDict) {
                auto current = As<PdfDict>(holderDict.Get("Resources"));
                if (!current) return false;
                auto copy = MakeObj<PdfDict>(*current);
                if (!editLists(*copy)) return false;
                holderDict.Set("Resources", copy);
                return true;
            });
        }
    }

    // The names of the optional-content groups, which viewers list.
    void OptionalContentNames(const PdfDict& catalog, const std::vector<size_t>& items) {
        auto properties = As<PdfDict>(doc_.Resolve(catalog.Get("OCProperties")));
        auto groups = properties ? As<PdfArray>(doc_.Resolve(properties->Get("OCGs"))) : nullptr;
        if (!groups) return;
        for (const PdfObjPtr& item : groups->Items)
            if (auto ref = As<PdfRef>(item))
                EditObject(*ref, [&](PdfDict& dict) { return !RedactKeys(dict, {"Name"}, items).empty(); });
    }

    // The file names and descriptions of the attached files that the
    // names tree lists (the attached data itself is only searched).
    void AttachmentNames(const PdfDict& catalog, const std::vector<size_t>& items) {
        auto names = As<PdfDict>(doc_.Resolve(catalog.Get("Names")));
        std::vector<PdfObjPtr> stack{names ? names->Get("EmbeddedFiles") : nullptr};
        std::unordered_set<int32_t> seen;
        while (!stack.empty() && budget_-- > 0) {
            PdfObjPtr value = std::move(stack.back());
            stack.pop_back();
            if (auto ref = As<PdfRef>(value); ref && !seen.insert(ref->ObjectNumber).second) continue;
            auto node = As<PdfDict>(doc_.Resolve(value));
            if (!node) continue;
            if (auto kids = As<PdfArray>(doc_.Resolve(node->Get("Kids"))))
                for (const PdfObjPtr& kid : kids->Items) stack.push_back(kid);
            auto pairs = As<PdfArray>(doc_.Resolve(node->Get("Names")));
            for (size_t i = 1; pairs && i < pairs->Items.size(); i += 2)
                if (auto ref = As<PdfRef>(pairs->Items[i]))
                    EditObject(*ref, [&](PdfDict& dict) { return !RedactKeys(dict, {"UF", "F", "Desc"}, items).empty(); });
        }
    }

    // The prefixes of the page labels, which viewers show as the pages'
    // numbers: every label of the number tree, its nodes' own and direct
    // labels edited in the node, indirect ones in their object.
    void PageLabels(const PdfDict& catalog, const std::vector<size_t>& items) {
        PdfObjPtr root = catalog.Get("PageLabels");
        auto node = [&](PdfDict& dict) {
            auto nums = As<PdfArray>(dict.Get("Nums"));
            if (!nums) return false;
            auto copy = MakeObj<PdfArray>(*nums);
            bool changed = false;
            for (size_t i = 1; i < copy->Items.size(); i += 2) {
                if (auto ref = As<PdfRef>(copy->Items[i])) {
                    EditObject(*ref, [&](PdfDict& label) { return !RedactKeys(label, {"P"}, items).empty(); });
                } else if (auto label = As<PdfDict>(copy->Items[i])) {
                    auto edited = MakeObj<PdfDict>(*label);
                    if (RedactKeys(*edited, {"P"}, items).empty()) continue;
                    copy->Items[i] = edited;
                    changed = true;
                }
            }
            if (changed) dict.Set("Nums", copy);
            return changed;
        };
        if (auto direct = As<PdfDict>(root)) {
            auto trailer = doc_.Trailer();
            auto rootRef = trailer ? trailer->GetRef("Root") : nullptr;
            if (rootRef)
                EditObject(*rootRef, [&](PdfDict& catalogCopy) {
                    auto labels = MakeObj<PdfDict>(*direct);
                    if (!node(*labels)) return false;
                    catalogCopy.Set("PageLabels", labels);
                    return true;
                });
            root = doc_.Resolve(direct->Get("Kids"));
        }
        std::vector<PdfObjPtr> stack{root};
        std::unordered_set<int32_t> seen;
        while (!stack.empty() && budget_-- > 0) {
            PdfObjPtr value = std::move(stack.back());
            stack.pop_back();
            if (auto kids = As<PdfArray>(doc_.Resolve(value)); kids && !As<PdfRef>(value)) {
                for (const PdfObjPtr& kid : kids->Items) stack.push_back(kid);
                continue;
            }
            auto ref = As<PdfRef>(value);
            if (!ref || !seen.insert(ref->ObjectNumber).second) continue;
            auto dict = As<PdfDict>(doc_.ResolveObject(*ref));
            if (!dict) continue;
            EditObject(*ref, node);
            if (PdfObjPtr kids = dict->Get("Kids")) stack.push_back(doc_.Resolve(kids));
        }
    }

    // One annotation's texts; true when any changed. A changed text
    // drops the stored appearance, which may show it (a widget's is drawn
    // again by the viewer, from /NeedAppearances), unless keepAppearance:
    // the terms' glyphs were taken out of it already.
    bool RedactAnnotation(PdfDict& annot, const std::vector<size_t>& items, bool keepAppearance) {
        const std::vector<std::string> changed =
            RedactKeys(annot, {"Contents", "T", "TU", "V", "RC", "Subj"}, items);
        bool any = !changed.empty();
        bool shown = false;
        for (const std::string& key : changed) shown = shown || (key != "TU" && key != "T" && key != "Subj");
        any = RedactCopies(annot, items, 0) || any;
        if (RedactCaptions(annot, items)) any = shown = true;
        PdfObjPtr action = annot.Get("A");
        if (auto ref = As<PdfRef>(action)) {
            any = EditObject(*ref, [&](PdfDict& a) { return !RedactKeys(a, {"URI"}, items).empty(); }) || any;
        } else if (auto a = As<PdfDict>(action)) {
            auto copy = MakeObj<PdfDict>(*a);
            if (!RedactKeys(*copy, {"URI"}, items).empty()) {
                annot.Set("A", copy);
                any = true;
            }
        }
        if (shown && !keepAppearance && annot.Remove("AP")) {
            auto subtype = As<PdfName>(doc_.Resolve(annot.Get("Subtype")));
            if (subtype && subtype->Value == "Widget") needAppearances_ = true;
        }
        if (shown && !keepAppearance && annot.Get("FT")) needAppearances_ = true;
        return any;
    }

    // The captions a widget's appearance characteristics give its normal,
    // rollover and down appearances (a button's label); true when any
    // changed.
    bool RedactCaptions(PdfDict& annot, const std::vector<size_t>& items) {
        PdfObjPtr value = annot.Get("MK");
        if (auto ref = As<PdfRef>(value))
            return EditObject(*ref, [&](PdfDict& mk) { return !RedactKeys(mk, {"CA", "RC", "AC"}, items).empty(); }) !=
                   nullptr;
        auto mk = As<PdfDict>(value);
        if (!mk) return false;
        auto copy = MakeObj<PdfDict>(*mk);
        if (RedactKeys(*copy, {"CA", "RC", "AC"}, items).empty()) return false;
        annot.Set("MK", copy);
        return true;
    }

    // Direct dictionaries inside an annotation that hold texts of an
    // annotation themselves (a copy of it an application keeps under a
    // key of its own) lose the terms as the annotation does; appearances,
    // captions and actions have their own passes; a copy's appearance
    // loses the terms' glyphs as the annotation's does. True when any
    // changed.
    bool RedactCopies(PdfDict& dict, const std::vector<size_t>& items, int depth) {
        constexpr int kMaxCopyNesting = 4;
        if (depth >= kMaxCopyNesting) return false;
        bool any = false;
        for (const std::string& key : dict.Entries.Keys()) {
            if (key == "AP" || key == "MK" || key == "A" || key == "AA") continue;
            auto inner = As<PdfDict>(dict.Get(key));
            if (!inner) continue;
            if (inner->Get("AP")) Appearances(*inner, annotationPage_, items);
            auto copy = MakeObj<PdfDict>(*inner);
            bool changed = !RedactKeys(*copy, {"Contents", "T", "TU", "V", "RC", "Subj"}, items).empty();
            changed = RedactCopies(*copy, items, depth + 1) || changed;
            if (!changed) continue;
            dict.Set(key, copy);
            any = true;
        }
        return any;
    }

    void Annotations(const PdfPage& page, const std::vector<size_t>& items) {
        if (!page.Dict) return;
        annotationPage_ = page.PageNumber;
        PdfObjPtr annotsValue = page.Dict->Get("Annots");
        auto annots = As<PdfArray>(doc_.Resolve(annotsValue));
        if (!annots) return;
        // Direct annotations live in the array: edited in a copy of it,
        // which replaces the array object or the page's /Annots entry.
        auto copy = MakeObj<PdfArray>();
        bool directChanged = false;
        for (const PdfObjPtr& item : annots->Items) {
            if (auto ref = As<PdfRef>(item)) {
                auto current = [&] {
                    auto it = mods_.find(ref->ObjectNumber);
                    return it != mods_.end() ? As<PdfDict>(result_.ObjectModifications[it->second].Object)
                                             : As<PdfDict>(doc_.ResolveObject(*ref));
                };
                // An annotation keeps its appearance when the terms' glyphs
                // came out of it: drawn afresh from its changed texts it may
                // not be drawn at all, or drawn otherwise. (A field whose
                // value the field pass rewrote has lost its appearance.)
                std::shared_ptr<PdfDict> before = current();
                const bool redacted = before && Appearances(*before, page.PageNumber, items);
                std::shared_ptr<PdfDict> edited =
                    EditObject(*ref, [&](PdfDict& annot) { return RedactAnnotation(annot, items, redacted); });
                if (!edited) edited = current();
                if (edited) Appearances(*edited, page.PageNumber, items);
                copy->Items.push_back(item);
            } else if (auto annot = As<PdfDict>(item)) {
                auto edited = MakeObj<PdfDict>(*annot);
                const bool changed = RedactAnnotation(*edited, items, false);
                directChanged = directChanged || changed;
                copy->Items.push_back(changed ? PdfObjPtr(edited) : item);
            } else {
                copy->Items.push_back(item);
            }
        }
        if (!directChanged) return;
        if (auto arrayRef = As<PdfRef>(annotsValue)) {
            if (arrayRef->ObjectNumber <= 0 || mods_.contains(arrayRef->ObjectNumber)) return;
            ObjectModification mod;
            mod.ObjectNumber = arrayRef->ObjectNumber;
            mod.Generation = arrayRef->Generation;
            mod.Object = copy;
            mods_[arrayRef->ObjectNumber] = result_.ObjectModifications.size();
            result_.ObjectModifications.push_back(std::move(mod));
            return;
        }
        std::shared_ptr<PdfDict> edited = EditObject(page.Ref, [&](PdfDict& dict) {
            dict.Set("Annots", copy);
            return true;
        });
        // A page given new content is written from its dictionary there.
        if (edited)
            for (StreamModification& mod : result_.StreamModifications)
                if (mod.PageRef && mod.PageRef->ObjectNumber == page.Ref.ObjectNumber) mod.PageDict = edited;
    }

    // The glyphs of the terms taken out of an annotation's appearance
    // streams (normal, rollover, down; one stream or one per state), as
    // from a form XObject.
    // True when any of them changed.
    bool Appearances(const PdfDict& annot, int32_t page, const std::vector<size_t>& items) {
        auto ap = As<PdfDict>(doc_.Resolve(annot.Get("AP")));
        if (!ap) return false;
        bool any = false;
        std::vector<PdfRef> streams;
        for (const char* key : {"N", "R", "D"}) {
            PdfObjPtr entry = ap->Get(key);
            if (auto ref = As<PdfRef>(entry)) {
                if (As<PdfStream>(doc_.ResolveObject(*ref))) {
                    streams.push_back(*ref);
                    continue;
                }
            }
            if (auto states = As<PdfDict>(doc_.Resolve(entry)))
                for (const auto& [state, value] : states->Entries)
                    if (auto ref = As<PdfRef>(value)) streams.push_back(*ref);
        }
        // The forms an appearance names in its own resources join the
        // list: they draw in it (each once, as the visited set says).
        for (size_t k = 0; k < streams.size(); ++k) {
            const PdfRef ref = streams[k];
            if (!appearances_.insert(ref.ObjectNumber).second || result_.FindStream(ref.ObjectNumber)) continue;
            auto stream = As<PdfStream>(doc_.ResolveObject(ref));
            if (!stream || !stream->Dict) continue;
            Bytes data;
            ContentOperatorList ops;
            try {
                data = stream->GetDecodedData();
                ops = ContentStreamParser::Parse(data);
            } catch (const std::exception& e) {
                std::u16string why = Text::Latin1ToU16(e.what());
                if (auto* ours = dynamic_cast<const Exception*>(&e)) why = ours->Message();
                WarningList::Add(result_.Warnings, PageWarning(page) + u"an annotation appearance stream (object " +
                                                       Text::Latin1ToU16(Numbers::FormatInt(ref.ObjectNumber)) +
                                                       u") could not be read and was not redacted (" + why + u").");
                continue;
            }
            if (ops.empty()) continue;
            auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
            if (auto forms = own ? As<PdfDict>(doc_.Resolve(own->Get("XObject"))) : nullptr)
                for (const auto& [name, value] : forms->Entries) {
                    auto formRef = As<PdfRef>(value);
                    auto form = formRef ? As<PdfStream>(doc_.ResolveObject(*formRef)) : nullptr;
                    if (form && form->Dict && form->Dict->GetName("Subtype") == std::optional<std::string>("Form") &&
                        !appearances_.contains(formRef->ObjectNumber))
                        streams.push_back(*formRef);
                }
            const FontDecoder::FontMap fonts = FontDecoder::GetFonts(&doc_, own);
            const NamedActualTexts named = ReadNamedActualTexts(&doc_, own);
            bool changed = false;
            for (size_t i : items)
                changed = RedactOperators(ops, fonts, items_[i], page, result_, &named) || changed;
            if (!changed) continue;
            StreamModification mod;
            mod.StreamRef = MakeObj<PdfRef>(ref);
            result_.SetData(mod, ContentSerializer::SerializeContent(ops, data));
            mod.PreviousDict = stream->Dict;
            result_.AddStream(std::move(mod), page);
            result_.ModifiedPages.insert(page);
            any = true;
        }
        return any;
    }

    // A choice field's /Opt: an entry (a text, or an export value and its
    // text) holding a term is taken out, or rewritten by an item with a
    // replacement; /I, the indices selected, follows the entries kept. Each
    // entry changed counts one redaction. True when any changed.
    bool RedactOptions(PdfDict& dict, const std::vector<size_t>& items) {
        auto opt = As<PdfArray>(doc_.Resolve(dict.Get("Opt")));
        if (!opt) return false;
        auto kept = MakeObj<PdfArray>();
        std::vector<int64_t> newIndex;  // per old entry, -1 when removed
        bool changed = false;
        for (const PdfObjPtr& entry : opt->Items) {
            PdfObjPtr value = doc_.Resolve(entry);
            std::vector<std::shared_ptr<PdfStr>> texts;
            if (auto str = As<PdfStr>(value)) {
                texts.push_back(str);
            } else if (auto pair = As<PdfArray>(value)) {
                for (const PdfObjPtr& part : pair->Items)
                    if (auto str = As<PdfStr>(doc_.Resolve(part))) texts.push_back(str);
            }
            bool remove = false, rewrite = false;
            for (size_t i : items) {
                if (!items_[i].ReplaceWith) {
                    for (const auto& text : texts) {
                        bool limit = false;
                        remove = remove || !matchers_[i]->Find(text->GetText(), limit).empty();
                    }
                } else {
                    rewrite = true;
                }
            }
            if (remove) {
                changed = true;
                ++result_.RedactionsApplied;
                newIndex.push_back(-1);
                continue;
            }
            PdfObjPtr next = rewrite ? RedactValue(value, ReplacingItems(items)) : nullptr;
            changed = changed || next;
            newIndex.push_back(static_cast<int64_t>(kept->Items.size()));
            kept->Items.push_back(next ? next : entry);
        }
        if (!changed) return false;
        dict.Set("Opt", kept);
        if (auto selected = As<PdfArray>(doc_.Resolve(dict.Get("I")))) {
            auto indices = MakeObj<PdfArray>();
            for (const PdfObjPtr& item : selected->Items) {
                auto index = As<PdfInt>(doc_.Resolve(item));
                if (!index || index->Value < 0 || index->Value >= static_cast<int64_t>(newIndex.size())) continue;
                if (newIndex[static_cast<size_t>(index->Value)] >= 0)
                    indices->Items.push_back(MakeObj<PdfInt>(newIndex[static_cast<size_t>(index->Value)]));
            }
            dict.Set("I", indices);
        }
        return true;
    }

    std::vector<size_t> ReplacingItems(const std::vector<size_t>& items) const {
        std::vector<size_t> out;
        for (size_t i : items)
            if (items_[i].ReplaceWith) out.push_back(i);
        return out;
    }

    // Every node of the field tree: names, tooltips, values and a choice's
    // options. A value's widgets lose their stored appearance, and viewers
    // are asked to draw the fields again. Options that lose a term keep
    // the widgets' appearances when the annotation pass took the terms'
    // glyphs out of every appearance a page shows (items without a page):
    // an appearance shows the options it lists, and with those glyphs gone
    // it shows no term; drawn again by a viewer, every other field of the
    // form would be drawn anew too, its stored look lost.
    void Fields(const PdfDict& catalog, const std::vector<size_t>& items) {
        const bool appearancesRedacted =
            std::all_of(items.begin(), items.end(), [&](size_t i) { return !items_[i].PageNumber; });
        auto form = As<PdfDict>(doc_.Resolve(catalog.Get("AcroForm")));
        auto roots = form ? As<PdfArray>(doc_.Resolve(form->Get("Fields"))) : nullptr;
        if (!roots) return;
        std::vector<PdfObjPtr> stack(roots->Items.rbegin(), roots->Items.rend());
        std::unordered_set<int32_t> seen;
        while (!stack.empty() && budget_-- > 0) {
            auto ref = As<PdfRef>(stack.back());
            stack.pop_back();
            if (!ref || !seen.insert(ref->ObjectNumber).second) continue;
            auto node = As<PdfDict>(doc_.ResolveObject(*ref));
            if (!node) continue;
            bool valueChanged = false;
            EditObject(*ref, [&](PdfDict& dict) {
                const std::vector<std::string> changed = RedactKeys(dict, {"T", "TU", "V", "DV"}, items);
                for (const std::string& key : changed) valueChanged = valueChanged || key == "V" || key == "DV";
                const bool options = RedactOptions(dict, items);
                valueChanged = valueChanged || (options && !appearancesRedacted);
                if (valueChanged) dict.Remove("AP");
                return !changed.empty() || options;
            });
            auto kids = As<PdfArray>(doc_.Resolve(node->Get("Kids")));
            if (valueChanged) {
                needAppearances_ = true;
                for (const PdfObjPtr& kid : kids ? kids->Items : std::vector<PdfObjPtr>{}) {
                    auto kidRef = As<PdfRef>(kid);
                    auto widget = kidRef ? As<PdfDict>(doc_.ResolveObject(*kidRef)) : nullptr;
                    if (widget && !widget->Get("T"))
                        EditObject(*kidRef, [](PdfDict& dict) { return dict.Remove("AP"); });
                }
            }
            if (kids)
                for (auto it = kids->Items.rbegin(); it != kids->Items.rend(); ++it) stack.push_back(*it);
        }
    }

    void SetNeedAppearances(const PdfDict& catalog) {
        auto set = [](PdfDict& form) {
            form.Set("NeedAppearances", MakeObj<PdfBool>(true));
            return true;
        };
        if (auto formRef = catalog.GetRef("AcroForm")) {
            EditObject(*formRef, set);
            return;
        }
        auto trailer = doc_.Trailer();
        auto rootRef = trailer ? trailer->GetRef("Root") : nullptr;
        auto form = As<PdfDict>(catalog.Get("AcroForm"));
        if (!rootRef || !form) return;
        EditObject(*rootRef, [&](PdfDict& root) {
            auto copy = MakeObj<PdfDict>(*form);
            set(*copy);
            root.Set("AcroForm", copy);
            return true;
        });
    }

    PdfDocument& doc_;
    const std::vector<PdfRedaction>& items_;
    RedactionResult& result_;
    std::vector<std::unique_ptr<TermMatcher>> matchers_;
    std::unordered_map<int32_t, size_t> mods_;
    std::unordered_set<size_t> limitWarned_;
    std::unordered_set<int32_t> appearances_;
    // Forms whose resources' property lists were searched.
    std::unordered_map<int32_t, std::unordered_set<size_t>> formLists_;
    std::unordered_set<int32_t> fieldPassed_;
    bool keepValues_ = false;
    bool needAppearances_ = false;
    // The page whose annotations are being redacted.
    int32_t annotationPage_ = 0;
    int64_t budget_ = 0;
};

}  // namespace

void RedactDocumentStrings(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result) {
    StringPass(document, items, result).Run();
}

bool RedactMarkedContent(ContentOperatorList& operators, const std::vector<const PdfRedaction*>& items,
                         RedactionResult& result) {
    std::vector<std::unique_ptr<TermMatcher>> matchers;
    bool changed = false;
    for (const ContentOperatorPtr& op : operators) {
        if (!op || (op->Operator != "BDC" && op->Operator != "DP") || op->Operands.size() < 2) continue;
        auto properties = As<PdfDict>(op->Operands[1]);
        if (!properties) continue;
        std::shared_ptr<PdfDict> copy;
        for (const char* key : {"ActualText", "Alt", "E"}) {
            auto value = As<PdfStr>(properties->Get(key));
            if (!value) continue;
            if (matchers.empty())
                for (const PdfRedaction* item : items) matchers.push_back(std::make_unique<TermMatcher>(*item));
            std::u16string text = value->GetText();
            bool hit = false;
            for (size_t i = 0; i < items.size(); ++i) {
                std::u16string next;
                bool limit = false;
                if (!matchers[i]->Valid() ||
                    !matchers[i]->Substitute(text, items[i]->ReplaceWith.value_or(u""), next, limit))
                    continue;
                text = std::move(next);
                hit = true;
            }
            if (!hit) continue;
            if (!copy) copy = MakeObj<PdfDict>(*properties);
            copy->Set(key, EncodeText(text, EncodingOf(value->GetBytes()), value->IsHex));
            ++result.RedactionsApplied;
        }
        if (!copy) continue;
        op->Operands[1] = copy;
        op->Modified = true;
        changed = true;
    }
    return changed;
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
