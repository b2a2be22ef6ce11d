// Form filling: values into copies of field and widget dictionaries, fresh
// appearances for text and choice widgets, one incremental update.

#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "core/support/WarningList.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/forms/DuplicateWidgetDetector.h"
#include "features/forms/FormFieldOverlapDetector.h"
#include "features/forms/FormDocument.h"
#include "features/forms/FormFieldReader.h"
#include "features/forms/FormFillRules.h"
#include "features/forms/FormObjects.h"
#include "features/forms/MissingAppearances.h"
#include "features/forms/PdfFormFiller.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// Padding of generated text from the widget's left edge, and the inset the
// overlap detector starts from.
constexpr double kLeftPadding = 2;

// A /DA entry that is a string: its bytes.
std::optional<std::string> OwnAppearance(const PdfDict& dict) {
    if (auto s = As<PdfStr>(dict.Get("DA"))) return Text::BytesToString(s->GetBytes());
    return std::nullopt;
}

// Field names match without regard to letter case. Keys of all three maps must go through here, or
// a lookup misses them.
std::u16string Folded(std::u16string_view key) { return Unicode::ToUpperInvariant(key); }

// Generation 0 matches the generation under which the new streams are added.
std::shared_ptr<PdfDict> NormalAppearance(int32_t objectNumber) {
    auto ap = MakeObj<PdfDict>();
    ap->Set("N", MakeObj<PdfRef>(objectNumber, 0));
    return ap;
}

// The /Opt index a choice value selects: a string item, or an
// [export shown] pair, equal to the value.
std::optional<int64_t> ChoiceIndex(const PdfArray& options, std::u16string_view value) {
    const auto equals = [&](const PdfObjPtr& item) {
        auto s = As<PdfStr>(item);
        return s && s->GetText() == value;
    };
    // The first match wins, whether by shown text or export value. With /Opt [(None) [(r) (Red)]]
    // both "Red" and "r" give 1.
    for (size_t i = 0; i < options.Items.size(); ++i) {
        const PdfObjPtr& item = options.Items[i];
        if (equals(item)) return static_cast<int64_t>(i);
        auto pair = As<PdfArray>(item);
        if (pair && pair->Count() >= 2 && (equals(pair->Items[1]) || equals(pair->Items[0])))
            return static_cast<int64_t>(i);
    }
    return std::nullopt;
}

