/*
 * Takes paths and image pixels out of a content stream where they lie under given areas, and keeps
 * track of which image objects have to be written anew. An edit walks the operators with a running
 * graphics state, maps the areas through the inverse CTM into the image's unit square, and fills
 * the matching pixels. Inline images are rewritten in the stream itself, while image objects go
 * into a pending list shared by all edits and reach the result in Finish, which therefore has to
 * come after the last edit. Placement counts taken over pages and annotation appearances decide
 * whether an image object may be changed in place or has to be copied for one use.
 */
#include "features/redaction/AreaImages.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "content/interpret/ContentState.h"
#include "content/stream/ContentStreamParser.h"
#include "core/support/Limits.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/redaction/GlyphRuns.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

using SamplePoint = std::pair<double, double>;

// Corners in order, X0 <= X1 and Y0 <= Y1; the containment test in RemovePaths relies on it.
struct Box {
    double X0, Y0, X1, Y1;
};

// A rectangle may have a negative width or height, so both ends are compared: X 10 with Width -4
// gives X0 6 and X1 10.
Box Normal(const PdfRect& r) {
    return {std::min(r.X, r.X + r.Width), std::min(r.Y, r.Y + r.Height), std::max(r.X, r.X + r.Width),
            std::max(r.Y, r.Y + r.Height)};
}

// PDF matrices act on row vectors, so C weighs y in the new x and B weighs x in the new y.
SamplePoint Apply(const Matrix& m, double x, double y) { return {m.A * x + m.C * y + m.E, m.B * x + m.D * y + m.F}; }

// The polygon clipped to one side of an axis line (x when `onX`).
std::vector<SamplePoint> Clip(const std::vector<SamplePoint>& poly, bool onX, double at, bool keepAbove) {
    // Goes round the edges a to b, the last point joined to the first. A kept corner is copied,
    // and an edge that changes sides adds its crossing point, so the result stays in order round
    // the outline. An empty polygon stays empty.
    std::vector<SamplePoint> out;
    auto coord = [&](const SamplePoint& p) { return onX ? p.first : p.second; };
    for (size_t i = 0; i < poly.size(); ++i) {
        const SamplePoint& a = poly[i];
        const SamplePoint& b = poly[(i + 1) % poly.size()];
        const bool ina = keepAbove ? coord(a) >= at : coord(a) <= at;
        const bool inb = keepAbove ? coord(b) >= at : coord(b) <= at;
        if (ina) out.push_back(a);
        if (ina != inb) {
            // The divisor can't be zero: the two ends lie on different sides of the line, so their
            // coordinates differ. From 2 to 6 with the line at 3, t is 0.25.
            const double t = (at - coord(a)) / (coord(b) - coord(a));
            out.emplace_back(a.first + t * (b.first - a.first), a.second + t * (b.second - a.second));
        }
    }
    return out;
}

// Shoelace sum over the closed outline; the absolute value makes the direction of the corners
// irrelevant. Fewer than three points give 0.
double PolygonArea(const std::vector<SamplePoint>& poly) {
    double s = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const SamplePoint& a = poly[i];
        const SamplePoint& b = poly[(i + 1) % poly.size()];
        s += a.first * b.second - b.first * a.second;
    }
    return std::fabs(s) / 2;
}

// The area in the unit square of the image (x right, y down from the top
// row), through the inverse of the CTM at the Do.
ImageSamples::Quad UnitQuad(const std::array<Point, 4>& area, const Matrix& inverse) {
    // Image space has y going up while sample rows count from the top, hence 1 - y. With a CTM of
    // 100 0 0 100 100 200, the page point (150, 275) becomes (0.5, 0.75) and is stored as X 0.5, Y
    // 0.25.
    ImageSamples::Quad q{};
    for (int i = 0; i < 4; ++i) {
        const SamplePoint p = Apply(inverse, area[static_cast<size_t>(i)].X, area[static_cast<size_t>(i)].Y);
        q.X[i] = p.first;
        q.Y[i] = 1.0 - p.second;
    }
    return q;
}

// Clips the quad to 0..1 in x and then in y and asks whether a surface is left. Coordinates that
// are not finite count as no overlap.
bool MeetsUnitSquare(const ImageSamples::Quad& q) {
    std::vector<SamplePoint> poly;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(q.X[i]) || !std::isfinite(q.Y[i])) return false;
        poly.emplace_back(q.X[i], q.Y[i]);
    }
    poly = Clip(poly, true, 0, true);
    poly = Clip(poly, true, 1, false);
    poly = Clip(poly, false, 0, true);
    poly = Clip(poly, false, 1, false);
    // An area that merely touches the image's edge clips to a sliver without surface; the
    // threshold keeps it from counting as an overlap.
    return poly.size() >= 3 && PolygonArea(poly) > 1e-12;
}

