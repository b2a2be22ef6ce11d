/*
 * Stamps a running number with prefix and suffix, and optionally a second label, onto the selected
 * pages of a document. Pages are counted before anything is drawn, because the highest number of
 * the range settles the digit width that all labels share. Each stamped page then gets its old
 * content isolated, the stamp appended and a copy of its dictionary that includes the stamp font.
 * With a writer the pages are visited one at a time; without one they come from the document's
 * page list. Both ways run the same per-page step and share one counter and one result.
 */
#include "features/marking/BatesStampEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/marking/MarkSupport.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The drawing code in BuildTextBlock spells this name out in its "Tf" line, so the two must be
// changed together.
constexpr const char* kBatesFontName = "_BatF";
// Bounds the climb through /Parent, so a page tree that loops back on itself still ends the
// search.
constexpr int kBatesMaxRotateDepth = 32;

std::u16string BatesAscii(const std::string& text) { return Text::Latin1ToU16(text); }

std::u16string BatesDecimal(int64_t value) { return BatesAscii(Numbers::FormatInt(value)); }

std::shared_ptr<PdfDict> BatesFontDictionary() {
    auto font = MakeObj<PdfDict>();
    font->Set("Type", MakeObj<PdfName>("Font"));
    font->Set("Subtype", MakeObj<PdfName>("Type1"));
    font->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
    font->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
    return font;
}

// The lower-left corner of the page's /MediaBox; 0 0 without a usable box.
std::pair<double, double> BatesBoxOrigin(PdfDocument& document, const PdfPage& page) {
    auto box = As<PdfArray>(document.GetInheritedAttribute(page.Dict, "MediaBox"));
    if (!box || box->Count() < 4) return {0, 0};
    double x = PdfDocument::GetNumber(document.Resolve(box->Get(0)));
    double y = PdfDocument::GetNumber(document.Resolve(box->Get(1)));
    if (!std::isfinite(x) || !std::isfinite(y)) return {0, 0};
    return {x, y};
}

// A value no member has stands where BottomRight does.
bool BatesIsBottom(BatesPosition position) {
    return position != BatesPosition::TopLeft && position != BatesPosition::TopCenter &&
           position != BatesPosition::TopRight;
}

}  // namespace

// An explicit range overrides SkipFirstPage: a range that holds 1 stamps page 1 regardless. An
// empty range selects no page.
bool BatesStampEngine::IsPageSelected(const BatesStampOptions& options, int32_t pageNumber) {
    if (options.PageRange)
        return std::find(options.PageRange->begin(), options.PageRange->end(), pageNumber) != options.PageRange->end();
    return !(options.SkipFirstPage && pageNumber == 1);
}

int32_t BatesStampEngine::CountSelectedPages(const PdfDocument& document, const BatesStampOptions& options) {
    int32_t count = 0;
    for (const PdfPage& page : document.Pages)
        if (IsPageSelected(options, page.PageNumber)) ++count;
    return count;
}

// The highest number the run can reach. Starting at 100 with 10 pages of which 4 are selected, it
// is 103, or 109 when skipped pages use up numbers too. In the second case it is an upper bound,
// since the last page need not be selected. The start is widened to 64 bits first, so a start near
// the int32 limit does not overflow.
int64_t BatesStampEngine::GetBatesNumber(const BatesStampOptions& options, int32_t pageCount, int32_t selected) {
    if (selected == 0) return options.StartNumber;
    return static_cast<int64_t>(options.StartNumber) - 1 +
           (options.CounterAdvancesOnSkippedPages ? pageCount : selected);
}

int32_t BatesStampEngine::CountDigits(int64_t value) {
    // Zero still prints one digit; a negative value is counted as one as well, so it does not
    // widen the labels by itself.
    if (value <= 0) return 1;
    int32_t digits = 0;
    for (; value > 0; value /= 10) ++digits;
    return digits;
}