// Collects the changes of one fill as copies of the touched objects. The calls go in this order:
// SortKeys, SplitPass, PlainPass, CompleteAppearances, FormLevelChanges, then Modifications. The
// steps share modifications_, the list to be written, and modified_, the object numbers already
// taken, which keeps a later step from overwriting an earlier one. The options, result and fields
// are held by reference and must outlive the object.
class FormFill {
public:
    FormFill(PdfDocument& doc, const PdfFormFillOptions& options, PdfFormFillResult& result,
             std::vector<FormFieldInfo>& fields)
        : doc_(doc), options_(options), result_(result), fields_(fields) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            // A field without a name cannot be addressed by a key.
            if (fields_[i].Name.empty()) continue;
            const std::u16string key = Folded(fields_[i].Name);
            // When several fields share a name, the first one receives the value.
            if (!fieldMap_.Contains(key)) fieldMap_.Set(key, i);
        }
        if (auto form = FormFieldReader::GetAcroForm(doc_)) {
            // The form's /DA is the last resort, used when neither the widget nor its field has
            // one.
            defaultDa_ = OwnAppearance(*form);
            if (auto dr = As<PdfDict>(doc_.Resolve(form->Get("DR"))))
                defaultFonts_ = As<PdfDict>(doc_.Resolve(dr->Get("Font")));
        }
    }

    // Split keys into the split map, every other key into the plain map.
    void SortKeys(const PdfFormFieldValues& values) {
        for (const auto& [key, value] : values) {
            // A key that TrySplitKey turns down falls through to the plain map, so a field whose
            // real name looks like a split name can still be filled.
            if (options_.SplitDuplicateWidgets && TrySplitKey(key, value)) continue;
            const std::u16string folded = Folded(key);
            if (PlainEntry* entry = plain_.Find(folded)) {
                // Keys that differ only in letter case are one field: the later value replaces the
                // earlier one, while the first spelling stays for the report. "Name" = a followed
                // by "NAME" = b fills b and reports "Name".
                entry->Value = value;
            } else {
                plain_.Set(folded, PlainEntry{key, value});
            }
        }
    }

    // Runs before PlainPass: widgets set here are then in modified_, so a plain value for the same
    // field does not overwrite them.
    void SplitPass() {
        for (auto& [folded, entry] : split_) FillSplit(entry);
    }

    void PlainPass() {
        for (const auto& [folded, entry] : plain_) FillPlain(folded, entry);
    }

    // Runs after CompleteAppearances, which sets lacking_. The form is rewritten as its own object
    // when the catalog refers to it, and inside a catalog copy when it is a direct dictionary.
    void FormLevelChanges() {
        auto form = FormFieldReader::GetAcroForm(doc_);
        const std::optional<PdfRef> formRef = FormFieldReader::GetAcroFormReference(doc_);
        const auto markedForm = [&] {
            auto copy = FormObjects::CopyDict(*form);
            // Viewers are asked to rebuild appearances only when some value
            // is left without one.
            if (lacking_) copy->Set("NeedAppearances", MakeObj<PdfBool>(true));
            // A viewer that reads /XFA would show the data held there instead of the values filled
            // into the fields.
            copy->Remove("XFA");
            SupplyFonts(*copy);
            return copy;
        };
        if (form && formRef && !modified_.contains(formRef->ObjectNumber))
            Add(formRef->ObjectNumber, formRef->Generation, markedForm());
        auto root = doc_.Trailer() ? doc_.Trailer()->GetRef("Root") : nullptr;
        auto catalog = root ? As<PdfDict>(doc_.ResolveObject(*root)) : nullptr;
        if (!catalog) return;
        std::shared_ptr<PdfDict> copy;
        // A direct form has no object number of its own, so the catalog that contains it has to be
        // written again.
        if (form && !formRef) {
            copy = FormObjects::CopyDict(*catalog);
            copy->Set("AcroForm", markedForm());
        }
        // The signatures under /Perms grant rights over the document as it was signed, which the
        // filled form no longer is.
        if (catalog->ContainsKey("Perms")) {
            // Reuses the copy made for a direct form, so that both changes end up in one new
            // catalog.
            if (!copy) copy = FormObjects::CopyDict(*catalog);
            copy->Remove("Perms");
        }
        if (copy && !modified_.contains(root->ObjectNumber)) Add(root->ObjectNumber, root->Generation, copy);
    }

    // Appearances for the values that still have none (fields this fill
    // did not touch included).
    void CompleteAppearances() {
        // The lookup lets this step see the values and appearances set by the two passes, not just
        // the document as it was opened.
        const MissingAppearances::Outcome outcome = MissingAppearances::Complete(doc_, fields_, Lookup());
        // Kept for FormLevelChanges, which turns it into /NeedAppearances.
        lacking_ = outcome.Lacking;
        for (const MissingAppearances::Written& written : outcome.Appearances) {
            const int32_t n = NewObjectNumber();
            Add(n, 0, written.Stream);
            auto copy = FormObjects::CopyDict(*written.WidgetDict);
            copy->Set("AP", NormalAppearance(n));
            // The passes may already have changed this widget, so its entry is replaced and not
            // added a second time.
            Replace(written.Widget, copy);
        }
    }

    // True once a split key has been accepted, even if no widget was filled; Fill therefore looks
    // at FieldsFilled as well.
    bool UsedSplitKeys() const { return !split_.empty(); }
    const std::vector<ObjectModification>& Modifications() const { return modifications_; }

