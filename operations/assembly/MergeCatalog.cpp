/*
 * Joins the inputs' catalogs in two phases that share each input's copier. The constructor plans
 * first: going through the inputs in order, it picks new names for clashing fields and
 * destinations and leaves them in the copiers, as replacement dictionaries and a dictionary hook,
 * and in destRenames_. Objects copied afterwards pick the new names up, so planning has to come
 * before the first copy. Carry then reads the source catalogs again, copies their parts through
 * the same copiers and applies destRenames_ to the destination keys. Changes go into copies; the
 * source dictionaries keep their names.
 */
#include "operations/assembly/MergeCatalog.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfBool.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfRef.h"
#include "core/objects/PdfStr.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/assembly/PageLabels.h"
#include "operations/pages/PageOperations.h"

namespace Vorn::Pagewright::Engine {

namespace {

std::shared_ptr<PdfDict> FormOf(PdfDocument& document) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    return catalog ? As<PdfDict>(document.Resolve(catalog->Get("AcroForm"))) : nullptr;
}

// Takes the raw bytes without decoding them as text, since destination names are matched byte for
// byte.
std::string StringBytes(const PdfStr& str) {
    const Bytes bytes = str.GetBytes();
    return std::string(bytes.begin(), bytes.end());
}

// The key of a named destination as bytes: a name's value, a string's bytes.
std::optional<std::string> DestKey(const PdfObjPtr& value) {
    if (auto name = As<PdfName>(value)) return name->Value;
    if (auto str = As<PdfStr>(value)) return StringBytes(*str);
    // An explicit destination, such as an array that starts with a page, has no key and is left
    // alone by the renaming.
    return std::nullopt;
}

// The pairs of a name tree in tree order (first definition of a key wins),
// each node read once, to the name-tree depth limit.
void WalkNameTree(PdfDocument& doc, const PdfObjPtr& node, int depth, std::unordered_set<int32_t>& visited,
                  std::vector<std::pair<std::string, PdfObjPtr>>& pairs, std::unordered_set<std::string>& seen) {
    // The depth limit also ends chains of direct nodes, which have no object number for `visited`
    // to catch. A node reached again by reference, through a loop or a shared kid, adds nothing
    // the second time.
    if (depth > Limits::kMaxNameTreeDepth) return;
    if (auto ref = As<PdfRef>(node); ref && !visited.insert(ref->ObjectNumber).second) return;
    auto dict = As<PdfDict>(doc.Resolve(node));
    if (!dict) return;
    if (auto names = As<PdfArray>(doc.Resolve(dict->Get("Names")))) {
        // /Names alternates key and value, so the step is 2, and a last key without a value is
        // skipped: five items give two pairs.
        for (size_t i = 0; i + 1 < names->Items.size(); i += 2) {
            std::optional<std::string> key = DestKey(doc.Resolve(names->Items[i]));
            // The value is kept unresolved, so a reference stays a reference when it is handed to
            // the copier. `seen` copies the key before the move empties it.
            if (key && seen.insert(*key).second) pairs.emplace_back(std::move(*key), names->Items[i + 1]);
        }
    }
    if (auto kids = As<PdfArray>(doc.Resolve(dict->Get("Kids"))))
        for (const PdfObjPtr& kid : kids->Items) WalkNameTree(doc, kid, depth + 1, visited, pairs, seen);
}

// Empty when the catalog has no /Names dictionary or its /Dests tree has no usable pairs.
// PlanDestinations and CarryDestinations both read through here, so they see the same keys.
std::vector<std::pair<std::string, PdfObjPtr>> DestsTree(PdfDocument& doc) {
    std::vector<std::pair<std::string, PdfObjPtr>> pairs;
    std::shared_ptr<PdfDict> catalog = doc.GetCatalog();
    auto names = catalog ? As<PdfDict>(doc.Resolve(catalog->Get("Names"))) : nullptr;
    if (!names) return pairs;
    std::unordered_set<int32_t> visited;
    std::unordered_set<std::string> seen;
    WalkNameTree(doc, names->Get("Dests"), 0, visited, pairs, seen);
    return pairs;
}

// The older place for named destinations: a plain dictionary in the catalog, keyed by name
// objects, next to the name tree keyed by strings. A file may have both.
std::shared_ptr<PdfDict> DestsDict(PdfDocument& doc) {
    std::shared_ptr<PdfDict> catalog = doc.GetCatalog();
    return catalog ? As<PdfDict>(doc.Resolve(catalog->Get("Dests"))) : nullptr;
}

// `name` + "+n" for the smallest n from 1 that `taken` does not hold.
template <class Taken>
std::string Suffixed(const std::string& name, const Taken& taken) {
    // The bare name is not tried, so call this only once it is known to clash. With "intro+1"
    // taken, "intro" gives "intro+2".
    for (int64_t n = 1;; ++n) {
        std::string candidate = name + "+" + Numbers::FormatInt(n);
        if (!taken(candidate)) return candidate;
    }
}

// A replacement of the object the copier will write for `ref`: the one
// entered already, else a shallow copy of the source dictionary.
std::shared_ptr<PdfDict> Replacement(PdfObjectCopier& copier, const PdfRef& ref, const PdfDict& source) {
    // Reusing the entry lets changes add up: a field that gets both a new /T and a /DA has them in
    // one dictionary. A fresh clone each time would lose the first change.
    auto it = copier.Replacements.find(ref.ObjectNumber);
    if (it != copier.Replacements.end())
        if (auto dict = As<PdfDict>(it->second)) return dict;
    std::shared_ptr<PdfDict> copy = PageOperations::CloneDict(source);
    copier.Replacements[ref.ObjectNumber] = copy;
    return copy;
}

}  // namespace

