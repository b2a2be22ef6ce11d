/*
 * Copies objects of a source document under new numbers, either into a writer or into a list of
 * updates. A copy has two passes: Reserve walks the value with its own stack, where Meet numbers
 * each new reference and WriteBody writes its body, and then the Flat methods build the copy from
 * the finished NumberMap. Chains of references therefore cost heap, not call stack; recursion is
 * left to direct nesting, which kMaxDepth limits. Two free functions serve the reporting of loss:
 * one finds references that cannot be read, the other words the warning.
 */
#include "core/write/PdfObjectCopier.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfStream.h"
#include "core/support/Numbers.h"
#include "core/support/Wrap.h"
#include "core/write/PdfDocumentWriter.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Counts one level of direct nesting for the life of a scope, so that an early return or an
// exception lowers the counter as well.
class DepthGuard {
public:
    explicit DepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& depth_;
};

// Values of a dictionary in order, a stream's /Length left out.
std::vector<PdfObjPtr> DictValues(const PdfDict& dict, bool streamDict) {
    std::vector<PdfObjPtr> values;
    for (const auto& [key, value] : dict.Entries) {
        // FlatDict drops the key too. Walking it here would number and write the target of an
        // indirect /Length that the copied dictionary no longer refers to.
        if (streamDict && key == "Length") continue;
        values.push_back(value);
    }
    return values;
}

}  // namespace

// Gives a reference its new number and pushes a frame for its body; a number already mapped pushes
// nothing. Mapping before the body is walked ends cycles: if 5 refers to 6 and 6 back to 5, the
// second meeting of 5 returns here, and 6 can be written with 5's new number before 5 itself is.
void PdfObjectCopier::Meet(const PdfRef& ref, std::vector<Frame>& stack) {
    if (NumberMap.count(ref.ObjectNumber)) return;
    int32_t newNumber = 0;
    if (NumberSource) {
        newNumber = NumberSource->NewObjectNumber();
    } else {
        newNumber = Writer.NextObjectNumber;
        Writer.NextObjectNumber = Wrap::Add32(newNumber, 1);
    }
    NumberMap[ref.ObjectNumber] = newNumber;
    if (Met) Met->push_back(ref.ObjectNumber);

    PdfObjPtr resolved;
    // A replacement wins even when it is null, in which case neither Substitute nor the source is
    // asked. A source object that throws on reading is treated like a missing one.
    if (auto replacement = Replacements.find(ref.ObjectNumber); replacement != Replacements.end()) {
        resolved = replacement->second;
    } else {
        if (Substitute) resolved = Substitute(ref.ObjectNumber);
        try {
            if (!resolved) resolved = Source.ResolveObject(ref);
        } catch (const std::exception&) {
            resolved = nullptr;
        }
    }
    // The reference keeps its number and still gets a frame, so WriteBody writes a null object and
    // copied references to it have a target.
    if (!resolved) Unresolved.push_back(ref);

    // The body starts a new count of direct nesting.
    Frame body;
    body.Owner = newNumber;
    body.SourceNumber = ref.ObjectNumber;
    body.Source = resolved;
    // Only a stream's dictionary can hold references; its data is not walked.
    if (auto stream = As<PdfStream>(resolved)) {
        if (stream->Dict) body.Values = DictValues(*stream->Dict, true);
    } else if (resolved) {
        body.Values.push_back(resolved);
    }
    stack.push_back(std::move(body));
}

// Walks depth first. A frame with an Owner stands for an indirect object's body, to be written
// when its values are used up; one with Owner 0 holds direct values and is just dropped.
void PdfObjectCopier::Reserve(Frame root) {
    std::vector<Frame> stack;
    stack.push_back(std::move(root));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.Next == top.Items().size()) {
            // Every reference of a finished body is numbered: it is written
            // now, innermost first, and its source is let go.
            Frame done = std::move(top);
            stack.pop_back();
            if (done.Owner != 0) WriteBody(done.Owner, done.SourceNumber, std::move(done.Source));
            continue;
        }
        // The value and the depth are copied out, and Next moved on, before anything is pushed: a
        // push may reallocate the stack and leave top dangling.
        const PdfObjPtr value = top.Items()[top.Next++];
        const int32_t depth = top.Depth;
        // The flat copy cuts the same values off.
        if (depth >= kMaxDepth || !value) continue;
        switch (value->Kind()) {
            case PdfKind::Ref: Meet(*As<PdfRef>(value), stack); break;
            case PdfKind::Dict:
                stack.push_back(Frame::Open(DictValues(*As<PdfDict>(value), false), depth + 1));
                break;
            case PdfKind::Array: {
                Frame frame;
                // The frame shares the array instead of copying its items, unlike a dictionary,
                // whose values are gathered into a list.
                frame.Array = As<PdfArray>(value);
                frame.Depth = depth + 1;
                stack.push_back(std::move(frame));
                break;
            }
            default: break;
        }
    }
}

