// Decryption of whole documents written here with known keys: which strings
// and streams are decrypted, which stay as stored, and how decryption meets
// loading (numbering repair, cross-reference streams, shared instances).

#include <gtest/gtest.h>

#include <string>

#include "SecurityTestUtil.h"
#include "SecurityVectors.h"
#include "core/security/Crypto.h"
#include "core/security/PdfDecryptor.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::B;
using Testing::Security::FileBuilder;
using Testing::Security::Hex;
using Testing::Security::HexString;
using Testing::Security::Literal;
using Testing::Security::LoadBytes;
namespace V = Testing::SecurityVectors;

// Returns a reference into the static vector table, so an Encryptor may keep it. A label without a
// row throws, which fails the test at once instead of letting it run with another key.
const V::Rc4Handler& Row(const char* label) {
    for (const auto& row : V::kRc4Handlers)
        if (std::string(row.label) == label) return row;
    throw std::runtime_error("no vector row");
}

// Encrypts strings and streams with the file key of a vector row.
class Encryptor {
public:
    // Takes the finished file key from the vector row, so no password is hashed on this side; the
    // tests then show that loading with the password leads to the same key. KeyLength counts
    // bytes: 16 for a 128-bit row.
    Encryptor(const V::Rc4Handler& h, bool aes) : row_(h), aes_(aes) {
        keys_.FileKey = Hex(h.fileKey);
        keys_.KeyLength = static_cast<int32_t>(keys_.FileKey.size());
    }
    // The object key depends on number, generation and cipher, so the arguments must be those
    // under which the reader will decrypt the object. RC4 is its own inverse, hence the
    // decryptor's function also encrypts.
    Bytes Data(int32_t number, int32_t generation, const Bytes& plain) const {
        Bytes key = keys_.ComputeObjectKey(number, generation, aes_);
        if (!aes_) return PdfDecryptor::Rc4(key, plain);
        Bytes padded = plain;
        // Padding is 1 to 16 bytes, each holding the pad length: 9 bytes of text get 7, and 16
        // bytes get a full extra block, so the last byte tells how much to strip.
        size_t pad = 16 - plain.size() % 16;
        padded.insert(padded.end(), pad, static_cast<uint8_t>(pad));
        Bytes out(16, static_cast<uint8_t>(number));  // the vector
        // At this point out holds just the 16-byte vector; the cipher text is appended only
        // afterwards. Nine bytes of text thus become 16 + 16 = 32.
        Bytes cipher = Crypto::AesCbcEncrypt(key, out, padded);
        out.insert(out.end(), cipher.begin(), cipher.end());
        return out;
    }
    std::string Str(int32_t number, int32_t generation, const std::string& plain) const {
        return Literal(Data(number, generation, B(plain)));
    }
    // The filters argument replaces the whole crypt filter part, /StmF and /StrF included, and has
    // an effect only for /V 4. /EncryptMetadata is written only when false, since true is its
    // default.
    std::string Dict(bool encryptMetadata = true, const std::string& filters = "") const {
        std::string d = "<< /Filter /Standard /V " + Numbers::FormatInt(row_.v) + " /R " + Numbers::FormatInt(row_.r) +
                        " /Length " + Numbers::FormatInt(row_.length) + " /P " + Numbers::FormatInt(row_.p) + " /O <" +
                        row_.o + "> /U <" + row_.u + ">";
        if (row_.v == 4)
            d += filters.empty() ? std::string(" /CF << /StdCF << /CFM /") + (aes_ ? "AESV2" : "V2") +
                                       " >> >> /StmF /StdCF /StrF /StdCF"
                                 : filters;
        if (!encryptMetadata) d += " /EncryptMetadata false";
        return d + " >>";
    }
    // The first identifier goes into the file key of these handlers, so a file built from a row
    // must carry this trailer entry or its passwords will not open it.
    std::string Trailer() const { return std::string("/ID [<") + row_.id + "> <" + row_.id + ">]"; }

private:
    // Refers to the caller's row, which must outlive this object; Row returns table entries, which
    // do.
    const V::Rc4Handler& row_;
    bool aes_;
    PdfDecryptor keys_;
};