// inputs_ is declared before destRenames_, so it is already filled when its size is read here;
// swapping the members would break this. Document and Copier are dereferenced without a check, so
// neither may be null, and both must outlive this object.
MergeCatalog::MergeCatalog(std::vector<Input> inputs) : inputs_(std::move(inputs)), destRenames_(inputs_.size()) {
    PlanFields();
    PlanDestinations();
}

void MergeCatalog::PlanFields() {
    // Fully qualified names (text) of the fields of the inputs before.
    std::set<std::u16string> taken;
    std::optional<std::string> firstDa;
    bool firstForm = true;
    for (const Input& input : inputs_) {
        PdfDocument& doc = *input.Document;
        std::shared_ptr<PdfDict> form = FormOf(doc);
        auto fields = form ? As<PdfArray>(doc.Resolve(form->Get("Fields"))) : nullptr;
        if (!fields) continue;
        // The form's default appearance, set on this input's top-level fields
        // that lack their own when the merged form's default differs.
        std::optional<std::string> da;
        if (auto value = As<PdfStr>(doc.Resolve(form->Get("DA")))) da = StringBytes(*value);
        // The first input with a /Fields array sets the default appearance the others are compared
        // with, even if it has none.
        if (firstForm) firstDa = da;
        const bool moveDa = !firstForm && da && da != firstDa;
        firstForm = false;

        struct Node {
            PdfObjPtr Field;
            std::u16string Parent;
            int Depth = 0;
        };
        // The walk is breadth first: the whole top level leaves the queue before any kid does.
        // Both the `index` test and the depth check below rely on that order.
        std::deque<Node> queue;
        for (const PdfObjPtr& field : fields->Items) queue.push_back({field, u"", 0});
        std::unordered_set<int32_t> visited;
        std::unordered_map<std::u16string, std::u16string> suffixes;
        std::set<std::u16string> names;
        int64_t visits = 0;
        const size_t topLevel = fields->Items.size();
        for (size_t index = 0; !queue.empty(); ++index) {
            Node node = std::move(queue.front());
            queue.pop_front();
            // Depths in the queue do not decrease, so stopping at the first node that is too deep
            // skips no shallower one.
            if (node.Depth > Limits::kMaxFieldTreeDepth || ++visits > Limits::kMaxFieldTreeVisits) break;
            auto ref = As<PdfRef>(node.Field);
            // A field listed twice, or a loop in /Kids, is handled once. Skipped nodes still
            // advance `index`, which keeps the top-level test right.
            if (ref && !visited.insert(ref->ObjectNumber).second) continue;
            auto dict = As<PdfDict>(doc.Resolve(node.Field));
            if (!dict) continue;
            // A node without /T, typically a widget, has no name of its own and passes its
            // parent's name on to its kids.
            std::u16string name = node.Parent;
            if (auto t = As<PdfStr>(doc.Resolve(dict->Get("T")))) {
                const std::u16string partial = t->GetText();
                const std::u16string old = node.Parent.empty() ? partial : node.Parent + u"." + partial;
                // The suffix is looked up by full name, so a second field of this input with the
                // same name gets the same one and the two stay one field.
                auto suffix = suffixes.find(old);
                if (suffix == suffixes.end()) {
                    std::u16string added;
                    // The first test is made with no suffix, so a free name is kept. If earlier
                    // inputs hold "Name" and "Name+1", the loop tries "+1", then "+2", and gives
                    // "Name+2".
                    for (int64_t n = 1; taken.contains(old + added); ++n)
                        added.assign(1, u'+').append(Text::Latin1ToU16(Numbers::FormatInt(n)));
                    suffix = suffixes.emplace(old, added).first;
                }
                name = old + suffix->second;
                // Only the partial name is written, since a viewer builds the full name from the
                // parents. Kids use the renamed parent: below "a+1", a kid "b" is checked as
                // "a+1.b" and usually needs no suffix.
                if (!suffix->second.empty() && ref)
                    Replacement(*input.Copier, *ref, *dict)->Set("T", PdfStr::FromText(partial + suffix->second));
                names.insert(name);
            }
            // /DA is inherited, so setting it on top-level fields also reaches the fields below
            // them. With three top-level fields, these are the indexes 0 to 2.
            if (moveDa && index < topLevel && ref && !dict->ContainsKey("DA"))
                Replacement(*input.Copier, *ref, *dict)->Set("DA", MakeObj<PdfStr>(*da));
            if (auto kids = As<PdfArray>(doc.Resolve(dict->Get("Kids"))))
                for (const PdfObjPtr& kid : kids->Items) queue.push_back({kid, name, node.Depth + 1});
        }
        // Names are added only after the whole input is walked; adding them earlier would make
        // fields of one input clash with each other.
        taken.insert(names.begin(), names.end());
    }
}