void PdfObjectCopier::WriteBody(int32_t number, int32_t sourceNumber, PdfObjPtr resolved) {
    // A body's references are copied from depth 0.
    const int32_t outerDepth = Depth;
    Depth = 0;
    // Puts the outer depth back on every way out, exceptions included. Without the reset to 0, a
    // body reached from a deeply nested value would be cut off too early.
    struct Restore {
        int32_t& depth;
        int32_t value;
        ~Restore() { depth = value; }
    } restore{Depth, outerDepth};

    const auto update = [this](int32_t number, PdfObjPtr object) {
        ObjectModification mod;
        mod.ObjectNumber = number;
        mod.Object = std::move(object);
        Updates->push_back(std::move(mod));
    };
    if (!resolved) {
        if (Updates) update(number, PdfNull::Instance());
        else Writer.WriteObject(number, PdfNull::Instance());
    } else if (auto stream = As<PdfStream>(resolved)) {
        // The copied dictionary has no /Length, which WriteStream supplies. The data is passed on
        // as it stands, so the dictionary's filters still describe it.
        auto dict = stream->Dict ? FlatDict(*stream->Dict, true) : MakeObj<PdfDict>();
        if (Updates) update(number, MakeObj<PdfStream>(dict, stream->Data));
        else Writer.WriteStream(number, dict, stream->Data);
    } else if (Updates) {
        update(number, FlatObject(resolved));
    } else if (!DictHook && AllNumbered(resolved.get(), 0)) {
        Writer.WriteObjectText(number, [&](std::string& out) { AppendFlat(out, resolved.get(), 0); });
    } else {
        Writer.WriteObject(number, FlatObject(resolved));
    }
    if (Written) {
        // This method's own hold on the source object is given up before the callback runs.
        resolved.reset();
        Written(sourceNumber);
    }
}

// An unmapped number makes Meet push exactly one frame, so stack.back() is valid. A later call for
// the same number reuses the mapping and writes no second body.
std::shared_ptr<PdfRef> PdfObjectCopier::CopyReference(const PdfRef& ref) {
    if (!NumberMap.count(ref.ObjectNumber)) {
        std::vector<Frame> stack;
        Meet(ref, stack);
        Reserve(std::move(stack.back()));
    }
    return MakeObj<PdfRef>(NumberMap.at(ref.ObjectNumber), 0);
}

// Reserve comes first so that the references inside obj are numbered, and their bodies written,
// before the copy is built. The copy itself is returned, not written. Both passes start from the
// current Depth, so they cut off the same values.
PdfObjPtr PdfObjectCopier::CopyObject(const PdfObjPtr& obj) {
    Reserve(Frame::Open({obj}, Depth));
    return FlatObject(obj);
}

std::shared_ptr<PdfDict> PdfObjectCopier::CopyDict(const PdfDict& dict, bool streamDict) {
    Reserve(Frame::Open(DictValues(dict, streamDict), Depth));
    return FlatDict(dict, streamDict);
}

std::shared_ptr<PdfArray> PdfObjectCopier::CopyArray(const PdfArray& array) {
    Reserve(Frame::Open(array.Items, Depth));
    return FlatArray(array);
}

// The depth test precedes the null test, so past the limit even an absent value becomes a null
// object. The guard is taken before the recursion, which makes the entries of a dictionary one
// level deeper than the dictionary.
PdfObjPtr PdfObjectCopier::FlatObject(const PdfObjPtr& obj) {
    if (Depth >= kMaxDepth) return PdfNull::Instance();
    DepthGuard guard(Depth);
    if (!obj) return obj;
    switch (obj->Kind()) {
        case PdfKind::Ref: {
            const auto& ref = *As<PdfRef>(obj);
            auto it = NumberMap.find(ref.ObjectNumber);
            // Every reference the walk met is numbered; this is a safeguard.
            if (it == NumberMap.end()) return CopyReference(ref);
            return MakeObj<PdfRef>(it->second, 0);
        }
        case PdfKind::Dict: return FlatDict(*As<PdfDict>(obj), false);
        case PdfKind::Array: return FlatArray(*As<PdfArray>(obj));
        // Values without references are not cloned: the copy and the source share them.
        default: return obj;
    }
}

