// Passwords as other writers make them: PDFDocEncoding for revisions 2 to 4
// (ISO-8859-1 and UTF-8 bytes tried next), SASLprep for revision 6. The
// files are qpdf's and PDFBox's (tests/fixtures/make_password_fixtures.py).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SecurityTestUtil.h"
#include "core/security/StandardSecurityHandler.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::LoadFixture;
using Testing::Security::ToHex;

TEST(PasswordPreparation, SaslPrepMapsAsRfc4013) {
    const struct {
        std::u16string given;
        std::optional<std::u16string> prepared;
    } cases[] = {
        {u"cafe\u0301", u"caf\u00e9"},   // NFKC composes
        {u"a\u00a0b", u"a b"},           // non-ASCII space becomes a space
        {u"\ufb01le", u"file"},          // compatibility ligature decomposes
        {u"pa\u00adss", u"pass"},        // soft hyphen maps to nothing
        {u"user-pw", u"user-pw"},
        {u"", u""},
        {u"\U0001F512pw", u"\U0001F512pw"},  // unassigned in Unicode 3.2: allowed, kept
        {u"a\u0007b", std::nullopt},     // ASCII control: prohibited
        {u"\u05d0a", std::nullopt},      // RandALCat mixed with L
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardSecurityHandler::SaslPrep(c.given), c.prepared) << ToHex(Text::StringToBytes(Text::Utf8Encode(c.given)));
    }
    // A password the profile refuses is hashed as given.
    EXPECT_EQ(StandardSecurityHandler::PreparedAes256PasswordBytes(u"a\u0007b"),
              StandardSecurityHandler::Aes256PasswordBytes(u"a\u0007b"));
    EXPECT_EQ(StandardSecurityHandler::PreparedAes256PasswordBytes(u"\ufb01le"),
              StandardSecurityHandler::Aes256PasswordBytes(u"file"));
}

TEST(PasswordPreparation, PdfDocEncodingOfRc4Passwords) {
    const struct {
        std::u16string text;
        const char* hex;
    } cases[] = {
        {u"\u20acuro", "A075726F"},      // euro sign
        {u"\u0152\u2014\u2122", "968492"}, // OE ligature, em dash, trade mark
        {u"\ufb01\u0141", "9395"},       // fi ligature, L with stroke
        {u"gr\u00fc\u00dfe", "6772FCDF65"},  // ISO-8859-1 letters keep their bytes
        {u"\u02d8", "18"},               // breve, below space in PDFDocEncoding
        {u"a\u00a0b", "613F62"},         // no-break space: not in PDFDocEncoding
        {u"\u65e5", "3F"},
        {u"\U0001F512", "3F"},           // one character, one "?"
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(StandardSecurityHandler::PdfDocPasswordBytes(c.text)), c.hex) << c.hex;
}

// Each file opens with its user and owner passwords as given to the writer,
// and with the prepared form a reader that prepares passwords is given;
// another password does not open it.
TEST(PasswordPreparation, FilesOfOtherWritersOpen) {
    const struct {
        const char* file;
        std::u16string user, owner, prepared;
    } cases[] = {
        {"r2-euro", u"\u20acuro-pw", u"owner-pw", u"\u20acuro-pw"},
        {"r3-oe", u"\u0152uvre", u"\u2014owner\u2122", u"\u0152uvre"},
        {"r4-dash", u"em\u2014dash", u"owner-pw", u"em\u2014dash"},
        {"r4-trade", u"Trade\u2122 \ufb01le", u"\u0141-owner", u"Trade\u2122 \ufb01le"},
        {"r4-cjk", u"\u65e5\u672c\u8a9e", u"owner-pw", u"\u65e5\u672c\u8a9e"},   // UTF-8 bytes
        {"r3-latin1", u"a\u00a0b", u"owner-pw", u"a\u00a0b"},                  // ISO-8859-1 bytes
        {"r6-pdfbox-combining", u"cafe\u0301", u"owner-pw", u"caf\u00e9"},
        {"r6-pdfbox-nbsp", u"a\u00a0b", u"owner-pw", u"a b"},
        {"r6-pdfbox-ligature", u"\ufb01le", u"owner-pw", u"file"},
        {"r6-pdfbox-softhyphen", u"pa\u00adss", u"owner-pw", u"pass"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("passwords/") + c.file + ".pdf";
        for (const std::u16string& password : {c.user, c.owner, c.prepared}) {
            auto doc = LoadFixture(name, password);
            EXPECT_FALSE(doc->IsEncrypted) << c.file;
            EXPECT_EQ(doc->PageCount(), 2) << c.file;
        }
        EXPECT_TRUE(LoadFixture(name, u"wrong-pw")->IsEncrypted) << c.file;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
