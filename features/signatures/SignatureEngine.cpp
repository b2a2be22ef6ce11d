/*
 * Signs a PDF by appending a revision to its unchanged bytes. The revision holds a signature
 * dictionary with placeholders, a widget that is also the form field, an optional drawn
 * appearance, and new versions of the form, page and, where needed, catalog that point to them.
 * Once the revision is complete its byte range is filled in, the bytes outside the gap are signed,
 * and the signature is put into the gap. The order matters: the signature covers the byte range
 * text, so nothing outside the gap may change afterwards.
 */
#include "features/signatures/SignatureEngine.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/PdfOutput.h"
#include "features/signatures/SigningCertificate.h"

namespace Vorn::Pagewright::Engine {

namespace {

// A number with exactly two decimals, rounded half to even, no exponent and
// no group separators (200 gives "200.00", -12 gives "-12.00").
void AppendFixed2(std::string& out, double value) {
    // The second rounding takes off the binary error of the product: 0.29 * 100 gives
    // 28.999999999999996, which a plain cast would cut to 28. Huge values saturate instead of
    // overflowing.
    const int64_t cents = Numbers::SaturateToInt64(std::nearbyint(Numbers::RoundHalfEven(value, 2) * 100.0));
    // The sign is written apart from the digits because -5 cents has a whole part of 0, which
    // would lose it; this way it gives "-0.05".
    if (cents < 0) out += '-';
    // Negating as unsigned stays defined even for the smallest int64_t, whose positive value does
    // not fit the signed type.
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    out += Numbers::FormatInt(static_cast<int64_t>(magnitude / 100));
    out += '.';
    out += Numbers::FormatIntPadded(static_cast<int64_t>(magnitude % 100), 2);
}

std::string Fixed2(double value) {
    std::string s;
    AppendFixed2(s, value);
    return s;
}

std::string TwoNumbers(double a, double b) { return Fixed2(a) + " " + Fixed2(b); }

bool HasText(const std::optional<std::u16string>& text) { return text && !text->empty(); }

// A text entry: a literal string when every character fits a byte, else
// UTF-16BE with its mark, so nothing of the text is lost.
void AppendTextString(std::string& out, std::u16string_view text) { PdfStr::FromText(text)->AppendPdf(out); }

// "(" + the escaped ASCII form of the text + ") Tj\n".
std::string ShowLine(std::u16string_view text) {
    std::string line = "(";
    // Escaping comes after the conversion to ASCII, so that a parenthesis or backslash in the
    // converted text cannot end or alter the literal string.
    line += SignatureEngine::EscapeLiteral(Text::U16ToAscii(text));
    line += ") Tj\n";
    return line;
}

std::string DateLine(DateTime utc) {
    int y = 0, mo = 0, d = 0;
    utc.GetDate(y, mo, d);
    return Numbers::FormatIntPadded(y, 4) + "-" + Numbers::FormatIntPadded(mo, 2) + "-" +
           Numbers::FormatIntPadded(d, 2) + " " + Numbers::FormatIntPadded(utc.Hour(), 2) + ":" +
           Numbers::FormatIntPadded(utc.Minute(), 2) + " UTC";
}

// Draws in the form's own space, with 0, 0 at its lower-left corner: a grey background, a thin
// border, then text lines from the top down. The border is inset by half a unit so that its stroke
// stays inside the box.
std::string AppearanceContent(const SignatureParams& p, std::u16string_view signer) {
    const double w = p.Width;
    const double h = p.Height;
    std::string s = "q\n0.95 0.95 0.95 rg\n";
    s += "0 0 " + TwoNumbers(w, h) + " re f\n";
    s += "0 0 0 RG\n0.5 w\n";
    s += "0.5 0.5 " + TwoNumbers(w - 1, h - 1) + " re S\n";
    s += "BT\n/F1 8 Tf\n0 0 0 rg\n";
    s += TwoNumbers(4, h - 14) + " Td\n";
    s += ShowLine(u"Signed by: " + std::u16string(signer));
    s += TwoNumbers(0, -12) + " Td\n";
    s += ShowLine(u"Date: " + Text::Latin1ToU16(DateLine(DateTime::UtcNow())));
    // The height of the next baseline: the first line sits at h - 14, the date at h - 26, so a
    // third would be at h - 38. With h = 60 the reason goes to 22 and the location to 10; with h =
    // 50 the reason goes to 12 and the location, at 0, is left out. An empty reason takes no line.
    double room = h - 38;
    for (const auto& [label, value] : {std::pair{u"Reason: ", &p.Reason}, std::pair{u"Location: ", &p.Location}}) {
        if (!HasText(*value) || !(room > 4)) continue;
        // Td moves from the start of the previous line, so each step is -12 and not a page
        // position.
        s += TwoNumbers(0, -12) + " Td\n";
        s += ShowLine(label + **value);
        room -= 12;
    }
    s += "ET\nQ\n";
    return s;
}

// The items of an array entry (resolved when a reference), each as PDF text
// followed by a space, then the new reference.
void AppendExtendedArray(PdfOutput& out, PdfDocument& document, const PdfDict& dict, const std::string& key,
                         int64_t added) {
    out.Append("/" + key + " [");
    // A missing entry, or one that is not an array, gives an array with the new reference alone.
    // An /Annots of [5 0 R] with 12 added becomes [5 0 R 12 0 R], written in place even if the old
    // array was an object of its own.
    if (auto items = As<PdfArray>(document.Resolve(dict.Get(key)))) {
        for (const PdfObjPtr& item : items->Items) {
            out.AppendObject(item.get());
            out.Append(" ");
        }
    }
    out.AppendInt(added);
    out.Append(" 0 R]\n");
}

// The first "SignatureN" (N from 1) that no top-level field of the form
// already has as its /T.
std::string FreeFieldName(PdfDocument& document, const std::shared_ptr<PdfDict>& form) {
    std::unordered_set<std::string> taken;
    if (form) {
        if (auto fields = As<PdfArray>(document.Resolve(form->Get("Fields")))) {
            for (const PdfObjPtr& item : fields->Items) {
                auto field = As<PdfDict>(document.Resolve(item));
                auto name = field ? As<PdfStr>(field->Get("T")) : nullptr;
                if (name) taken.insert(name->Value);
            }
        }
    }
    // Ends because `taken` is finite. Gaps are used: with Signature1 and Signature3 present the
    // result is Signature2.
    for (int64_t n = 1;; ++n) {
        std::string name = "Signature" + Numbers::FormatInt(n);
        if (!taken.count(name)) return name;
    }
}

}  // namespace

std::string SignatureEngine::EscapeLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A backslash is escaped too, else it would join with the character after it; a(b) becomes
        // a\(b\).
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Each part has a fixed width with leading zeros, as a PDF date needs. The closing Z states UTC
// but converts nothing, so the caller must pass a UTC time.
std::string SignatureEngine::FormatSigningDate(DateTime utc) {
    int y = 0, mo = 0, d = 0;
    utc.GetDate(y, mo, d);
    return "D:" + Numbers::FormatIntPadded(y, 4) + Numbers::FormatIntPadded(mo, 2) + Numbers::FormatIntPadded(d, 2) +
           Numbers::FormatIntPadded(utc.Hour(), 2) + Numbers::FormatIntPadded(utc.Minute(), 2) +
           Numbers::FormatIntPadded(utc.Second(), 2) + "Z";
}

void SignatureEngine::WriteAscii(PdfOutput& out, std::u16string_view text) { out.Append(Text::U16ToLow8(text)); }

Bytes SignatureEngine::Sign(const Bytes& file, const SignatureParams& params) {
    if (!params.Certificate) throw ArgumentNullException("Certificate");
    if (!params.Certificate->HasPrivateKey())
        throw ArgumentException("The certificate must include a private key for signing.", "Certificate");
    PdfDocument document(file);
    document.Load();
    if (document.IsEncrypted) throw NotSupportedException(kEncryptedMessage);
    UnfilledRevision revision = BuildSignedRevision(document, params);
    const ByteRangeInfo range = FindPlaceholders(revision.Data, revision.Placeholders);
    // The range is written before the bytes are extracted because it lies within them. `range` was
    // measured on the unpatched data and is used again below, so patching must keep every offset.
    const Bytes patched = PatchByteRange(revision.Data, range);
    const Bytes signedBytes = ExtractByteRanges(patched, range.Offset1, range.Length1, range.Offset2, range.Length2);
    const Bytes signature = CreatePkcs7(signedBytes, *params.Certificate);
    // The signature goes into the patched bytes that were signed, inside the gap that the two
    // ranges leave out.
    return EmbedSignature(patched, range, signature);
}

UnfilledRevision SignatureEngine::BuildSignedRevision(PdfDocument& document, const SignatureParams& params) {
    const Bytes& input = document.Data;
    // The output begins with the input byte for byte, so existing offsets and the ranges of
    // earlier signatures still hold. The added newline keeps the first new object off a last line
    // that has no line end.
    PdfOutput out(std::string(input.begin(), input.end()));
    if (!input.empty() && input.back() != '\n') out.Append("\n");

    // The catalog must be an indirect dictionary: a form dictionary written
    // for a direct one would have nothing pointing to it.
    auto rootRef = document.Trailer() ? document.Trailer()->GetRef("Root") : nullptr;
    auto catalog = rootRef ? As<PdfDict>(document.ResolveObject(*rootRef)) : nullptr;
    if (!catalog)
        throw InvalidOperationException("Cannot sign a document whose catalog is not an indirect dictionary.");

    // Numbers are taken before anything is written because objects name each other ahead of their
    // place in the file. A 0 marks an object that an invisible signature does not have.
    const int64_t sigNumber = document.NewObjectNumber();
    const int64_t widgetNumber = document.NewObjectNumber();
    const int64_t formXObjectNumber = params.Visible ? document.NewObjectNumber() : 0;
    const int64_t fontNumber = params.Visible ? document.NewObjectNumber() : 0;
    int64_t highest = params.Visible ? fontNumber : widgetNumber;

    const std::string signingDate = FormatSigningDate(DateTime::UtcNow());
    std::u16string name = u"Unknown Signer";
    const std::optional<std::u16string> certificateName =
        params.Certificate ? params.Certificate->SimpleName() : std::nullopt;
    // Tests presence, not content: an empty SignerName still wins over the certificate's name.
    if (params.SignerName)
        name = *params.SignerName;
    else if (certificateName)
        name = *certificateName;

    // The signature dictionary; the placeholders' positions are recorded as
    // they are written.
    UnfilledRevision result;
    out.BeginObject(sigNumber, 0);
    out.Append("<<\n/Type /Sig\n/Filter /Adobe.PPKLite\n/SubFilter /adbe.pkcs7.detached\n/ByteRange ");
    // Has to be taken directly before the placeholder is written, since the value is later found
    // at this position.
    result.Placeholders.ByteRange = out.Position();
    out.Append(kByteRangePlaceholder);
    out.Append("\n/Contents ");
    result.Placeholders.Contents = out.Position();
    out.Append("<");
    // Each byte of the signature takes two hexadecimal digits, so at most half of kContentsDigits
    // bytes fit.
    out.Text().append(kContentsDigits, '0');
    out.Append(">\n/Name ");
    AppendTextString(out.Text(), name);
    out.Append("\n/M (" + signingDate + ")\n");
    for (const auto& [key, value] : {std::pair{"/Reason ", &params.Reason}, std::pair{"/Location ", &params.Location},
                                     std::pair{"/ContactInfo ", &params.ContactInfo}}) {
        if (!HasText(*value)) continue;
        out.Append(key);
        AppendTextString(out.Text(), **value);
        out.Append("\n");
    }
    out.Append(">>\n");
    out.EndObject();

    const int32_t pageCount = document.PageCount();
    int32_t pageIndex = 0;
    // Page 3 of 5 gives index 2; page 0 or 9 of 5 gives the first page, as does an invisible
    // signature. `page` is null only when the document has no pages.
    if (params.Visible && params.PageNumber >= 1 && params.PageNumber <= pageCount) pageIndex = params.PageNumber - 1;
    const PdfPage* page = pageIndex < pageCount ? &document.Pages[static_cast<size_t>(pageIndex)] : nullptr;

    if (params.Visible) {
        const std::u16string signer = params.SignerName ? *params.SignerName : certificateName.value_or(u"Unknown");
        const std::string content = AppearanceContent(params, signer);
        out.BeginObject(fontNumber, 0);
        out.Append("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>\n");
        out.EndObject();
        out.BeginObject(formXObjectNumber, 0);
        out.Append("<<\n/Type /XObject\n/Subtype /Form\n/BBox [0 0 " + TwoNumbers(params.Width, params.Height) +
                   "]\n/Resources <</Font <</F1 ");
        out.AppendInt(fontNumber);
        out.Append(" 0 R>>>>\n/Length ");
        // The length is that of the finished content, which is why the content is built before the
        // object is opened.
        out.AppendInt(static_cast<int64_t>(content.size()));
        out.Append("\n>>\n");
        out.AppendStreamData(Text::StringToBytes(content));
        out.EndObject();
    }

    // The form dictionary: the catalog's /AcroForm when it is a reference,
    // else a new object that the rewritten catalog points to.
    auto formRef = catalog->GetRef("AcroForm");
    // `form` stays null when there is no form or the entry is not a dictionary; the code below
    // then starts an empty one.
    std::shared_ptr<PdfDict> form =
        formRef ? As<PdfDict>(document.ResolveObject(*formRef)) : As<PdfDict>(catalog->Get("AcroForm"));

    out.BeginObject(widgetNumber, 0);
    // Field and widget share one dictionary: /FT, /V and /T belong to the field, /Rect, /F and /AP
    // to the annotation. The flags 132 are 4 (print) plus 128 (locked).
    out.Append("<<\n/Type /Annot\n/Subtype /Widget\n/FT /Sig\n/V ");
    out.AppendInt(sigNumber);
    out.Append(" 0 R\n/T (" + FreeFieldName(document, form) + ")\n/F 132\n");
    if (params.Visible) {
        out.Append("/Rect [" + TwoNumbers(params.X, params.Y) + " " +
                   TwoNumbers(params.X + params.Width, params.Y + params.Height) + "]\n/AP <</N ");
        out.AppendInt(formXObjectNumber);
        out.Append(" 0 R>>\n");
    } else {
        out.Append("/Rect [0 0 0 0]\n");
    }
    // A page without an object number of its own can be neither referenced here nor rewritten
    // below, so both places make the same test.
    if (page && page->Ref.ObjectNumber > 0) out.Append("/P " + page->Ref.ToPdfString() + "\n");
    out.Append(">>\n");
    out.EndObject();

    int64_t formNumber = 0;
    int32_t formGeneration = 0;
    if (formRef) {
        formNumber = formRef->ObjectNumber;
        formGeneration = formRef->Generation;
    } else {
        // This number is taken after the others, so it replaces `highest`, which the
        // cross-reference writers receive at the end.
        formNumber = highest = document.NewObjectNumber();
    }
    out.BeginObject(formNumber, formGeneration);
    out.Append("<<\n");
    // The two skipped keys are written afresh below; copying them as well would leave duplicates
    // in the dictionary. SigFlags 3 is 1 (signatures exist) plus 2 (append only).
    out.AppendDictEntries(form.get(), {"Fields", "SigFlags"}, "\n");
    AppendExtendedArray(out, document, form ? *form : PdfDict(), "Fields", widgetNumber);
    out.Append("/SigFlags 3\n>>\n");
    out.EndObject();

    // A form with its own object was replaced under its old number, so the catalog's reference
    // still leads to it. Otherwise the catalog is written again under its own number, with all its
    // other entries kept.
    if (!formRef) {
        out.BeginObject(rootRef->ObjectNumber, rootRef->Generation);
        out.Append("<<\n");
        out.AppendDictEntries(catalog.get(), {"AcroForm"}, "\n");
        out.Append("/AcroForm ");
        out.AppendInt(formNumber);
        out.Append(" 0 R\n>>\n");
        out.EndObject();
    }

    // Lists the widget on its page, an invisible one too. The page keeps its number, so references
    // to it stay valid and the newer copy takes the place of the old.
    if (page && page->Ref.ObjectNumber > 0) {
        out.BeginObject(page->Ref.ObjectNumber, page->Ref.Generation);
        out.Append("<<\n");
        out.AppendDictEntries(page->Dict.get(), {"Annots"}, "\n");
        AppendExtendedArray(out, document, *page->Dict, "Annots", widgetNumber);
        out.Append(">>\n");
        out.EndObject();
    }

    // Comes last, when all new objects have been written, and keeps to the kind of cross-reference
    // data the file already uses. Appending it leaves the recorded placeholder positions valid.
    if (document.UsesXrefStream)
        WriteIncrementalXrefStream(out, highest, document);
    else
        WriteIncrementalClassicXref(out, highest, document);
    result.Data = out.TakeBytes();
    return result;
}

}  // namespace Vorn::Pagewright::Engine