void MergeCatalog::PlanDestinations() {
    std::unordered_set<std::string> used;
    for (size_t i = 0; i < inputs_.size(); ++i) {
        PdfDocument& doc = *inputs_[i].Document;
        // Keys of the dictionary and of the name tree share one set, so a name found in both gets
        // one new name for both.
        std::set<std::string> own;
        if (auto dests = DestsDict(doc))
            for (const auto& [key, value] : dests->Entries) own.insert(key);
        for (auto& [key, value] : DestsTree(doc)) own.insert(key);
        Renames& renames = destRenames_[i];
        for (const std::string& key : own) {
            if (!used.contains(key)) {
                used.insert(key);
                continue;
            }
            // The input's own names are avoided too, as a later key may still need them. If an
            // earlier input uses "ch1" and this one has "ch1" and "ch1+1", "ch1" becomes "ch1+2"
            // and "ch1+1" can stay.
            std::string renamed =
                Suffixed(key, [&](const std::string& c) { return used.contains(c) || own.contains(c); });
            used.insert(renamed);
            renames.emplace(key, std::move(renamed));
        }
        if (renames.empty()) continue;
        // The hook refers to an element of destRenames_, so this object must live as long as the
        // copier is used, and the vector must not be resized after the constructor.
        inputs_[i].Copier->DictHook = [&renames](const PdfDict&, PdfDict& copy) {
            const auto rename = [&](const std::string& key) {
                PdfObjPtr value = copy.Get(key);
                std::optional<std::string> name = DestKey(value);
                if (!name) return;
                auto it = renames.find(*name);
                if (it == renames.end()) return;
                // The kind of object is kept because it decides where a viewer looks: names in the
                // /Dests dictionary, strings in the name tree.
                if (As<PdfName>(value)) {
                    copy.Set(key, MakeObj<PdfName>(it->second));
                } else {
                    copy.Set(key, MakeObj<PdfStr>(it->second));
                }
            };
            if (copy.ContainsKey("Dest")) rename("Dest");
            // /D is renamed for GoTo only. In a GoToR action it names a destination of another
            // file, which the merge does not change.
            if (copy.GetName("S") == std::optional<std::string>("GoTo") && copy.ContainsKey("D")) rename("D");
        };
    }
}