// Goes by the lowest bit of /SigFlags, which the PDF standard defines as "signatures exist"; the
// form's fields are not searched.
bool BatesStampEngine::HasSignatures(PdfDocument& document) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    if (!catalog) return false;
    auto form = As<PdfDict>(document.Resolve(catalog->Get("AcroForm")));
    if (!form) return false;
    auto flags = As<PdfInt>(form->Get("SigFlags"));
    return flags && (flags->Value & 1) != 0;
}

std::u16string BatesStampEngine::FormatBatesNumber(int64_t counter, int32_t digits) {
    // The sign counts as one of the characters and stands before the zeros.
    const int width = counter < 0 ? digits - 1 : digits;
    // With 6 digits, 42 gives "000042" and -42 gives "-00042", six characters each.
    return BatesAscii(Numbers::FormatIntPadded(counter, width));
}

BatesStampEngineResult BatesStampEngine::StampDocument(PdfDocument& document, const BatesStampOptions& options,
                                                      PdfUpdateWriter* writer) {
    BatesStampEngineResult result;
    int32_t selected = 0;
    int32_t pageCount = 0;
    if (writer) {
        // Counted in a walk of its own, so that no list of pages is held.
        document.VisitPages([&](const PdfPage& page) {
            ++pageCount;
            if (IsPageSelected(options, page.PageNumber)) ++selected;
        });
    } else {
        selected = CountSelectedPages(document, options);
        pageCount = document.PageCount();
    }
    const int64_t rangeEnd = GetBatesNumber(options, pageCount, selected);
    // Fixed for the whole run: 3 digits, a start of 998 and 5 stamped pages reach 1002, so the
    // first label already reads "0998" and the labels sort as text.
    result.DigitsUsed = std::max(options.Digits, CountDigits(rangeEnd));
    if (result.DigitsUsed > options.Digits)
        WarningList::Add(result.Warnings, u"Digit width auto-expanded from " + BatesDecimal(options.Digits) + u" to " +
                                              BatesDecimal(result.DigitsUsed) +
                                              u" because the Bates range would reach " + BatesDecimal(rangeEnd) + u".");
    // Leaves before the signature check and before an object number is drawn, so a selection that
    // matches no page raises nothing for a signed document and adds no objects.
    if (selected == 0) return result;

    if (HasSignatures(document)) {
        // The refusal has to come before the first new object number and the first page update, so
        // that it leaves no half-made changes.
        if (!options.AllowSignedInput)
            throw NotSupportedException(
                u"Input PDF carries digital signatures. Stamping will invalidate them. Set "
                u"BatesStampOptions.AllowSignedInput = true to proceed anyway.");
        WarningList::Add(result.Warnings,
                         u"Input PDF was signed; signatures will be invalidated by the Bates stamp overlay.");
    }

    ObjectModification font;
    // One font object serves all stamped pages; each page's resources only refer to it.
    font.ObjectNumber = document.NewObjectNumber();
    font.Object = BatesFontDictionary();
    result.ObjectModifications.push_back(font);
    auto fontRef = MakeObj<PdfRef>(font.ObjectNumber, 0);
    // Written as the pages are done, new content is numbered above the XMP
    // packet's object: its number is drawn now (the one it would get after
    // the pages), and counts once a page is stamped.
    int32_t xmpNumber = 0;
    if (writer) {
        writer->Cover(font.ObjectNumber);
        if (options.WriteXmpMetadata && NeedsXmpNumber(document, result)) {
            try {
                xmpNumber = document.NewObjectNumber();
            } catch (const std::exception&) {
                xmpNumber = 0;  // none left: no record, as after the pages
            }
        }
    }

    // Kept in 64 bits so that numbering can run past the int32 limit.
    int64_t counter = options.StartNumber;
    // Each page's new content is deflated while the next pages are stamped,
    // and its decoded streams leave the cache.
    MarkSupport::PageUpdates updates(result.StreamModifications, writer);
    auto stampPage = [&](const PdfPage& page) {
        if (!IsPageSelected(options, page.PageNumber)) {
            // The early exits below repeat this step. Without the option, a page left unstamped
            // uses up no number and the next stamped page takes it, so the printed sequence has no
            // gaps.
            if (options.CounterAdvancesOnSkippedPages) ++counter;
            return;
        }
        if (page.Ref.ObjectNumber <= 0) {
            // New content needs a page object to point at it; a page written
            // directly inside its parent has none.
            WarningList::Add(result.Warnings,
                             u"Page " + BatesDecimal(page.PageNumber) +
                                 u": the page is not an indirect object, its content cannot be rewritten; "
                                 u"page left unstamped.");
            if (options.CounterAdvancesOnSkippedPages) ++counter;
            return;
        }
        Bytes content;
        // Only NotSupportedException turns into a warning for this one page; another exception
        // ends the run.
        try {
            content = document.GetPageContent(page);
        } catch (const NotSupportedException& e) {
            WarningList::Add(result.Warnings, u"Page " + BatesDecimal(page.PageNumber) +
                                                  u": content stream could not be read (" + e.Message() +
                                                  u"); page left unstamped.");
            if (options.CounterAdvancesOnSkippedPages) ++counter;
            return;
        }
        const std::u16string label = options.Prefix + FormatBatesNumber(counter, result.DigitsUsed) + options.Suffix;
        Bytes stamp = BuildPageContent(document, page, options, label);
        // The label is drawn in page space whatever state the content leaves.
        content = MarkSupport::IsolateContent(content);
        // Content is painted in order, so the stamp goes last to lie on top of the page.
        content.insert(content.end(), stamp.begin(), stamp.end());

        StreamModification mod;
        mod.PageRef = MakeObj<PdfRef>(page.Ref.ObjectNumber, page.Ref.Generation);
        mod.PageDict = AddFontResource(document, page, fontRef);
        if (writer && result.PagesStamped == 0 && xmpNumber > 0) writer->Cover(xmpNumber);
        updates.Add(std::move(mod), std::move(content));
        document.ReleasePageContent(page);

        // Must run before PagesStamped is raised, since a count of 0 is what marks the first page.
        // Both reported numbers are held within int32 even where the counter has passed it.
        if (result.PagesStamped == 0) result.FirstNumber = Numbers::SaturateToInt32(counter);
        result.LastNumber = Numbers::SaturateToInt32(counter);
        ++result.PagesStamped;
        ++counter;
    };
    if (writer)
        document.VisitPages(stampPage);
    else
        for (const PdfPage& page : document.Pages) stampPage(page);
    updates.Finish();

    // When all selected pages were left unstamped there is nothing to record.
    if (result.PagesStamped > 0 && options.WriteXmpMetadata) WriteXmpRecord(document, options, result, xmpNumber);
    return result;
}