// Tells whether AppendFlat can print obj without a failed lookup. It must stop at the same depth
// as AppendFlat does: what is cut off prints as null and needs no number.
bool PdfObjectCopier::AllNumbered(const PdfObj* obj, int32_t depth) const {
    if (depth >= kMaxDepth || !obj) return true;
    switch (obj->Kind()) {
        case PdfKind::Ref: return NumberMap.contains(static_cast<const PdfRef*>(obj)->ObjectNumber);
        case PdfKind::Dict:
            for (const auto& [key, value] : static_cast<const PdfDict*>(obj)->Entries)
                if (!AllNumbered(value.get(), depth + 1)) return false;
            return true;
        case PdfKind::Array:
            for (const PdfObjPtr& item : static_cast<const PdfArray*>(obj)->Items)
                if (!AllNumbered(item.get(), depth + 1)) return false;
            return true;
        default: return true;
    }
}

void PdfObjectCopier::AppendFlat(std::string& out, const PdfObj* obj, int32_t depth) const {
    // As FlatObject's copy would print: a value cut off by the depth, or
    // none, is null; references carry their new numbers.
    if (depth >= kMaxDepth || !obj) {
        out += "null";
        return;
    }
    switch (obj->Kind()) {
        case PdfKind::Ref:
            // With 5 mapped to 12, the array [5 0 R 7] prints as [12 0 R 7]. The source generation
            // is dropped, as new objects have generation 0.
            Numbers::AppendInt(out, NumberMap.at(static_cast<const PdfRef*>(obj)->ObjectNumber));
            out += " 0 R";
            return;
        case PdfKind::Dict:
            out += "<<";
            for (const auto& [key, value] : static_cast<const PdfDict*>(obj)->Entries) {
                PdfName::AppendName(out, key);
                out += ' ';
                AppendFlat(out, value.get(), depth + 1);
                out += '\n';
            }
            out += ">>";
            return;
        case PdfKind::Array: {
            out += '[';
            bool first = true;
            for (const PdfObjPtr& item : static_cast<const PdfArray*>(obj)->Items) {
                if (!first) out += ' ';
                first = false;
                AppendFlat(out, item.get(), depth + 1);
            }
            out += ']';
            return;
        }
        default: obj->AppendPdf(out); return;
    }
}

std::shared_ptr<PdfDict> PdfObjectCopier::FlatDict(const PdfDict& dict, bool streamDict) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : dict.Entries) {
        if (streamDict && key == "Length") continue;
        copy->Set(key, FlatObject(value));
    }
    // Runs after the entries are set, so a change made by the hook stands. Nested dictionaries are
    // copied on the way, so their hooks have run before this one.
    if (DictHook) DictHook(dict, *copy);
    return copy;
}

std::shared_ptr<PdfArray> PdfObjectCopier::FlatArray(const PdfArray& array) {
    auto copy = MakeObj<PdfArray>();
    copy->Items.reserve(array.Items.size());
    // An item cut off by the depth becomes null instead of being left out, so the others keep
    // their positions.
    for (const PdfObjPtr& item : array.Items) copy->Add(FlatObject(item));
    return copy;
}

std::string LostObjectsWarning(std::span<const PdfRef> unresolved, std::string_view fate) {
    std::vector<const PdfRef*> distinct;
    std::unordered_map<int64_t, bool> seen;
    for (const PdfRef& ref : unresolved) {
        // The number fills the upper half and the generation the lower: 3 1 R gives 3 * 2^32 + 1.
        // The unsigned cast keeps a negative generation from spreading its sign bits over the
        // number.
        const int64_t key = (static_cast<int64_t>(ref.ObjectNumber) << 32) | static_cast<uint32_t>(ref.Generation);
        if (seen.emplace(key, true).second) distinct.push_back(&ref);
    }
    if (distinct.empty()) return {};
    constexpr size_t kNamed = 10;
    std::string text = Numbers::FormatInt(static_cast<int64_t>(distinct.size())) +
                       " object(s) could not be read and were " + std::string(fate) + ": ";
    for (size_t i = 0; i < distinct.size() && i < kNamed; ++i) {
        if (i > 0) text += ", ";
        text += Numbers::FormatInt(distinct[i]->ObjectNumber) + " " + Numbers::FormatInt(distinct[i]->Generation) +
                " R";
    }
    // The count at the front covers all distinct references, the list the first ten: 12 lost
    // objects give "12 object(s)", ten names and the ellipsis.
    if (distinct.size() > kNamed) text += ", \xE2\x80\xA6";  // "…"
    return text;
}