// Unit coordinates become sample coordinates of this one image: X 0.25 in an image 200 wide is 50.
// The quads are kept in unit form until here because an image and its masks may differ in size.
std::vector<ImageSamples::Quad> Scaled(const std::vector<ImageSamples::Quad>& unit, const ImageSamples::Image& image) {
    std::vector<ImageSamples::Quad> out;
    for (const ImageSamples::Quad& u : unit) {
        ImageSamples::Quad q{};
        for (int i = 0; i < 4; ++i) {
            q.X[i] = u.X[i] * image.Width;
            q.Y[i] = u.Y[i] * image.Height;
        }
        out.push_back(q);
    }
    return out;
}

bool IsSubtype(PdfDocument& doc, const PdfStream& stream, const char* subtype) {
    if (!stream.Dict) return false;
    auto s = As<PdfName>(doc.Resolve(stream.Dict->Get("Subtype")));
    return s && s->Value == subtype;
}

bool IsPathConstruction(const std::string& k) {
    return k == "m" || k == "l" || k == "c" || k == "v" || k == "y" || k == "re" || k == "h";
}
bool IsPaint(const std::string& k) {
    return k == "S" || k == "s" || k == "f" || k == "F" || k == "f*" || k == "B" || k == "B*" || k == "b" ||
           k == "b*" || k == "n";
}
// The painting operators that draw a line along the path, whose width reaches beyond the path's
// points; RemovePaths pads for them.
bool Strokes(const std::string& k) { return k == "S" || k == "s" || k == "B" || k == "B*" || k == "b" || k == "b*"; }

// An inline image's dictionary with its keys and names spelled out; the
// data between ID and EI. None when the header does not parse.
struct Inline {
    std::shared_ptr<PdfDict> Dict;
    Bytes Data;
    std::string Header;  // the keys and values as written
};

// Keys without a short form in the table, the full names among them, come back unchanged, so
// callers compare against the full spelling alone.
std::string Expand(const std::string& key) {
    static const std::pair<const char*, const char*> keys[] = {
        {"W", "Width"},        {"H", "Height"}, {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"F", "Filter"},
        {"DP", "DecodeParms"}, {"D", "Decode"}, {"IM", "ImageMask"},         {"I", "Interpolate"}, {"L", "Length"}};
    for (const auto& [a, b] : keys)
        if (key == a) return b;
    return key;
}