// Positions are worked out on the page as the reader sees it, with its rotation applied. Matrices
// in front of the text then carry them back into the page's own unrotated space, so one layout
// serves all four rotations.
Bytes BatesStampEngine::BuildPageContent(PdfDocument& document, const PdfPage& page, const BatesStampOptions& options,
                                         const std::u16string& label) {
    const double size = options.FontSize;
    const PdfColor color = options.TextColor.value_or(PdfColor(0, 0, 0));
    // There are 72 points to an inch, so 0.5 gives 36.
    const double margin = static_cast<float>(options.MarginInches * 72.0f);
    const int32_t rotation = GetPageRotation(document, page.Dict);
    const bool sideways = rotation == 90 || rotation == 270;
    // A 612 by 792 page turned by 90 is seen as 792 wide and 612 high.
    const double visualWidth = sideways ? page.Height : page.Width;
    const double visualHeight = sideways ? page.Width : page.Height;

    const double textWidth = MarkSupport::TextWidth(MarkSupport::MarkFont(), label, size);
    const auto [x, y] = GetTextPosition(options.Position, visualWidth, visualHeight, size, textWidth, margin);

    std::u16string text = u"\nq\n";
    // A page box that does not start at 0 0: the stamp moves with it.
    const auto [originX, originY] = BatesBoxOrigin(document, page);
    // This shift must be written before the rotation. A later "cm" acts on the coordinates first,
    // so the stamp is turned and then moved; in the other order the offset itself would be turned.
    if (originX != 0 || originY != 0)
        text += u"1 0 0 1 " + BatesAscii(FormatNumber(originX)) + u" " + BatesAscii(FormatNumber(originY)) + u" cm\n";
    if (std::optional<std::string> matrix = GetRotationMatrix(rotation, page.Width, page.Height))
        text += BatesAscii(*matrix) + u" cm\n";
    BuildTextBlock(text, EscapeText(label), options.BackgroundColor, x, y, size, textWidth, color);

    if (options.ConfidentialityLabel && !options.ConfidentialityLabel->empty()) {
        const std::u16string& second = *options.ConfidentialityLabel;
        const double labelSize = options.ConfidentialityFontSize ? *options.ConfidentialityFontSize : size;
        const BatesPosition labelPosition = options.ConfidentialityPosition.value_or(options.Position);
        const double labelWidth = MarkSupport::TextWidth(MarkSupport::MarkFont(), second, labelSize);
        auto [lx, ly] = GetTextPosition(labelPosition, visualWidth, visualHeight, labelSize, labelWidth, margin);
        // Without a position of its own the second label stacks on the first, towards the middle
        // of the page. With both sizes 10 the gap is 3: a number at the bottom with y = 36 puts
        // the label at 49, and one at the top with y = 746 puts it at 733.
        if (!options.ConfidentialityPosition) {
            const double gap = 0.3 * std::max(size, labelSize);
            ly = BatesIsBottom(options.Position) ? y + size + gap : y - labelSize - gap;
        }
        BuildTextBlock(text, EscapeText(second), options.BackgroundColor, lx, ly, labelSize, labelWidth, color);
    }
    // Closes the "q" written at the start, so neither matrices nor colours outlast the stamp.
    text += u"Q\n";
    // One byte per character, as a simple font reads its string.
    const std::string bytes = Text::U16ToIso88591(text);
    return Bytes(bytes.begin(), bytes.end());
}