// An item's /Dest is held outside any dictionary, so the copier's hook does not reach it and it is
// renamed here; a GoTo in its action is left to the hook. New names are never old names of the
// same input, so a second call changes nothing.
void MergeCatalog::RenameOutline(size_t input, std::vector<MergeOutline::OutlineItem>& items) const {
    const Renames& renames = destRenames_[input];
    if (renames.empty()) return;
    for (MergeOutline::OutlineItem& item : items) {
        if (std::optional<std::string> name = DestKey(item.Dest)) {
            if (auto it = renames.find(*name); it != renames.end()) {
                if (As<PdfName>(item.Dest)) {
                    item.Dest = MakeObj<PdfName>(it->second);
                } else {
                    item.Dest = MakeObj<PdfStr>(it->second);
                }
            }
        }
        RenameOutline(input, item.Children);
    }
}

void MergeCatalog::Carry(PdfDict& catalog) {
    CarryForm(catalog);
    CarryDestinations(catalog);
    CarryPageLabels(catalog);
    // The three calls above add nothing when there are no inputs, but front() below needs at least
    // one.
    if (inputs_.empty()) return;
    PdfDocument& first = *inputs_.front().Document;
    // A key the first input lacks is left out, even if a later input has it.
    if (std::shared_ptr<PdfDict> from = first.GetCatalog())
        for (const char* key : {"Lang", "PageMode", "ViewerPreferences"})
            if (PdfObjPtr value = from->Get(key)) catalog.Set(key, inputs_.front().Copier->CopyObject(value));
}

// Joins the forms key by key: lists are appended, flags combined, resources merged by name, and
// for other keys the first form that has one wins. The copies come from the copiers that
// PlanFields prepared, so renamed fields arrive with their new /T.
void MergeCatalog::CarryForm(PdfDict& catalog) {
    auto merged = MakeObj<PdfDict>();
    auto fields = MakeObj<PdfArray>();
    auto dr = MakeObj<PdfDict>();
    std::shared_ptr<PdfArray> order;
    bool needAppearances = false;
    int64_t sigFlags = 0;
    bool hasSigFlags = false;
    int forms = 0;
    std::shared_ptr<PdfObj> xfa;
    for (const Input& input : inputs_) {
        PdfDocument& doc = *input.Document;
        PdfObjectCopier& copier = *input.Copier;
        std::shared_ptr<PdfDict> form = FormOf(doc);
        if (!form) continue;
        ++forms;
        if (auto list = As<PdfArray>(doc.Resolve(form->Get("Fields"))))
            for (const PdfObjPtr& field : list->Items) fields->Add(copier.CopyObject(field));
        for (const auto& [key, value] : form->Entries) {
            if (key == "Fields") continue;
            if (key == "NeedAppearances") {
                auto flag = As<PdfBool>(doc.Resolve(value));
                needAppearances = needAppearances || (flag && flag->Value);
            } else if (key == "SigFlags") {
                if (auto flags = As<PdfInt>(doc.Resolve(value))) {
                    // The flags are bits, so they are joined with OR: 1 from one input and 2 from
                    // another give 3.
                    sigFlags |= flags->Value;
                    hasSigFlags = true;
                }
            } else if (key == "DR") {
                // Resources of every input; a name an earlier input gives
                // keeps its first meaning.
                auto resources = As<PdfDict>(doc.Resolve(value));
                if (!resources) continue;
                for (const auto& [category, entries] : resources->Entries) {
                    auto source = As<PdfDict>(doc.Resolve(entries));
                    if (!source) {
                        // A category that is not a dictionary, such as a /ProcSet array, cannot be
                        // merged by name, so the first one is taken whole.
                        if (!dr->ContainsKey(category)) dr->Set(category, copier.CopyObject(entries));
                        continue;
                    }
                    auto target = As<PdfDict>(dr->Get(category));
                    if (!target) {
                        if (dr->ContainsKey(category)) continue;
                        // Merging goes into a new dictionary, so entries of later inputs are not
                        // added to a copied object. If the first input gives /Font /Helv and the
                        // second /Helv and /F1, the result has the first /Helv and the second's
                        // /F1.
                        target = MakeObj<PdfDict>();
                        dr->Set(category, target);
                    }
                    for (const auto& [name, resource] : source->Entries)
                        if (!target->ContainsKey(name)) target->Set(name, copier.CopyObject(resource));
                }
            } else if (key == "CO") {
                auto list = As<PdfArray>(doc.Resolve(value));
                if (!list) continue;
                if (!order) order = MakeObj<PdfArray>();
                // The calculation order is appended input by input, so each input's fields keep
                // their order among themselves.
                for (const PdfObjPtr& item : list->Items) order->Add(copier.CopyObject(item));
            } else if (key == "XFA") {
                if (!xfa) xfa = copier.CopyObject(value);
            } else if (!merged->ContainsKey(key)) {
                merged->Set(key, copier.CopyObject(value));
            }
        }
    }
    // Without a form in any input, the catalog gets no /AcroForm; a form with no fields still
    // gives one.
    if (forms == 0) return;
    auto out = MakeObj<PdfDict>();
    out->Set("Fields", fields);
    if (dr->Count() > 0) out->Set("DR", dr);
    for (const auto& [key, value] : merged->Entries) out->Set(key, value);
    if (needAppearances) out->Set("NeedAppearances", MakeObj<PdfBool>(true));
    if (hasSigFlags) out->Set("SigFlags", MakeObj<PdfInt>(sigFlags));
    if (order) out->Set("CO", order);
    // An XFA form describes the fields of its own file only.
    if (xfa && forms == 1 && inputs_.size() == 1) out->Set("XFA", xfa);
    catalog.Set("AcroForm", out);
}