private:
    struct PlainEntry {
        std::u16string Key;
        std::u16string Value;
    };
    // All split keys of one field gathered together, so its widgets are looked up just once.
    struct SplitEntry {
        // The field name as the first key spelled it.
        std::u16string Name;
        size_t Field = 0;
        std::vector<PdfRef> Widgets;
        // Widget index to value, in ascending index order.
        std::map<int32_t, std::u16string> Values;
    };

    // Accepts a key only when it parses as a split name, the field exists and its widgets can be
    // split. False leaves the key to the plain map.
    bool TrySplitKey(const std::u16string& key, const std::u16string& value) {
        const std::optional<DuplicateWidgetDetector::SplitName> split = DuplicateWidgetDetector::TryParseSplitName(key);
        if (!split) return false;
        const std::u16string folded = Folded(split->FieldName);
        SplitEntry* entry = split_.Find(folded);
        if (!entry) {
            const size_t* field = fieldMap_.Find(folded);
            if (!field) return false;
            std::optional<std::vector<PdfRef>> widgets =
                DuplicateWidgetDetector::GetSplittableWidgets(doc_, fields_[*field]);
            if (!widgets) return false;
            split_.Set(folded, SplitEntry{split->FieldName, *field, std::move(*widgets), {}});
            entry = split_.Find(folded);
        }
        // Widget numbers in keys start at 1 and indexes at 0: the key for widget 2 is stored at
        // index 1. A second key for the same widget replaces the first value.
        entry->Values[split->WidgetNumber - 1] = value;
        return true;
    }

    void FillSplit(SplitEntry& entry) {
        const FormFieldInfo& field = fields_[entry.Field];
        const std::u16string type16 = Text::Latin1ToU16(field.FieldType);
        const bool button = field.FieldType == "Btn";
        const bool text = field.FieldType == "Tx" || field.FieldType == "Ch";
        // Types without a text or state to show, such as signatures, get one warning, and each of
        // their keys is reported as not found.
        if (!button && !text) {
            Warn(u"Cannot split-fill field '" + entry.Name + u"' (type " + type16 + u"); skipped.");
            for (const auto& [index, value] : entry.Values) NotFound(SplitName(entry, index));
            return;
        }
        // GiveAppearance looks at the widget's own /DA and /Q first; what is gathered here is only
        // what the widget inherits: the field's /DA, else the form's, and the field's /Q.
        std::optional<std::string> fieldDa = OwnAppearance(*field.Dictionary);
        if (!fieldDa) fieldDa = defaultDa_;
        int64_t fieldQ = 0;
        const bool fieldHasQ = field.Dictionary->TryGetInt("Q", fieldQ);
        for (const auto& [index, value] : entry.Values) {
            const std::u16string name = SplitName(entry, index);
            // With three widgets, a key for the fifth has index 4 and is reported, while the other
            // keys are still filled. A negative index becomes a huge size_t and is caught here
            // too.
            if (static_cast<size_t>(index) >= entry.Widgets.size()) {
                NotFound(name);
                continue;
            }
            // Empty text leaves the widget as it is and counts neither as filled nor as not found.
            // For a button an empty value means "Off" and goes on.
            if (text && value.empty()) continue;
            const PdfRef& ref = entry.Widgets[static_cast<size_t>(index)];
            if (modified_.contains(ref.ObjectNumber)) continue;
            auto widget = As<PdfDict>(doc_.ResolveObject(ref));
            if (!widget) continue;
            if (button) {
                auto copy = FormObjects::CopyDict(*widget);
                // The field's /V cannot hold a different value for each widget, so a split value
                // goes only into the widget's own /AS.
                copy->Set("AS", MakeObj<PdfName>(FormFillRules::ResolveWidgetState(doc_, *widget, value)));
                Add(ref.ObjectNumber, ref.Generation, copy);
                Filled(name);
                continue;
            }
            if (GiveAppearance(ref, *widget, value, fieldDa, fieldHasQ, fieldQ)) Filled(name);
        }
    }

    // A new appearance for a widget given by reference: the stream and the
    // widget copy are appended. False when the rectangle is unusable.
    bool GiveAppearance(const PdfRef& ref, const PdfDict& widget, std::u16string_view value,
                        const std::optional<std::string>& inheritedDa, bool inheritedHasQ, int64_t inheritedQ) {
        // Nothing is added and no object number is used until the stream exists, so returning
        // false leaves the list of changes as it was.
        auto rect = As<PdfArray>(doc_.Resolve(widget.Get("Rect")));
        if (!rect || rect->Count() < 4) return false;
        std::optional<std::string> da = OwnAppearance(widget);
        if (!da) da = inheritedDa;
        int64_t q = 0;
        bool hasQ = widget.TryGetInt("Q", q);
        // The flag and the code are taken over together, so an inherited "no /Q" still resolves to
        // Left.
        if (!hasQ) {
            hasQ = inheritedHasQ;
            q = inheritedQ;
        }
        const PdfFormFieldAlignment alignment = FormFillRules::ResolveAlignment(hasQ, q, options_.Alignment);
        // Only left-aligned text starts at the left edge, where page text may run into the box.
        std::shared_ptr<PdfArray> moved = alignment == PdfFormFieldAlignment::Left ? InsetRect(ref.ObjectNumber, *rect)
                                                                                   : nullptr;
        auto stream = PdfFormFiller::BuildTextAppearance(moved ? *moved : *rect, value, da, defaultFonts_, alignment,
                                                         doc_, kLeftPadding, &widget);
        if (!stream) return false;
        const int32_t n = NewObjectNumber();
        Add(n, 0, stream);
        auto copy = FormObjects::CopyDict(widget);
        copy->Set("AP", NormalAppearance(n));
        // A viewer fits the appearance to /Rect, so the rectangle it was built for must be stored
        // with it; with the old one the text would be stretched and shifted.
        if (moved) copy->Set("Rect", moved);
        // Written only for an alignment the caller chose, so that a viewer rebuilding the text
        // aligns it the same way. Auto keeps the existing /Q.
        if (options_.Alignment != PdfFormFieldAlignment::Auto)
            copy->Set("Q", MakeObj<PdfInt>(FormFillRules::QuaddingCode(options_.Alignment)));
        Add(ref.ObjectNumber, ref.Generation, copy);
        return true;
    }

    // Fills a whole field. The value goes into a copy of the field dictionary, then the kid
    // widgets are brought in line with it, and the copy itself is added last.
    void FillPlain(const std::u16string& folded, const PlainEntry& entry) {
        const size_t* index = fieldMap_.Find(folded);
        if (!index) {
            NotFound(entry.Key);
            return;
        }
        const FormFieldInfo& field = fields_[*index];
        if (field.IsReadOnly) Warn(u"Field '" + entry.Key + u"' is read-only; value was set anyway.");
        // Without an object number the update has nowhere to put the changed dictionary.
        if (field.Reference.ObjectNumber == 0) {
            Warn(u"Field '" + entry.Key + u"' has no valid object reference; skipped.");
            NotFound(entry.Key);
            return;
        }
        // The object may have been taken by the split pass, or changed as a kid of a field filled
        // earlier.
        if (modified_.contains(field.Reference.ObjectNumber)) {
            Warn(u"Field '" + entry.Key + u"' object was already modified; skipped duplicate.");
            return;
        }
        // Taken now so that a kid naming the field itself is not written twice.
        modified_.insert(field.Reference.ObjectNumber);
        auto copy = FormObjects::CopyDict(*field.Dictionary);
        const std::u16string& value = entry.Value;
        if (field.FieldType == "Btn") {
            // The state chosen for the field, from its own states and those of its kids, is then
            // applied to each kid that has states.
            const std::string state = FormFillRules::SetButtonState(*copy, value, doc_);
            SetKidStates(*copy, state);
        } else {
            StoreText(*copy, field.FieldType, value);
            // Empty text needs no new appearance: StoreText has removed the field's old one, and
            // DropKidAppearances does the same for the kids.
            if ((field.FieldType == "Tx" || field.FieldType == "Ch") && !value.empty())
                BuildAppearances(*copy, *field.Dictionary, field.Reference.ObjectNumber, value);
            // Kid widgets that got no new appearance would still draw the old value.
            DropKidAppearances(*copy);
        }
        // Added only now, because the steps above still write to the copy. Its number has been in
        // modified_ since before they ran.
        Add(field.Reference.ObjectNumber, field.Reference.Generation, copy);
        Filled(entry.Key);
    }

    // Must run before BuildAppearances: it removes /AP, and would otherwise throw away the new
    // appearance.
    void StoreText(PdfDict& copy, const std::string& type, const std::u16string& value) {
        copy.Set("V", PdfStr::FromText(value));
        if (type == "Ch") {
            if (auto options = As<PdfArray>(doc_.Resolve(copy.Get("Opt")))) {
                // /I has to agree with /V. With /Opt [(Red) (Green)], "Green" gives /I [1]; a
                // value that is not among the options has no index, so a stale one is removed.
                if (std::optional<int64_t> i = ChoiceIndex(*options, value)) {
                    copy.Set("I", MakeObj<PdfArray>(std::vector<PdfObjPtr>{MakeObj<PdfInt>(*i)}));
                } else {
                    copy.Remove("I");
                }
            }
        }
        // The old appearance still draws the old value.
        copy.Remove("AP");
    }

    // Draws the value in the field itself when it has a rectangle, else in each of its kids.
    // Changes to the field go into copy, which FillPlain adds afterwards.
    void BuildAppearances(PdfDict& copy, const PdfDict& original, int32_t fieldNumber, std::u16string_view value) {
        auto rect = As<PdfArray>(doc_.Resolve(copy.Get("Rect")));
        std::optional<std::string> da = OwnAppearance(copy);
        if (!da) da = defaultDa_;
        // Set before /Q is read back below, so the kids inherit the chosen alignment: Right gives
        // q = 2.
        if (options_.Alignment != PdfFormFieldAlignment::Auto)
            copy.Set("Q", MakeObj<PdfInt>(FormFillRules::QuaddingCode(options_.Alignment)));
        int64_t q = 0;
        const bool hasQ = copy.TryGetInt("Q", q);
        if (rect && rect->Count() >= 4) {
            // The field is its own widget.
            const PdfFormFieldAlignment alignment = FormFillRules::ResolveAlignment(hasQ, q, options_.Alignment);
            std::shared_ptr<PdfArray> moved =
                alignment == PdfFormFieldAlignment::Left ? InsetRect(fieldNumber, *rect) : nullptr;
            auto stream = PdfFormFiller::BuildTextAppearance(moved ? *moved : *rect, value, da, defaultFonts_,
                                                             alignment, doc_, kLeftPadding, &original);
            // The copy then stays without /AP, as StoreText left it.
            if (!stream) return;
            const int32_t n = NewObjectNumber();
            Add(n, 0, stream);
            copy.Set("AP", NormalAppearance(n));
            if (moved) copy.Set("Rect", moved);
            return;
        }
        // A kid that GiveAppearance turns down stays out of modified_, so DropKidAppearances can
        // still remove its old appearance.
        for (const auto& [ref, kid] : KidWidgets(copy)) GiveAppearance(ref, *kid, value, da, hasQ, q);
    }

    // The kids of a field copy that may still be changed: references not yet
    // modified that resolve to dictionaries.
    std::vector<std::pair<PdfRef, std::shared_ptr<PdfDict>>> KidWidgets(const PdfDict& copy) {
        std::vector<std::pair<PdfRef, std::shared_ptr<PdfDict>>> kids;
        auto array = As<PdfArray>(doc_.Resolve(copy.Get("Kids")));
        if (!array) return kids;
        for (const auto& item : array->Items) {
            // A kid given as a direct dictionary has no object number under which a changed copy
            // could be written.
            auto ref = As<PdfRef>(item);
            if (!ref || modified_.contains(ref->ObjectNumber)) continue;
            if (auto kid = As<PdfDict>(doc_.ResolveObject(*ref))) kids.emplace_back(*ref, kid);
        }
        return kids;
    }

    // Runs after BuildAppearances. Kids that received a new appearance are in modified_ by then,
    // so KidWidgets leaves them out and only outdated ones lose their /AP.
    void DropKidAppearances(const PdfDict& copy) {
        for (const auto& [ref, kid] : KidWidgets(copy)) {
            if (!kid->ContainsKey("AP")) continue;
            auto kidCopy = FormObjects::CopyDict(*kid);
            kidCopy->Remove("AP");
            Add(ref.ObjectNumber, ref.Generation, kidCopy);
        }
    }

    // Each kid shows the chosen state when it has it, else Off.
    void SetKidStates(const PdfDict& copy, const std::string& state) {
        for (const auto& [ref, kid] : KidWidgets(copy)) {
            const std::vector<std::string> states = FormFillRules::WidgetStates(doc_, *kid);
            // A kid without a state dictionary has nothing to switch.
            if (states.empty()) continue;
            bool has = false;
            for (const std::string& s : states) has = has || s == state;
            // In a radio group whose kids have the states A and B, choosing B sets the second kid
            // to B and the first to "Off". An off name in another letter case is written as "Off".
            const std::string kidState = has && !FormFillRules::IsOffName(state) ? state : std::string("Off");
            // A kid that already shows the right state needs no entry in the update.
            if (auto current = kid->GetName("AS"); current && *current == kidState) continue;
            auto kidCopy = FormObjects::CopyDict(*kid);
            kidCopy->Set("AS", MakeObj<PdfName>(kidState));
            Add(ref.ObjectNumber, ref.Generation, kidCopy);
        }
    }

    // The rectangle with its left edge moved right by inset - 2 when page
    // text runs into the box; null when it stays.
    std::shared_ptr<PdfArray> InsetRect(int32_t objectNumber, const PdfArray& rect) {
        // Built for the first left-aligned text and kept for the widgets after it.
        if (!overlap_) overlap_ = std::make_unique<FormFieldOverlapDetector>(doc_);
        const double x1 = FormObjects::GetNumber(rect.Items[0]);
        const double y1 = FormObjects::GetNumber(rect.Items[1]);
        const double x2 = FormObjects::GetNumber(rect.Items[2]);
        const double y2 = FormObjects::GetNumber(rect.Items[3]);
        const double inset = overlap_->GetLeftInset(objectNumber, x1, y1, x2, y2, kLeftPadding);
        // Written as a negation so that an inset that is not a number also leaves the rectangle
        // alone.
        if (!(inset > kLeftPadding)) return nullptr;
        auto moved = MakeObj<PdfArray>(rect.Items);
        // The corners may come in either order, so the left edge is the smaller x. With [100 700
        // 300 720] and an inset of 12, item 0 becomes 100 + 12 - 2 = 110, and the padding of 2
        // puts the text at 112. With [300 720 100 700] item 2 becomes 110 instead.
        const size_t leftItem = x2 < x1 ? 2 : 0;
        moved->Items[leftItem] = MakeObj<PdfReal>(std::min(x1, x2) + inset - kLeftPadding);
        return moved;
    }

    int32_t NewObjectNumber() { return doc_.NewObjectNumber(); }

    // Resolution that sees the changes made so far.
    MissingAppearances::Lookup Lookup() {
        // Captures this, so the lookup must not outlive the FormFill.
        return [this](const PdfObjPtr& value) -> PdfObjPtr {
            if (auto ref = As<PdfRef>(value)) {
                // Searched from the newest change back, so the latest state of an object is the
                // one seen.
                for (auto it = modifications_.rbegin(); it != modifications_.rend(); ++it)
                    if (it->ObjectNumber == ref->ObjectNumber) return it->Object;
            }
            return doc_.Resolve(value);
        };
    }

    // The object's change, made or updated.
    void Replace(const PdfRef& ref, PdfObjPtr object) {
        // Keeps one entry per object. The new object takes the place of the old one whole, without
        // merging, so it must already carry the earlier changes that are to stay.
        for (ObjectModification& mod : modifications_) {
            if (mod.ObjectNumber != ref.ObjectNumber) continue;
            mod.Object = std::move(object);
            return;
        }
        Add(ref.ObjectNumber, ref.Generation, std::move(object));
    }

    // Every font a /DA names, in the form's /DR: the standard font the name
    // stands for where the resources lack it.
    void SupplyFonts(PdfDict& formCopy) {
        // The lookup is needed because the /DA entries and resources may have been changed by this
        // fill.
        const MissingAppearances::Lookup resolve = Lookup();
        auto dr = As<PdfDict>(resolve(formCopy.Get("DR")));
        auto fonts = dr ? As<PdfDict>(resolve(dr->Get("Font"))) : nullptr;
        const std::vector<std::string> missing =
            MissingAppearances::FontsToSupply(doc_, formCopy, fields_, resolve, fonts.get());
        if (missing.empty()) return;
        // /DR and /Font may be separate objects that others use too. Copies are extended and
        // stored directly in the form copy, so the originals stay as they are.
        auto drCopy = dr ? FormObjects::CopyDict(*dr) : MakeObj<PdfDict>();
        auto fontsCopy = fonts ? FormObjects::CopyDict(*fonts) : MakeObj<PdfDict>();
        for (const std::string& name : missing) fontsCopy->Set(name, MissingAppearances::StandardFont(name));
        drCopy->Set("Font", fontsCopy);
        formCopy.Set("DR", drCopy);
    }

    // Appends without looking for an earlier entry. Callers check modified_ first, use a new
    // number or go through Replace, so that an object is not listed twice.
    void Add(int32_t number, int32_t generation, PdfObjPtr object) {
        ObjectModification mod;
        mod.ObjectNumber = number;
        mod.Generation = generation;
        mod.Object = std::move(object);
        modifications_.push_back(std::move(mod));
        modified_.insert(number);
    }

    // Rebuilds the key for reports from the first spelling of the field name: index 1 of "Name"
    // gives "Name_2".
    static std::u16string SplitName(const SplitEntry& entry, int32_t index) {
        return entry.Name + u"_" + Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(index) + 1));
    }
    void Filled(const std::u16string& name) {
        ++result_.FieldsFilled;
        result_.FilledFieldNames.push_back(name);
    }
    void NotFound(const std::u16string& name) {
        ++result_.FieldsNotFound;
        result_.NotFoundFieldNames.push_back(name);
    }
    void Warn(std::u16string text) { WarningList::Add(result_.Warnings, std::move(text)); }

    PdfDocument& doc_;
    const PdfFormFillOptions& options_;
    PdfFormFillResult& result_;
    std::vector<FormFieldInfo>& fields_;
    // Folded field name to the index of the first field of that name.
    InsertionOrderedMap<std::u16string, size_t> fieldMap_;
    // Both maps are keyed by folded name and keep insertion order, so fields are filled and
    // reported in the order their keys arrived.
    InsertionOrderedMap<std::u16string, PlainEntry> plain_;
    InsertionOrderedMap<std::u16string, SplitEntry> split_;
    // The write options refer to this list by address, so it must not change or go away while the
    // update is written.
    std::vector<ObjectModification> modifications_;
    // Numbers of the objects in modifications_, plus the field that FillPlain is working on.
    std::unordered_set<int32_t> modified_;
    std::optional<std::string> defaultDa_;
    std::shared_ptr<PdfDict> defaultFonts_;
    std::unique_ptr<FormFieldOverlapDetector> overlap_;
    // Whether some value is still without an appearance; set by CompleteAppearances and read by
    // FormLevelChanges.
    bool lacking_ = false;
};

}  // namespace