// Appends to the content begun by the caller, and expects text already escaped: a bare parenthesis
// or backslash would upset the string operand. The background goes first because the glyphs are
// painted over it.
void BatesStampEngine::BuildTextBlock(std::u16string& out, const std::u16string& escaped,
                                      const std::optional<PdfColor>& background, double x, double y, double size,
                                      double width, const PdfColor& color) {
    auto n = [](double v) { return BatesAscii(FormatNumber(v)); };
    if (background) {
        out += n(background->R()) + u" " + n(background->G()) + u" " + n(background->B()) + u" rg\n";
        // The box reaches a quarter of the size past the text on the left, right and bottom, and
        // ends at y + size on top. Size 12 and width 60 at 36 36 give "33 33 66 15".
        out += n(x - 0.25 * size) + u" " + n(y - 0.25 * size) + u" " + n(width + 0.5 * size) + u" " +
               n(1.25 * size) + u" re\nf\n";
    }
    // Set after the box, because fills and text share one fill colour.
    out += n(color.R()) + u" " + n(color.G()) + u" " + n(color.B()) + u" rg\n";
    out += u"BT\n/_BatF " + n(size) + u" Tf\n";
    out += u"1 0 0 1 " + n(x) + u" " + n(y) + u" Tm\n";
    out += u"(" + escaped + u") Tj\nET\n";
}

// /Rotate can be inherited, so the search climbs from the page to its parents and stops at the
// nearest integer value. An angle that is no multiple of 90 counts as 0 and does not send the
// search further up.
int32_t BatesStampEngine::GetPageRotation(PdfDocument& document, const std::shared_ptr<PdfDict>& page) {
    std::shared_ptr<PdfDict> node = page;
    for (int depth = 0; node && depth < kBatesMaxRotateDepth; ++depth) {
        if (auto rotate = As<PdfInt>(document.Resolve(node->Get("Rotate")))) {
            int64_t r = rotate->Value % 360;
            // The remainder keeps the sign in C++: -90 stays -90 and becomes 270 here.
            if (r < 0) r += 360;
            return r == 0 || r == 90 || r == 180 || r == 270 ? static_cast<int32_t>(r) : 0;
        }
        node = As<PdfDict>(document.Resolve(node->Get("Parent")));
    }
    return 0;
}