// Looks at direct values only: a reference is not resolved and gives null, just like a holder that
// is no dictionary or a value of another type.
std::shared_ptr<PdfStr> StrAt(const PdfObjPtr& dict, const std::string& key) {
    auto d = As<PdfDict>(dict);
    return d ? As<PdfStr>(d->Get(key)) : nullptr;
}

// The placeholder makes a missing string fail a comparison instead of crashing, and keeps it apart
// from an empty string.
std::string ValueAt(const PdfObjPtr& dict, const std::string& key) {
    auto s = StrAt(dict, key);
    return s ? s->Value : "<none>";
}

// Catalog 1, pages 2, page 3, content 4, info 5, encryption dictionary 6.
void BasicObjects(FileBuilder& f, const Encryptor& e, const std::string& catalogExtra = "") {
    // Object 6 is not written here: each caller adds the encryption dictionary that fits its case.
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    f.Stream(4, "", e.Data(4, 0, B("BT (content) Tj ET")));
    // Strings at each depth use the key of the indirect object around them, hence 5 0 throughout.
    // The closing 7 0 R needs no object behind it; a test checks that it is still a reference
    // after decryption.
    f.Object(5, "<< /Title " + e.Str(5, 0, "The title") + " /Keywords " +
                    HexString(e.Data(5, 0, B("hex (k)"))) + " /Nested [ [" + e.Str(5, 0, "deep") + "] << /In " +
                    e.Str(5, 0, "dict") + " >> 7 0 R ] >>");
}

TEST(SecurityDecryption, UnencryptedDocumentIsLeftAlone) {
    FileBuilder f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    f.Object(3, "<< /S (plain) >>");
    auto doc = LoadBytes(f.Finish("/Root 1 0 R"));
    // Kept to compare pointers later: the instance itself must survive, not just an equal object.
    // It is resolved before the cache is measured, so that this lookup cannot change the count.
    auto before = doc->ResolveObject(3);
    size_t cached = doc->ObjectCache().size();
    EXPECT_TRUE(PdfDecryptor::TryDecrypt(*doc, u"anything"));
    EXPECT_TRUE(PdfDecryptor::TryDecrypt(*doc, std::nullopt));
    EXPECT_EQ(doc->ObjectCache().size(), cached);
    EXPECT_EQ(doc->ResolveObject(3), before);
    EXPECT_EQ(ValueAt(before, "S"), "plain");
}