// Arrays are expanded item by item into a new array, so the parsed operand stays as it was; other
// values pass through. `filter` picks the table: as a colour space, [/I /RGB 1 ...] becomes
// [/Indexed /DeviceRGB 1 ...].
PdfObjPtr ExpandName(const PdfObjPtr& value, bool filter) {
    auto name = As<PdfName>(value);
    if (!name) {
        if (auto array = As<PdfArray>(value)) {
            auto out = MakeObj<PdfArray>();
            for (const PdfObjPtr& item : array->Items) out->Items.push_back(ExpandName(item, filter));
            return out;
        }
        return value;
    }
    static const std::pair<const char*, const char*> filters[] = {
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"},     {"Fl", "FlateDecode"},
        {"RL", "RunLengthDecode"}, {"DCT", "DCTDecode"},     {"CCF", "CCITTFaxDecode"}};
    static const std::pair<const char*, const char*> spaces[] = {
        {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};
    if (filter) {
        for (const auto& [a, b] : filters)
            if (name->Value == a) return MakeObj<PdfName>(b);
    } else {
        for (const auto& [a, b] : spaces)
            if (name->Value == a) return MakeObj<PdfName>(b);
    }
    return value;
}

std::optional<Inline> ReadInline(PdfDocument& doc, const Bytes& span, const std::shared_ptr<PdfDict>& resources) {
    // "BI" header "ID" one byte, data, white space, "EI".
    const std::string text(span.begin(), span.end());
    const size_t bi = text.find("BI");
    if (bi == std::string::npos) return std::nullopt;
    size_t id = std::string::npos;
    // The search starts at bi + 3 so that text[at - 1] lies behind "BI". White space is wanted on
    // both sides, which keeps a name such as /IDx in the header from passing for the ID operator.
    for (size_t at = bi + 3; at + 1 < text.size(); ++at) {
        if (text[at] == 'I' && text[at + 1] == 'D' &&
            (at + 2 >= text.size() || std::isspace(static_cast<unsigned char>(text[at + 2]))) &&
            std::isspace(static_cast<unsigned char>(text[at - 1]))) {
            id = at;
            break;
        }
    }
    if (id == std::string::npos || text.size() < id + 3) return std::nullopt;
    Inline image;
    image.Header = text.substr(bi + 2, id - bi - 2);
    // A made-up operator Z closes the header, so the parser hands back all keys and values as the
    // operands of one operator. Anything else, or an odd number of operands, means the header
    // can't be read as pairs.
    const std::string probe = image.Header + " Z";
    ContentOperatorList header = ContentStreamParser::Parse(Bytes(probe.begin(), probe.end()));
    if (header.size() != 1 || header[0]->Operands.size() % 2 != 0) return std::nullopt;
    image.Dict = MakeObj<PdfDict>();
    auto spaceResources = resources ? As<PdfDict>(doc.Resolve(resources->Get("ColorSpace"))) : nullptr;
    for (size_t i = 0; i + 1 < header[0]->Operands.size(); i += 2) {
        auto key = As<PdfName>(header[0]->Operands[i]);
        if (!key) return std::nullopt;
        const std::string full = Expand(key->Value);
        PdfObjPtr value = header[0]->Operands[i + 1];
        if (full == "Filter") value = ExpandName(value, true);
        if (full == "ColorSpace") {
            value = ExpandName(value, false);
            // A colour space may be named in the resources; the dictionary then gets the
            // definition itself, since a stream built from it carries no resources to look the
            // name up in.
            if (auto named = As<PdfName>(value); named && spaceResources && spaceResources->Get(named->Value))
                value = spaceResources->Get(named->Value);
        }
        image.Dict->Set(full, value);
    }
    size_t end = text.size();
    // Drops EI and at most one white space byte before it, as further ones may be samples. In "BI
    // /W 1 ID x EI" ID is at 8, the data starts at 11, and the end moves from 15 to 13 to 12,
    // leaving the single byte x.
    if (end >= 2 && text.compare(end - 2, 2, "EI") == 0) end -= 2;
    if (end > id + 3 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    image.Data.assign(span.begin() + static_cast<std::ptrdiff_t>(id + 3),
                      span.begin() + static_cast<std::ptrdiff_t>(end));
    return image;
}

// The image as an inline image again: its own header without the filter,
// the samples in ASCIIHex (hex digits never spell EI), a JPEG kept as DCT.
Bytes WriteInline(const Inline& source, const ImageSamples::Image& image) {
    // Needs a source that ReadInline returned: the same probe was parsed there, so one operator
    // with paired operands and names as keys is certain, and nothing is checked again.
    const std::string probe = source.Header + " Z";
    ContentOperatorList header = ContentStreamParser::Parse(Bytes(probe.begin(), probe.end()));
    std::string text = "BI";
    for (size_t i = 0; i + 1 < header[0]->Operands.size(); i += 2) {
        auto key = As<PdfName>(header[0]->Operands[i]);
        const std::string full = Expand(key->Value);
        // These three describe the old encoded data and would be wrong for the new. The other
        // entries keep their short or full spelling, and a colour space named in the resources
        // stays a name.
        if (full == "Filter" || full == "DecodeParms" || full == "Length") continue;
        text += ' ';
        header[0]->Operands[i]->AppendPdf(text);
        text += ' ';
        header[0]->Operands[i + 1]->AppendPdf(text);
    }
    const Bytes data = image.Jpeg ? ImageSamples::EncodeJpeg(image) : image.Data;
    // Filters are undone from left to right, so the hex digits are listed before the JPEG they
    // wrap.
    text += image.Jpeg ? " /F [/AHx /DCT] ID\n" : " /F /AHx ID\n";
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < data.size(); ++i) {
        // High half first: byte 0x4F becomes "4F". A line break follows every 64 bytes, that is
        // 128 digits.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
        if (i % 64 == 63) text += '\n';
    }
    // The ">" is the end mark of ASCIIHex data.
    text += ">\nEI";
    return Bytes(text.begin(), text.end());
}

}  // namespace