void MergeCatalog::CarryDestinations(PdfDict& catalog) {
    auto dests = MakeObj<PdfDict>();
    // A sorted map, because new names can change the order: the keys of a later input may belong
    // between those of an earlier one.
    std::map<std::string, PdfObjPtr> tree;
    bool hasDests = false;
    bool hasTree = false;
    for (size_t i = 0; i < inputs_.size(); ++i) {
        PdfDocument& doc = *inputs_[i].Document;
        PdfObjectCopier& copier = *inputs_[i].Copier;
        const Renames& renames = destRenames_[i];
        // Gives a destination the name PlanDestinations chose, so the keys written here match the
        // links the hook rewrote.
        const auto key = [&](const std::string& name) {
            auto it = renames.find(name);
            return it == renames.end() ? name : it->second;
        };
        if (auto own = DestsDict(doc)) {
            hasDests = true;
            for (const auto& [name, value] : own->Entries) dests->Set(key(name), copier.CopyObject(value));
        }
        std::vector<std::pair<std::string, PdfObjPtr>> pairs = DestsTree(doc);
        if (!pairs.empty()) hasTree = true;
        for (auto& [name, value] : pairs) tree.emplace(key(name), copier.CopyObject(value));
    }
    if (hasDests) catalog.Set("Dests", dests);
    if (hasTree) {
        // One leaf node, its keys in byte order as name trees need.
        auto names = MakeObj<PdfArray>();
        for (auto& [name, value] : tree) {
            names->Add(MakeObj<PdfStr>(name));
            names->Add(value);
        }
        auto root = MakeObj<PdfDict>();
        root->Set("Names", names);
        auto dictionary = MakeObj<PdfDict>();
        dictionary->Set("Dests", root);
        catalog.Set("Names", dictionary);
    }
}

// One input with labels is enough to write the tree; the label lists of all inputs are then joined
// in input order, so the merged pages must follow that order for the labels to fit.
void MergeCatalog::CarryPageLabels(PdfDict& catalog) {
    bool any = false;
    for (const Input& input : inputs_) any = any || HasPageLabels(*input.Document);
    if (!any) return;
    std::vector<PageLabel> labels;
    for (const Input& input : inputs_) {
        std::vector<PageLabel> own = ReadPageLabels(*input.Document);
        labels.insert(labels.end(), own.begin(), own.end());
    }
    catalog.Set("PageLabels", PageLabelTree(labels));
}

}  // namespace Vorn::Pagewright::Engine