// Follows everything reachable from the trailer with an explicit stack and returns the references
// that neither substitute nor the document can supply, sorted by number. It writes and numbers
// nothing.
std::vector<PdfRef> UnreadableReferences(PdfDocument& document, const std::function<PdfObjPtr(int32_t)>& substitute) {
    std::vector<PdfRef> lost;
    std::shared_ptr<const PdfDict> trailer = document.Trailer();
    if (!trailer) return lost;
    // An item to look at, or an array's items not yet looked at (the last
    // first, as if each had been pushed), so that a page tree node's /Kids
    // is not copied onto the stack.
    struct Item {
        PdfObjPtr Value;
        int32_t Depth = 0;
        std::shared_ptr<const PdfArray> Items;
        size_t Left = 0;
    };
    std::vector<Item> stack;
    for (const auto& [key, value] : trailer->Entries) stack.push_back(Item{value, 0, nullptr, 0});
    // Keyed by number alone; it ends cycles, such as a page's /Parent, and reports a lost number
    // once.
    ObjectNumberSet visited;
    while (!stack.empty()) {
        Item item;
        if (Item& top = stack.back(); top.Items) {
            // Left counts down to the index taken: an array of 3 yields items 2, 1 and 0, and its
            // entry is popped with the last. The value is copied out first because the pop may
            // release the array.
            item.Value = top.Items->Items[--top.Left];
            item.Depth = top.Depth;
            if (top.Left == 0) stack.pop_back();
        } else {
            item = std::move(top);
            stack.pop_back();
        }
        // Depth measures direct nesting only; it starts at 0 again behind each reference.
        if (!item.Value || item.Depth >= PdfObjectCopier::kMaxDepth) continue;
        switch (item.Value->Kind()) {
            case PdfKind::Ref: {
                const auto& ref = *As<PdfRef>(item.Value);
                if (!visited.insert(ref.ObjectNumber)) continue;
                // A dictionary or stream is looked at without reading (and
                // caching) stream data; anything else is resolved.
                std::shared_ptr<PdfDict> dict;
                PdfObjPtr resolved;
                if (substitute) resolved = substitute(ref.ObjectNumber);
                if (auto stream = As<PdfStream>(resolved)) dict = stream->Dict;
                else if (auto direct = As<PdfDict>(resolved)) dict = direct;
                try {
                    // A substitute's object keeps the document from being asked at all. Otherwise
                    // the full read happens only when the peek gave no dictionary; a throw from
                    // either call leaves both empty, which counts as lost below.
                    if (!resolved) dict = document.PeekDictionary(ref);
                    if (!dict && !resolved) resolved = document.ResolveObject(ref);
                } catch (const std::exception&) {
                    resolved = nullptr;
                }
                if (dict) {
                    stack.push_back(Item{std::move(dict), 0, nullptr, 0});
                } else if (!resolved) {
                    lost.push_back(ref);
                } else if (auto stream = As<PdfStream>(resolved)) {
                    if (stream->Dict) stack.push_back(Item{stream->Dict, 0, nullptr, 0});
                } else {
                    stack.push_back(Item{std::move(resolved), 0, nullptr, 0});
                }
                break;
            }
            case PdfKind::Dict:
                for (const auto& [key, value] : As<PdfDict>(item.Value)->Entries)
                    stack.push_back(Item{value, item.Depth + 1, nullptr, 0});
                break;
            case PdfKind::Array:
                // An empty array must not be pushed: its Left of 0 would wrap around at the
                // decrement above.
                if (auto array = As<PdfArray>(item.Value); !array->Items.empty())
                    stack.push_back({nullptr, item.Depth + 1, array, array->Items.size()});
                break;
            default: break;
        }
    }
    std::sort(lost.begin(), lost.end(),
              [](const PdfRef& a, const PdfRef& b) { return a.ObjectNumber < b.ObjectNumber; });
    return lost;
}

}  // namespace Vorn::Pagewright::Engine