// Copies the operators to a new list and takes back a path once its painting operator shows that
// one area holds all of it. A path that reaches out of that area is kept whole, even if two areas
// together would cover it. `ops` is replaced only when something was removed.
bool AreaImagePass::RemovePaths(ContentOperatorList& ops, const std::vector<PdfRect>& areas) {
    std::vector<Box> boxes;
    for (const PdfRect& a : areas) boxes.push_back(Normal(a));
    ContentState state;
    const FontDecoder::FontMap none;
    // Line widths run parallel to the q/Q stack, starting from the PDF default of 1; the top entry
    // is the current width.
    std::vector<double> widths{1.0};
    ContentOperatorList out;
    out.reserve(ops.size());
    bool changed = false;
    bool inPath = false, clip = false;
    size_t startOut = 0;
    std::vector<SamplePoint> points;
    for (const ContentOperatorPtr& op : ops) {
        const std::string& k = op->Operator;
        if (IsPathConstruction(k)) {
            if (!inPath) {
                inPath = true;
                clip = false;
                // Remembers where the path begins in the output, so that it can be cut off there
                // when its painting operator is met.
                startOut = out.size();
                points.clear();
            }
            const Matrix& m = state.Graphics().Ctm;
            std::vector<double> v;
            for (const PdfObjPtr& operand : op->Operands) v.push_back(ContentState::ToDouble(operand));
            if (k == "re" && v.size() >= 4) {
                // All four corners are mapped, not two, because the CTM may rotate or skew the
                // rectangle.
                points.push_back(Apply(m, v[0], v[1]));
                points.push_back(Apply(m, v[0] + v[2], v[1]));
                points.push_back(Apply(m, v[0] + v[2], v[1] + v[3]));
                points.push_back(Apply(m, v[0], v[1] + v[3]));
            } else if (k != "h" && k != "re") {
                // Operands are taken in pairs, so "c" gives three points, control points included.
                // A Bézier curve stays within the hull of its points, so a box that holds them all
                // holds the curve too.
                for (size_t i = 0; i + 1 < v.size(); i += 2) points.push_back(Apply(m, v[i], v[i + 1]));
            }
            out.push_back(op);
            continue;
        }
        if (inPath && (k == "W" || k == "W*")) {
            // W doesn't end the path: it takes effect with the painting operator that follows, so
            // for now it is just noted.
            clip = true;
            out.push_back(op);
            continue;
        }
        if (inPath && IsPaint(k)) {
            inPath = false;
            const Matrix& m = state.Graphics().Ctm;
            // Half the line width, brought to page units by the mean scale of the CTM: width 4
            // under a scale of 3 has determinant 9 and gives 4 / 2 * 3 = 6. A fill has no such
            // margin.
            const double pad = Strokes(k) ? widths.back() / 2 * std::sqrt(std::fabs(m.Determinant())) : 0.0;
            bool inside = !points.empty();
            if (inside) {
                inside = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
                    return std::all_of(points.begin(), points.end(), [&](const SamplePoint& p) {
                        // Rounding slack, so that a path lying exactly on the area's border still
                        // counts as inside.
                        const double eps = 1e-6;
                        return std::isfinite(p.first) && std::isfinite(p.second) && p.first - pad >= b.X0 - eps &&
                               p.first + pad <= b.X1 + eps && p.second - pad >= b.Y0 - eps &&
                               p.second + pad <= b.Y1 + eps;
                    });
                });
            }
            // "n" paints nothing, so a path ended by it is kept along with any clip it sets.
            if (inside && k != "n") {
                changed = true;
                if (!clip) {
                    out.resize(startOut);  // the path and its painting go
                    continue;
                }
                // The clip stays in force for what follows; only the painting goes.
                auto noPaint = std::make_shared<ContentOperator>();
                // A path has to be ended by a painting operator, and W acts at that point, so the
                // old one is replaced with "n" instead of being dropped.
                noPaint->Operator = "n";
                noPaint->Modified = true;
                out.push_back(noPaint);
                continue;
            }
            out.push_back(op);
            continue;
        }
        // Anything else inside a path leaves the path as it is.
        inPath = false;
        // Path and painting operators were handled above and don't reach this line; cm, q, Q and
        // the like keep the CTM in step with the output.
        state.Apply(*op, none);
        if (k == "q") {
            widths.push_back(widths.back());
        } else if (k == "Q") {
            // The bottom entry is never popped, so a surplus Q can't leave widths.back() without
            // an element.
            if (widths.size() > 1) widths.pop_back();
        } else if (k == "w" && !op->Operands.empty()) {
            widths.back() = std::fabs(ContentState::ToDouble(op->Operands[0]));
        }
        out.push_back(op);
    }
    if (changed) ops = std::move(out);
    return changed;
}