TEST(SecurityDecryption, Rc4DocumentStringsAndStreams) {
    Encryptor e(Row("R3 128-bit"), false);
    FileBuilder f;
    BasicObjects(f, e);
    f.Object(6, e.Dict());
    Bytes file = f.Finish("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + e.Trailer());

    for (const char16_t* password : {u"user", u"owner"}) {
        auto doc = LoadBytes(file, std::u16string(password));
        ASSERT_FALSE(doc->IsEncrypted);
        EXPECT_EQ(doc->PageCount(), 1);
        EXPECT_EQ(doc->GetPageContent(doc->Pages.at(0)), B("BT (content) Tj ET"));
        auto info = doc->GetInfo();
        EXPECT_EQ(ValueAt(info, "Title"), "The title");
        // A hexadecimal string becomes literal, written with escapes.
        auto keywords = StrAt(info, "Keywords");
        ASSERT_NE(keywords, nullptr);
        EXPECT_FALSE(keywords->IsHex);
        EXPECT_EQ(keywords->ToPdfString(), "(hex \\(k\\))");
        // Replaced strings keep their places; depth does not matter.
        std::string keys;
        for (const auto& [k, v] : info->Entries) keys += k + ",";
        EXPECT_EQ(keys, "Title,Keywords,Nested,");
        auto nested = As<PdfArray>(info->Get("Nested"));
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(As<PdfStr>(As<PdfArray>(nested->Items[0])->Items[0])->Value, "deep");
        EXPECT_EQ(ValueAt(nested->Items[1], "In"), "dict");
        EXPECT_TRUE(Is<PdfRef>(nested->Items[2]));
        // The encryption dictionary stays as stored.
        auto encrypt = doc->ResolveObject(6);
        EXPECT_EQ(StrAt(encrypt, "O")->GetBytes(), Hex(Row("R3 128-bit").o));
        EXPECT_TRUE(StrAt(encrypt, "O")->IsHex);
    }
}

TEST(SecurityDecryption, WrongPasswordTouchesNothing) {
    Encryptor e(Row("R3 128-bit"), false);
    FileBuilder f;
    BasicObjects(f, e);
    f.Object(6, e.Dict());
    Bytes file = f.Finish("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + e.Trailer());
    auto doc = LoadBytes(file, u"wrong");
    EXPECT_TRUE(doc->IsEncrypted);
    EXPECT_EQ(doc->PageCount(), 0);
    EXPECT_EQ(doc->ObjectCache().size(), 0u);
    // Six objects plus the free entry 0.
    EXPECT_EQ(doc->Xref().size(), 7u);
    // Objects resolve to their stored, still encrypted form.
    EXPECT_EQ(StrAt(doc->ResolveObject(5), "Title")->GetBytes(), e.Data(5, 0, B("The title")));
    // A direct call with the wrong password answers false the same way.
    EXPECT_FALSE(PdfDecryptor::TryDecrypt(*doc, u"still wrong"));
    EXPECT_TRUE(doc->IsEncrypted);
    // Still empty although object 5 was resolved in between, so a failed attempt leaves no
    // encrypted instance in the cache.
    EXPECT_EQ(doc->ObjectCache().size(), 0u);
    EXPECT_TRUE(PdfDecryptor::TryDecrypt(*doc, u"user"));
    EXPECT_FALSE(doc->IsEncrypted);
    // Had the encrypted instance from above stayed in use, this would show cipher text; the retry
    // must deliver the object afresh.
    EXPECT_EQ(ValueAt(doc->ResolveObject(5), "Title"), "The title");
}

TEST(SecurityDecryption, EncryptEntryThatIsNoDictionary) {
    // A null /Encrypt and a reference to a missing object are no encryption.
    const std::pair<const char*, bool> cases[] = {
        {"/Encrypt 99 0 R", false}, {"/Encrypt null", false}, {"/Encrypt [1 2]", true}};
    for (const auto& [entry, encrypted] : cases) {
        FileBuilder f;
        f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        auto doc = LoadBytes(f.Finish(std::string("/Root 1 0 R ") + entry), u"");
        EXPECT_EQ(doc->IsEncrypted, encrypted) << entry;
        // For the array the answer is false: /Encrypt counts as present, but no key can be drawn
        // from it, so the document stays closed.
        EXPECT_EQ(PdfDecryptor::TryDecrypt(*doc, std::nullopt), !encrypted) << entry;
    }
}

TEST(SecurityDecryption, SignatureContentsStayAsStored) {
    Encryptor e(Row("R3 128-bit"), false);
    const std::string contents = "<3082AABBCCDD>";
    FileBuilder f;
    BasicObjects(f, e);
    f.Object(6, e.Dict());
    // /Typed is a signature by its /Type and /Untyped by /ByteRange next to /Contents; both hold
    // /Contents unencrypted. The other two dictionaries lack those marks, so their /Contents is
    // encrypted like the other strings. The key is that of 7 0, the object around them.
    f.Object(7, "<< /Typed << /Type /Sig /Contents " + contents + " /M " + e.Str(7, 0, "D:2024") + " /Reason " +
                    e.Str(7, 0, "because") + " >> /Untyped << /ByteRange [0 1 2 3] /Contents " + contents +
                    " /Name " + e.Str(7, 0, "signer") + " >> /ContentsOnly << /Contents " + e.Str(7, 0, "note") +
                    " >> /Annot << /Type /Annot /Contents " + e.Str(7, 0, "comment") + " >> >>");
    auto doc = LoadBytes(f.Finish("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + e.Trailer()), u"user");
    ASSERT_FALSE(doc->IsEncrypted);
    auto holder = As<PdfDict>(doc->ResolveObject(7));
    ASSERT_NE(holder, nullptr);
    auto typed = holder->Get("Typed");
    EXPECT_EQ(StrAt(typed, "Contents")->GetBytes(), Hex("3082AABBCCDD"));
    EXPECT_TRUE(StrAt(typed, "Contents")->IsHex);
    EXPECT_EQ(ValueAt(typed, "M"), "D:2024");
    EXPECT_EQ(ValueAt(typed, "Reason"), "because");
    auto untyped = holder->Get("Untyped");
    EXPECT_EQ(StrAt(untyped, "Contents")->GetBytes(), Hex("3082AABBCCDD"));
    EXPECT_EQ(ValueAt(untyped, "Name"), "signer");
    // /Contents outside signature dictionaries is an ordinary string.
    EXPECT_EQ(ValueAt(holder->Get("ContentsOnly"), "Contents"), "note");
    EXPECT_EQ(ValueAt(holder->Get("Annot"), "Contents"), "comment");
}

TEST(SecurityDecryption, MetadataStreamsWithEncryptMetadataFalseAndTrue) {
    const std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta/>";
    for (bool encryptMetadata : {false, true}) {
        // In revision 4 the metadata flag itself goes into the file key, so row and flag must be
        // switched together or the password would be refused.
        Encryptor e(Row(encryptMetadata ? "R4 metadata encrypted" : "R4 metadata clear"), false);
        auto stored = [&](int32_t n) { return encryptMetadata ? e.Data(n, 0, B(xmp)) : B(xmp); };
        FileBuilder f;
        BasicObjects(f, e, "/Metadata 8 0 R");
        f.Object(6, e.Dict(encryptMetadata));
        // The catalog's metadata (its /Type is not even given), a second
        // XMP stream found by /Type and /Subtype, and an ordinary stream.
        f.Stream(8, "/Note " + e.Str(8, 0, "meta note"), stored(8));
        f.Stream(9, "/Type /Metadata /Subtype /XML", stored(9));
        // Without /Subtype /XML this does not count as an XMP stream, so it is encrypted in both
        // rounds.
        f.Stream(10, "/Type /Metadata", e.Data(10, 0, B(xmp)));
        auto doc = LoadBytes(f.Finish("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + e.Trailer()), u"user");
        ASSERT_FALSE(doc->IsEncrypted) << encryptMetadata;
        for (int32_t n : {8, 9, 10}) {
            auto s = As<PdfStream>(doc->ResolveObject(n));
            ASSERT_NE(s, nullptr) << n;
            EXPECT_EQ(s->Data, B(xmp)) << "object " << n << " encryptMetadata " << encryptMetadata;
        }
        // The dictionary's strings are decrypted either way.
        EXPECT_EQ(ValueAt(As<PdfStream>(doc->ResolveObject(8))->Dict, "Note"), "meta note");
        EXPECT_EQ(doc->GetPageContent(doc->Pages.at(0)), B("BT (content) Tj ET"));
    }
}

TEST(SecurityDecryption, AesStringsAndIdentityFilters) {
    const V::Rc4Handler& row = Row("R4 metadata encrypted");
    Encryptor e(row, true);
    const Bytes iv(16, 0x5A);
    const Bytes tenBytes = B("0123456789");
    FileBuilder f;
    BasicObjects(f, e);
    f.Object(6, e.Dict());
    // Three strings that are too short for AES: a lone vector has no cipher text and yields an
    // empty string, ten bytes cannot even hold a vector and stay as they are, and an empty string
    // stays empty.
    f.Object(7, "<< /VectorOnly " + HexString(iv) + " /Short " + Literal(tenBytes) + " /Empty () >>");
    auto doc = LoadBytes(f.Finish("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + e.Trailer()), u"owner");
    ASSERT_FALSE(doc->IsEncrypted);
    EXPECT_EQ(doc->GetPageContent(doc->Pages.at(0)), B("BT (content) Tj ET"));
    EXPECT_EQ(ValueAt(doc->GetInfo(), "Title"), "The title");
    auto odd = doc->ResolveObject(7);
    EXPECT_EQ(ValueAt(odd, "VectorOnly"), "");
    EXPECT_EQ(StrAt(odd, "Short")->GetBytes(), tenBytes);
    EXPECT_EQ(ValueAt(odd, "Empty"), "");

    // Without /StmF and /StrF both are Identity: nothing is decrypted.
    FileBuilder g;
    g.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    g.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    g.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    g.Stream(4, "", B("BT (clear) Tj ET"));
    g.Object(5, "<< /Title (clear title) >>");
    // Defines a filter that nothing selects; the definition alone must not switch decryption on.
    g.Object(6, e.Dict(true, " /CF << /StdCF << /CFM /AESV2 >> >>"));
    auto plain = LoadBytes(g.Finish("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + e.Trailer()), u"user");
    ASSERT_FALSE(plain->IsEncrypted);
    EXPECT_EQ(plain->GetPageContent(plain->Pages.at(0)), B("BT (clear) Tj ET"));
    EXPECT_EQ(ValueAt(plain->GetInfo(), "Title"), "clear title");
}

TEST(SecurityDecryption, ShiftedNumberingIsRepairedBeforeDecrypting) {
    // Every header is numbered one above its table row; the objects were
    // encrypted under their header numbers.
    Encryptor e(Row("R3 128-bit"), false);
    FileBuilder f;
    // The last argument is the table row: row 1 points at the header 2 0 obj. Likewise /Encrypt 7
    // 0 R fits a header but no row, since the rows end at 6, so the repair has to come before the
    // encryption dictionary can be found by number.
    f.Object(2, "<< /Type /Catalog /Pages 3 0 R >>", 0, 1);
    f.Object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", 0, 2);
    f.Object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>", 0, 3);
    // Encrypted under 5 but listed in row 4: without the repair the key would be made from the
    // wrong number and the content would come out garbled.
    f.Stream(5, "", e.Data(5, 0, B("BT (shifted) Tj ET")), 0, 4);
    f.Object(6, "<< /Title " + e.Str(6, 0, "Shifted") + " >>", 0, 5);
    f.Object(7, e.Dict(), 0, 6);
    Bytes file = f.Finish("/Root 2 0 R /Info 6 0 R /Encrypt 7 0 R " + e.Trailer());
    auto doc = LoadBytes(file, u"user");
    ASSERT_FALSE(doc->IsEncrypted);
    ASSERT_EQ(doc->PageCount(), 1);
    EXPECT_EQ(doc->GetPageContent(doc->Pages.at(0)), B("BT (shifted) Tj ET"));
    EXPECT_EQ(ValueAt(doc->GetInfo(), "Title"), "Shifted");
    // A wrong password leaves the map as it was read.
    auto wrong = LoadBytes(file, u"wrong");
    EXPECT_TRUE(wrong->IsEncrypted);
    // No header carries the number 1, so this row shows the unrepaired map.
    EXPECT_TRUE(wrong->Xref().Contains(1));
    EXPECT_EQ(wrong->Xref().Find(1)->Offset, LoadBytes(file)->Xref().Find(1)->Offset);
}

TEST(SecurityDecryption, XrefStreamsAndInstancesCachedTwice) {
    // The cross-reference stream lists object 4 before object 3 and points
    // both at the header "3 0 obj": resolving 4 caches that one instance
    // under 4 and 3. It was encrypted under 4 (the first number met) and
    // must be decrypted exactly once.
    Encryptor e(Row("R3 128-bit"), false);
    FileBuilder f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>");
    f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Header 3, key 4: decrypting under 3 gives garbage, and decrypting twice under 4 with RC4
    // would bring the cipher text back.
    f.Object(3, "<< /S " + e.Str(4, 0, "once") + " >>");
    f.Object(5, e.Dict());
    f.Alias(4, 3);
    // The list gives the order of the entries, and 4 must stand before 3 to be the first number
    // met. Object 6 is the cross-reference stream itself.
    Bytes file = f.FinishWithXrefStream(6, {4, 1, 2, 3, 5, 6}, "/Root 1 0 R /Encrypt 5 0 R " + e.Trailer());
    auto loaded = LoadBytes(file, u"user");
    ASSERT_FALSE(loaded->IsEncrypted);
    auto four = loaded->ResolveObject(4);
    auto three = loaded->ResolveObject(3);
    ASSERT_NE(four, nullptr);
    // Compares pointers: one shared instance, not two equal ones.
    EXPECT_EQ(four, three);
    EXPECT_EQ(ValueAt(four, "S"), "once");
    // The cross-reference stream's data stays as stored.
    auto xref = As<PdfStream>(loaded->ResolveObject(6));
    ASSERT_NE(xref, nullptr);
    auto stored = As<PdfStream>(LoadBytes(file)->ResolveObject(6));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(xref->Data, stored->Data);
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
