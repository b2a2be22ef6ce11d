// The key computations of revisions 2 to 4 on bytes alone: the file key, /O
// and /U against the independent vectors and against files qpdf encrypted.

#include <gtest/gtest.h>

#include <string>

#include "SecurityTestUtil.h"
#include "SecurityVectors.h"
#include "core/security/StandardSecurityHandler.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::B;
using Testing::Security::Hex;
using Testing::Security::LoadFixture;
using Testing::Security::ToHex;
namespace V = Testing::SecurityVectors;
using H = StandardSecurityHandler;

// Hex of the first n bytes, or of all of them when there are fewer, so a short value fails the
// comparison instead of being read past its end.
std::string Prefix(const Bytes& data, size_t n) { return ToHex(Bytes(data.begin(), data.begin() + std::min(n, data.size()))); }

// Each row runs the chain in order: the padded user password and the row's /O give the file key,
// and the file key gives /U. Since /O comes from the row and not from ComputeOwnerValue, the row
// with other owner rounds can still check its file key.
TEST(SecurityKeys, ComputationsReproduceTheVectors) {
    for (size_t i = 0; i < std::size(V::kRc4Handlers); ++i) {
        const V::Rc4Handler& h = V::kRc4Handlers[i];
        const std::string label = "case " + std::to_string(i) + " " + h.label;
        // The rows give the key length in bits and the computations take bytes, so 128 becomes 16.
        const int32_t keyLength = h.length / 8;
        const Bytes id = Hex(h.id);
        Bytes fileKey = H::ComputeFileKey(H::PadPassword(B(h.user)), Hex(h.o), h.p, id, h.r, keyLength,
                                          h.encryptMetadata);
        EXPECT_EQ(ToHex(fileKey), h.fileKey) << label;
        Bytes u = H::ComputeUserValue(fileKey, h.r, id);
        // Revision 2 yields a /U of 32 bytes, later revisions one of 16. The comparison below
        // therefore covers only as many bytes of the stored value as were computed.
        EXPECT_EQ(u.size(), h.r == 2 ? 32u : 16u) << label;
        EXPECT_EQ(ToHex(u), Prefix(Hex(h.u), u.size())) << label;
        // /O as the standard makes it; one row was made with the rounds of
        // other writers and differs.
        EXPECT_EQ(ToHex(H::ComputeOwnerValue(B(h.owner), B(h.user), h.r, keyLength)) == h.o, h.standardOwnerRounds)
            << label;
    }
}

// The same computations on real files, with the inputs taken from the encryption dictionary. The
// owner password is the same for all of them; the user password is part of the row because /O
// depends on it too.
TEST(SecurityKeys, OwnerAndUserValuesOfQpdfFiles) {
    struct Case {
        const char* name;
        const char* user;
    };
    const Case cases[] = {{"r2.pdf", "user-pw"},   {"r2-empty-user.pdf", ""},          {"r3.pdf", "user-pw"},
                          {"r3-empty-user.pdf", ""}, {"r3-40bit-standard.pdf", "user-pw"}, {"r4.pdf", "user-pw"},
                          {"r4-cleartext-metadata.pdf", "user-pw"}};
    for (const Case& c : cases) {
        auto doc = LoadFixture(c.name);
        auto encrypt = As<PdfDict>(doc->Resolve(doc->Trailer()->Get("Encrypt")));
        // This has to stop the test, as the dictionary is dereferenced two lines further down.
        ASSERT_NE(encrypt, nullptr) << c.name;
        H h;
        // Fills the fields used from here on, such as O, U, P, FirstId and KeyLength, so it must
        // come before any of the computations.
        h.ReadDictionary(*encrypt, *doc);
        ASSERT_TRUE(h.O && h.U) << c.name;
        EXPECT_EQ(ToHex(H::ComputeOwnerValue(B("owner-pw"), B(c.user), h.Revision, h.KeyLength)), ToHex(*h.O))
            << c.name;
        Bytes fileKey = H::ComputeFileKey(H::PadPassword(B(c.user)), *h.O, h.P, h.FirstId, h.Revision, h.KeyLength,
                                          h.EncryptMetadata);
        Bytes u = H::ComputeUserValue(fileKey, h.Revision, h.FirstId);
        EXPECT_EQ(ToHex(u), Prefix(*h.U, u.size())) << c.name;
        // The check over the fields agrees and leaves the same key.
        EXPECT_TRUE(h.Authenticate(Text::Latin1ToU16(c.user))) << c.name;
        EXPECT_EQ(h.FileKey, fileKey) << c.name;
    }
}

// Lengths are in bytes here. 0 and -1 lie below the range, 17 and 32 above it; 32 would be a
// length in bytes for a longer key than these revisions take. Both the file key and the owner key
// must refuse them.
TEST(SecurityKeys, KeyLengthsOutsideOneToSixteenBytesAreRefused) {
    const Bytes o(32, 1);
    for (int32_t keyLength : {0, -1, 17, 32}) {
        EXPECT_THROW(H::ComputeFileKey(H::PadPassword({}), o, -4, {}, 3, keyLength, true), ArgumentOutOfRangeException)
            << keyLength;
        EXPECT_THROW(H::ComputeOwnerKey(B("owner"), 3, keyLength), ArgumentOutOfRangeException) << keyLength;
    }
    // 16 is the upper end and still accepted. The key is cut to exactly the length asked for.
    EXPECT_EQ(H::ComputeFileKey(H::PadPassword({}), o, -4, {}, 3, 16, true).size(), 16u);
    EXPECT_EQ(H::ComputeOwnerKey(B("owner"), 2, 5).size(), 5u);
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