// Adds one per Do operator to the count of the object it names and goes into a form the first time
// it is met. An image used once in a form that is drawn three times thus counts 1. When the budget
// or the depth runs out, the counts are marked incomplete, and image objects not yet pending are
// then copied rather than changed in place.
void AreaImagePass::CountStream(const Bytes& data, const std::shared_ptr<PdfDict>& resources, int depth) {
    if (--countBudget_ < 0 || depth > 32) {
        countsComplete_ = false;
        return;
    }
    auto xobjects = resources ? As<PdfDict>(doc_.Resolve(resources->Get("XObject"))) : nullptr;
    if (!xobjects) return;
    for (const ContentOperatorPtr& op : ContentStreamParser::Parse(data)) {
        if (op->Operator != "Do" || op->Operands.empty() || !xobjects) continue;
        auto name = As<PdfName>(op->Operands[0]);
        auto ref = name ? As<PdfRef>(xobjects->Get(name->Value)) : nullptr;
        auto stream = ref ? As<PdfStream>(doc_.ResolveObject(*ref)) : nullptr;
        if (!stream) continue;
        ++placements_[ref->ObjectNumber];
        // The number is entered before the recursion, so a form that draws itself, directly or
        // through others, is not entered again.
        if (IsSubtype(doc_, *stream, "Form") && countedForms_.insert(ref->ObjectNumber).second) {
            Bytes inner;
            try {
                inner = stream->GetDecodedData();
            } catch (const std::exception&) {
                continue;
            }
            // A form without resources of its own is read with those of the stream that draws it.
            auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
            CountStream(inner, own ? own : resources, depth + 1);
        }
    }
}

// Counts over the whole document, since an image under an area on one page may be drawn on another
// page or in an annotation. It runs once, when a count is first needed.
void AreaImagePass::CountPlacements() {
    counted_ = true;
    // One unit is spent per stream: 160000 bytes of document allow 10000 + 1024 = 11024 streams.
    countBudget_ = static_cast<int64_t>(doc_.Data.size()) / 16 + 1024;
    for (const PdfPage& page : doc_.Pages) {
        auto resources = doc_.PageResources(page);
        try {
            CountStream(doc_.GetPageContent(page), resources, 0);
        } catch (const std::exception&) {
            countsComplete_ = false;
        }
        auto annots = As<PdfArray>(doc_.Resolve(page.Dict ? page.Dict->Get("Annots") : nullptr));
        if (!annots) continue;
        for (const PdfObjPtr& item : annots->Items) {
            auto annot = As<PdfDict>(doc_.Resolve(item));
            auto ap = annot ? As<PdfDict>(doc_.Resolve(annot->Get("AP"))) : nullptr;
            if (!ap) continue;
            for (const auto& [key, value] : ap->Entries) {
                std::vector<PdfObjPtr> appearances{value};
                // An appearance entry is either a stream or a dictionary with one stream per
                // state; in the second case all states are counted, not just the one shown.
                if (auto states = As<PdfDict>(doc_.Resolve(value))) {
                    appearances.clear();
                    for (const auto& [state, stream] : states->Entries) appearances.push_back(stream);
                }
                for (const PdfObjPtr& a : appearances) {
                    auto ref = As<PdfRef>(a);
                    auto stream = As<PdfStream>(doc_.Resolve(a));
                    // Appearances shared by annotations, or already met as a form, are read once.
                    // A stream without a reference has no number to remember and is read each
                    // time.
                    if (!stream || !stream->Dict || (ref && !countedForms_.insert(ref->ObjectNumber).second)) continue;
                    try {
                        auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
                        CountStream(stream->GetDecodedData(), own, 1);
                    } catch (const std::exception&) {
                        countsComplete_ = false;
                    }
                }
            }
        }
    }
}