std::optional<std::string> BatesStampEngine::GetRotationMatrix(int32_t rotation, double width, double height) {
    switch (rotation) {
        // Sends a viewed point (x, y) to (width - y, x). On a page 612 wide, 36 36 lands at 576
        // 36, near the lower right corner, which the viewer shows at the lower left.
        case 90: return "0 1 -1 0 " + FormatNumber(width) + " 0";
        case 180: return "-1 0 0 -1 " + FormatNumber(width) + " " + FormatNumber(height);
        // The opposite turn: (x, y) goes to (y, height - x), so the viewed lower left is the
        // page's upper left.
        case 270: return "0 -1 1 0 0 " + FormatNumber(height);
        default: return std::nullopt;
    }
}

// Returns the start of the baseline. Top positions also subtract the font size, so the text hangs
// below the margin: height 792, margin 36 and size 10 give 746. Nothing is clamped, so a text
// wider than the page starts at a negative x when centred.
std::pair<double, double> BatesStampEngine::GetTextPosition(BatesPosition position, double width, double height,
                                                            double size, double textWidth, double margin) {
    switch (position) {
        case BatesPosition::TopLeft: return {margin, height - margin - size};
        case BatesPosition::TopCenter: return {(width - textWidth) / 2, height - margin - size};
        case BatesPosition::TopRight: return {width - margin - textWidth, height - margin - size};
        case BatesPosition::BottomLeft: return {margin, margin};
        case BatesPosition::BottomCenter: return {(width - textWidth) / 2, margin};
        default: return {width - margin - textWidth, margin};
    }
}

// Builds new dictionaries instead of changing the page's own, because resources may be inherited
// and shared with other pages. Only the page, resource and font levels are copied; the values
// below them stay shared.
std::shared_ptr<PdfDict> BatesStampEngine::AddFontResource(PdfDocument& document, const PdfPage& page,
                                                           const std::shared_ptr<PdfRef>& fontRef) {
    auto pageDict = MakeObj<PdfDict>();
    // /Resources is rebuilt below, and /Contents is dropped because the new content travels in the
    // same modification.
    for (const auto& [key, value] : page.Dict->Entries)
        if (key != "Resources" && key != "Contents") pageDict->Set(key, value);

    auto resources = MakeObj<PdfDict>();
    auto fonts = MakeObj<PdfDict>();
    if (auto old = document.PageResources(page)) {
        for (const auto& [key, value] : old->Entries)
            if (key != "Font") resources->Set(key, value);
        // The existing fonts are carried over, since the old content still draws with them.
        if (auto oldFonts = As<PdfDict>(document.Resolve(old->Get("Font"))))
            for (const auto& [key, value] : oldFonts->Entries) fonts->Set(key, value);
    }
    // Set after the copy, so that the name leads to the stamp's font even where the page already
    // had an entry under it.
    fonts->Set(kBatesFontName, fontRef);
    resources->Set("Font", fonts);
    pageDict->Set("Resources", resources);
    return pageDict;
}

// Puts a backslash before each character that has a meaning inside a PDF literal string: "A(1)"
// becomes "A\(1\)". Widths are measured on the unescaped label, as the added backslashes are not
// drawn.
std::u16string BatesStampEngine::EscapeText(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'(' || c == u')' || c == u'\\') out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

std::string BatesStampEngine::FormatNumber(double value) {
    // Whole numbers print without a decimal point, 36.0 as "36". The limit keeps the cast well
    // inside the int64 range, and the finite test keeps infinities out of it.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return Numbers::FormatInt(static_cast<int64_t>(value));
    return Numbers::FormatMaxDecimals(value, 4);
}

}  // namespace Vorn::Pagewright::Engine