namespace {

// The fill, with the output written to outputPath when one is given (then
// Output stays empty): the input or its update go to the file from the
// mapped input, without a copy of the file in memory; a split fill, which
// ends flattened, is made in memory first.
PdfFormFillOutput Fill(InputBytes data, const PdfFormFieldValues& fieldValues, const PdfFormFillOptions* options,
                       const std::string* outputPath) {
    PdfFormFillOptions settings = options ? *options : PdfFormFillOptions{};
    // An alignment no member has fills as Auto.
    if (settings.Alignment < PdfFormFieldAlignment::Auto || settings.Alignment > PdfFormFieldAlignment::Right)
        settings.Alignment = PdfFormFieldAlignment::Auto;
    auto doc = FormDocument::Open(std::move(data), true);
    PdfFormFillOutput out;
    // Hands the input on byte for byte, to the file or to Output, when there is nothing to change.
    auto keepInput = [&] {
        if (outputPath)
            FileIO::WriteAllBytes(*outputPath, doc->Data);
        else
            out.Output.assign(doc->Data.begin(), doc->Data.end());
    };
    std::vector<FormFieldInfo> fields = FormFieldReader::GetFields(*doc);
    // No values means nothing to do; values without any fields are all reported as not found.
    // Either way the input is passed on.
    if (fieldValues.empty() || fields.empty()) {
        for (const auto& [key, value] : fieldValues) {
            ++out.Result.FieldsNotFound;
            out.Result.NotFoundFieldNames.push_back(key);
        }
        keepInput();
        return out;
    }
    FormFill fill(*doc, settings, out.Result, fields);
    fill.SortKeys(fieldValues);
    fill.SplitPass();
    fill.PlainPass();
    // The form and catalog are touched only when a pass changed something, so a fill that matched
    // nothing gives back the input as it was. CompleteAppearances comes first because
    // FormLevelChanges reads what it found lacking.
    if (!fill.Modifications().empty()) {
        fill.CompleteAppearances();
        fill.FormLevelChanges();
    }
    const bool flatten = fill.UsedSplitKeys() && out.Result.FieldsFilled != 0;
    std::vector<std::u16string> lost;
    if (fill.Modifications().empty()) {
        if (flatten)
            out.Output.assign(doc->Data.begin(), doc->Data.end());
        else
            keepInput();
    } else {
        // The options hold the records by address: both outlive the write.
        const std::vector<StreamModification> noStreams;
        const PdfWriteOptions update = PdfWriteOptions::Incremental(noStreams, fill.Modifications());
        // A fill to be flattened is kept in memory even when a path is given, because FlattenCore
        // takes the updated bytes as its input.
        if (outputPath && !flatten)
            PdfWriter::WriteFile(*outputPath, *doc, update);
        else
            out.Output = PdfWriter::Write(*doc, update);
        // Gathered while the document still exists, since flattening releases it, and added to the
        // result after the other warnings.
        AddLeftOutWarning(*doc, lost);
    }
    // Split values live only in widget appearances, so a split fill ends
    // flattened; one that filled nothing leaves the form as it was.
    if (fill.UsedSplitKeys() && out.Result.FieldsFilled == 0) {
        WarningList::Add(out.Result.Warnings, u"No field was filled; the split fill changed nothing.");
    } else if (flatten) {
        // The updated bytes in Output are complete by now and nothing below reads the input, so it
        // can be let go before flattening.
        doc.reset();
        out.Output = PdfFormFiller::FlattenCore(std::move(out.Output));
        if (outputPath) FileIO::WriteAllBytes(*outputPath, out.Output);
    }
    for (std::u16string& warning : lost) WarningList::Add(out.Result.Warnings, std::move(warning));
    return out;
}

}  // namespace

PdfFormFillResult PdfFormFiller::FillFields(const std::string& inputPath, const std::string& outputPath,
                                            const PdfFormFieldValues* fieldValues, const PdfFormFillOptions* options) {
    // The arguments are checked before the input is read, so a bad call writes no output. Null
    // options are allowed and mean the defaults.
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    if (!fieldValues) throw ArgumentNullException("fieldValues");
    // Only the report is returned; the filled document is in the file at outputPath.
    return std::move(Fill(FileIO::ReadInput(inputPath), *fieldValues, options, &outputPath).Result);
}

PdfFormFillOutput PdfFormFiller::FillCore(InputBytes data, const PdfFormFieldValues& fieldValues,
                                          const PdfFormFillOptions* options) {
    // Without a path the filled document comes back in Output.
    return Fill(std::move(data), fieldValues, options, nullptr);
}

}  // namespace Vorn::Pagewright