// Decodes an image and its masks and appends them to the pending list under the numbers they will
// be written to. `mask` is empty for the image itself and otherwise the key it hangs on; masks are
// looked up only in the first case, so the recursion is one level deep. On failure it returns null
// with the cause in `reason`, prefixed by the key when a mask failed.
AreaImagePass::Pending* AreaImagePass::Prepare(int32_t number, int32_t generation,
                                               const std::shared_ptr<PdfStream>& stream, bool copy,
                                               const std::string& mask, std::string& reason) {
    std::optional<ImageSamples::Image> image = ImageSamples::Decode(doc_, *stream, mask, reason);
    if (!image) return nullptr;
    Pending p;
    p.Number = number;
    p.Generation = generation;
    p.Source = stream;
    p.Image = std::move(*image);
    p.Kind = mask;
    if (mask.empty()) {
        for (const char* key : {"SMask", "Mask"}) {
            auto ref = As<PdfRef>(stream->Dict->Get(key));
            auto maskStream = ref ? As<PdfStream>(doc_.ResolveObject(*ref)) : nullptr;
            if (!maskStream) continue;  // a colour-key array, or nothing
            auto known = pendingIndex_.find(ref->ObjectNumber);
            // When the image is changed in place, a mask that is already pending is linked rather
            // than decoded again, so earlier fills of it are kept. A copied image always gets a
            // mask under a new number, which leaves the original's mask alone.
            if (!copy && known != pendingIndex_.end()) {
                p.Masks.emplace_back(key, ref->ObjectNumber);
                continue;
            }
            const int32_t maskNumber = copy ? doc_.NewObjectNumber() : ref->ObjectNumber;
            Pending* m = Prepare(maskNumber, copy ? 0 : ref->Generation, maskStream, copy, key, reason);
            if (!m) {
                reason = std::string(key) + " " + reason;
                return nullptr;
            }
            p.Masks.emplace_back(key, maskNumber);
        }
    }
    // Read after the masks were added, so the size is this image's own position in the list,
    // behind its masks.
    pendingIndex_[number] = pending_.size();
    pending_.push_back(std::move(p));
    return &pending_.back();
}

// Removes paths and then overwrites images; an image that can't be decoded is dropped with a
// warning. True means that `ops` changed and the stream has to be written again.
bool AreaImagePass::Edit(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                         const std::vector<PdfRect>& areas, int32_t page, RedactionResult& result) {
    const bool changed = RemovePaths(ops, areas);
    std::vector<std::array<Point, 4>> quads;
    for (const PdfRect& a : areas) {
        const Box b = Normal(a);
        // The corners go round the rectangle in order, as the clipping in MeetsUnitSquare needs an
        // outline that doesn't cross itself.
        quads.push_back({Point{b.X0, b.Y0}, Point{b.X1, b.Y0}, Point{b.X1, b.Y1}, Point{b.X0, b.Y1}});
    }
    // EditImages stands first because || would skip it after a removed path.
    return EditImages(ops, resources, quads, page, result, nullptr) || changed;
}

// Works on images alone, under quads that need not be upright. Images that can't be decoded stay
// in place and are named in `left`.
bool AreaImagePass::OverwriteUnder(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                                   const std::vector<std::array<Point, 4>>& quads, int32_t page,
                                   RedactionResult& result, std::vector<std::string>& left) {
    return EditImages(ops, resources, quads, page, result, &left);
}

// Serves both callers: with `left` null an undecodable image is removed with a warning, otherwise
// it is kept and reported. The return value speaks of the operators only; an image object changed
// in place returns false here and comes out through Finish.
bool AreaImagePass::EditImages(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                               const std::vector<std::array<Point, 4>>& quads, int32_t page, RedactionResult& result,
                               std::vector<std::string>* left) {
    auto xobjects = resources ? As<PdfDict>(doc_.Resolve(resources->Get("XObject"))) : nullptr;
    const bool inlineImages =
        std::any_of(ops.begin(), ops.end(), [](const ContentOperatorPtr& op) { return op->Operator == "BI"; });
    if (!xobjects && !inlineImages) return false;
    if (xobjects && !counted_) CountPlacements();
    ContentState state;
    const FontDecoder::FontMap none;
    ContentOperatorList out;
    out.reserve(ops.size());
    bool removed = false;
    for (const ContentOperatorPtr& op : ops) {
        // Applied before the operator is looked at, so the CTM read below is the one in force at
        // the image.
        state.Apply(*op, none);
        out.push_back(op);
        if (op->Operator == "BI" && op->InlineImageData) {
            const std::optional<Matrix> inverse = GlyphRuns::Invert(state.Graphics().Ctm);
            // A CTM without an inverse squeezes the image to a line or a point, so no area can be
            // mapped into it.
            if (!inverse) continue;
            std::vector<ImageSamples::Quad> unit;
            for (const std::array<Point, 4>& b : quads) {
                ImageSamples::Quad q = UnitQuad(b, *inverse);
                if (MeetsUnitSquare(q)) unit.push_back(q);
            }
            if (unit.empty()) continue;
            // This text remains when ReadInline fails, as the decoder is then never asked for a
            // reason.
            std::string reason = "unreadable header";
            std::optional<Inline> source = ReadInline(doc_, *op->InlineImageData, resources);
            std::optional<ImageSamples::Image> image;
            if (source) {
                PdfStream stream(source->Dict, source->Data);
                image = ImageSamples::Decode(doc_, stream, "", reason);
            }
            if (!image && left) {
                left->push_back("an inline image (" + reason + ")");
                continue;
            }
            removed = true;
            if (!image) {
                WarningList::Add(result.Warnings, PageWarning(page) +
                                                      u"an inline image under a redaction area could not be decoded (" +
                                                      Text::Latin1ToU16(reason) + u") and was removed.");
                out.pop_back();
                continue;
            }
            ImageSamples::FillQuads(*image, Scaled(unit, *image));
            // The operator is shared with the input list, so a copy is changed and takes its place
            // in the output.
            auto rewritten = std::make_shared<ContentOperator>(*op);
            rewritten->InlineImageData = WriteInline(*source, *image);
            rewritten->Modified = true;
            out.back() = rewritten;
            continue;
        }
        if (op->Operator != "Do" || op->Operands.empty() || !xobjects) continue;
        auto name = As<PdfName>(op->Operands[0]);
        auto ref = name ? As<PdfRef>(xobjects->Get(name->Value)) : nullptr;
        auto stream = ref ? As<PdfStream>(doc_.ResolveObject(*ref)) : nullptr;
        if (!stream || !IsSubtype(doc_, *stream, "Image")) continue;
        const std::optional<Matrix> inverse = GlyphRuns::Invert(state.Graphics().Ctm);
        if (!inverse) continue;
        std::vector<ImageSamples::Quad> unit;
        for (const std::array<Point, 4>& b : quads) {
            ImageSamples::Quad q = UnitQuad(b, *inverse);
            if (MeetsUnitSquare(q)) unit.push_back(q);
        }
        if (unit.empty()) continue;

        const int32_t original = ref->ObjectNumber;
        size_t index = 0;
        std::string reason;
        if (auto known = pendingIndex_.find(original); known != pendingIndex_.end()) {
            index = known->second;  // our own copy, or the image already taken in place
        } else {
            const auto count = placements_.find(original);
            // Complete counts that never met the image: a copy an earlier
            // pass made for this one placement.
            const bool alone = countsComplete_ && (count == placements_.end() || count->second <= 1);
            // With a count of 3 this use gets a new object number and the other two keep the
            // original; with a count of 1 the image keeps its number and is rewritten in place.
            const int32_t number = alone ? original : doc_.NewObjectNumber();
            Pending* p = Prepare(number, alone ? ref->Generation : 0, stream, !alone, "", reason);
            if (!p && left) {
                // Left as it was, drawn where it was.
                left->push_back("image /" + name->Value + " (" + reason + ")");
                continue;
            }
            // Counts placements dealt with, by removal as well as by filling; Finish compares it
            // with the total.
            ++redacted_[original];
            if (!p) {
                WarningList::Add(result.Warnings, PageWarning(page) + u"image /" + Text::Latin1ToU16(name->Value) +
                                                      u" under a redaction area could not be decoded (" +
                                                      Text::Latin1ToU16(reason) + u") and was removed.");
                out.pop_back();
                removed = true;
                oldNames_.push_back({xobjects, name->Value, original});
                continue;
            }
            // Looked up by number, because Prepare may have put masks in the list ahead of the
            // image.
            index = pendingIndex_[number];
            if (!alone) {
                const std::string fresh = AddName(resources, xobjects, name->Value, number);
                auto renamed = std::make_shared<ContentOperator>(*op);
                renamed->Operands[0] = MakeObj<PdfName>(fresh);
                renamed->Modified = true;
                out.back() = renamed;
                removed = true;
                oldNames_.push_back({xobjects, name->Value, original});
            }
        }
        // The masks are filled along with the image, since one left whole could still show the
        // shape of what was taken out.
        std::vector<size_t> targets{index};
        for (const auto& entry : pending_[index].Masks) {
            auto m = pendingIndex_.find(entry.second);
            if (m != pendingIndex_.end()) targets.push_back(m->second);
        }
        for (size_t t : targets) Fill(t, unit);
    }
    if (removed) ops = std::move(out);
    return removed;
}

// Fills the quads in one pending entry and encodes it at once. The first call uses the samples
// Prepare decoded; later ones start from Written, so fills from several placements or areas add
// up.
void AreaImagePass::Fill(size_t index, const std::vector<ImageSamples::Quad>& unit) {
    Pending& p = pending_[index];
    if (p.Written) {
        // Decoded again from what the last edit wrote, so that no more than
        // one image is held decoded at a time.
        std::string reason;
        std::optional<ImageSamples::Image> again = ImageSamples::Decode(doc_, *p.Written, p.Kind, reason);
        if (!again) return;
        p.Image = std::move(*again);
    }
    ImageSamples::FillQuads(p.Image, Scaled(unit, p.Image));
    // The entries go into a new dictionary, leaving the source's own untouched for other uses. The
    // mask keys are then pointed at the pending masks, which for a copied image have numbers of
    // their own.
    auto dict = MakeObj<PdfDict>();
    for (const auto& [key, value] : p.Source->Dict->Entries) dict->Set(key, value);
    for (const auto& [key, number] : p.Masks) {
        auto m = pendingIndex_.find(number);
        if (m != pendingIndex_.end()) dict->Set(key, MakeObj<PdfRef>(number, pending_[m->second].Generation));
    }
    p.Written = ImageSamples::Encode(p.Image, *dict);
    // Releases the samples; Written now holds the current state.
    p.Image.Data = Bytes();
}

// -1 means the counts are incomplete and nothing can be concluded; 0 means the object was not met
// in a complete count.
int32_t AreaImagePass::Placements(int32_t number) {
    if (!counted_) CountPlacements();
    if (!countsComplete_) return -1;
    auto it = placements_.find(number);
    return it == placements_.end() ? 0 : it->second;
}

// Adds the Do operators of one more stream to the counts, without going into the forms it draws.
void AreaImagePass::AddPlacements(const Bytes& data, const std::shared_ptr<PdfDict>& resources) {
    auto xobjects = resources ? As<PdfDict>(doc_.Resolve(resources->Get("XObject"))) : nullptr;
    if (!xobjects) return;
    for (const ContentOperatorPtr& op : ContentStreamParser::Parse(data)) {
        if (op->Operator != "Do" || op->Operands.empty()) continue;
        auto name = As<PdfName>(op->Operands[0]);
        auto ref = name ? As<PdfRef>(xobjects->Get(name->Value)) : nullptr;
        if (ref) ++placements_[ref->ObjectNumber];
    }
}

std::string AreaImagePass::AddName(const std::shared_ptr<PdfDict>& resources, const std::shared_ptr<PdfDict>& xobjects,
                                   const std::string& base, int32_t number) {
    std::string fresh;
    do {
        // The counter runs on across calls, so Im1 may become Im1_r1 and the next name end in _r2;
        // a suffix already taken in this dictionary is passed over.
        fresh = base + "_r" + std::to_string(++nameCounter_);
    } while (xobjects->Get(fresh));
    xobjects->Set(fresh, MakeObj<PdfRef>(number, 0));
    // An XObject dictionary that is an object of its own is replaced under its number, as changing
    // the resources alone would not cover it.
    if (auto xref = resources ? As<PdfRef>(resources->Get("XObject")) : nullptr)
        doc_.ReplaceObject(xref->ObjectNumber, xobjects);
    return fresh;
}

// Lets a caller outside the image walk record a dealt-with placement and its old name, so that
// Finish treats it like the ones found here.
void AreaImagePass::NoteRedacted(int32_t original, const std::shared_ptr<PdfDict>& xobjects, const std::string& name) {
    ++redacted_[original];
    oldNames_.push_back({xobjects, name, original});
}

// Hands over the written images, masks included, and then removes resource names that no longer
// serve any placement. Entries that were decoded but never filled are skipped.
void AreaImagePass::Finish(RedactionResult& result) {
    for (const Pending& p : pending_) {
        if (!p.Written) continue;
        ObjectModification mod;
        mod.ObjectNumber = p.Number;
        mod.Generation = p.Generation;
        mod.Object = p.Written;
        result.ObjectModifications.push_back(std::move(mod));
        // A later pass (areas after the text) goes on from what this one
        // wrote, so that its own change of the image keeps this one's.
        doc_.ReplaceObject(p.Number, p.Written);
    }
    // Without complete counts, an original may still be drawn somewhere unseen, so its names stay.
    if (!countsComplete_) return;
    for (const OldName& old : oldNames_) {
        const auto count = placements_.find(old.Number);
        const auto done = redacted_.find(old.Number);
        // A name goes only when all counted placements were dealt with: 2 of 3 keeps it, 3 of 3
        // lets it go.
        if (count == placements_.end() || done == redacted_.end() || done->second < count->second) continue;
        auto ref = As<PdfRef>(old.XObjects->Get(old.Name));
        // The name may have been removed already or point to another object by now, so it is
        // removed only while it still leads to the old number.
        if (ref && ref->ObjectNumber == old.Number) old.XObjects->Remove(old.Name);
    }
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
