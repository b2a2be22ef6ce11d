// Info text strings and dates: decoding by mark, PDFDocEncoding, the
// encoding set-info writes, and PDF dates with time zones.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfStr.h"
#include "core/support/Text.h"
#include "operations/metadata/PdfTextString.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

std::string Utf8Of(const std::u16string& s) { return Text::Utf8Encode(s); }

// Sets the TZ variable for one scope and puts the earlier state back at its end, since the
// environment and the C library's zone data belong to the whole process. Without the restore,
// later tests would run under the last zone set here.
class TzScope {
public:
    explicit TzScope(const char* tz) {
        // The value is copied before setenv runs, because the pointer getenv returns may stop
        // being valid once the variable changes. If TZ was unset, old_ stays without a value.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; changing the variable alone need not reach every time
        // conversion.
        tzset();
    }
    ~TzScope() {
        // An unset variable is removed again, not set to an empty text, which is a different state
        // to the C library.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(MetadataText, InfoStringsDecodeByMarkElsePdfDocEncoding) {
    using namespace std::string_literals;
    // Literals such as "\xEF\xBB\xBF" "caf" are split because a hex escape takes in every hex
    // digit that follows, so the c would become part of it.
    struct Case {
        PdfStr value;
        std::string text;  // UTF-8
    } cases[] = {
        {PdfStr("Plain"), "Plain"},
        {PdfStr("caf\xE9"), "caf\xC3\xA9"},
        {PdfStr("FEFF0041004200E9", true), "AB\xC3\xA9"},
        {PdfStr("feff03b1", true), "\xCE\xB1"},
        {PdfStr("\xFE\xFF\x04\x16"), "\xD0\x96"},
        // A trailing odd byte of UTF-16.
        {PdfStr("FEFF004100", true), "A\xEF\xBF\xBD"},
        {PdfStr("\xEF\xBB\xBF" "caf\xC3\xA9"), "caf\xC3\xA9"},
        {PdfStr("\xEF\xBB\xBF\xFF"), "\xEF\xBF\xBD"},
        // PDFDocEncoding where it is not Latin-1: bullet, em dash, euro, breve.
        {PdfStr("\x80\x84\xA0\x18"), "\xE2\x80\xA2\xE2\x80\x94\xE2\x82\xAC\xCB\x98"},
        // Hexadecimal strings decode their bytes the same way.
        {PdfStr("48656C6C6F92", true), "Hello\xE2\x84\xA2"},
        {PdfStr(""), ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Utf8Of(cases[i].value.GetText()), cases[i].text) << "case " << i;
}

// A character beyond U+FFFF is written as a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
// upper and lower ten bits give D83D and DE00.
TEST(MetadataText, EncodeRoundTripsAndStaysLiteralWhereReadersAgree) {
    struct Case {
        std::u16string text;
        std::string pdf;
    } cases[] = {
        {u"Report (draft)", "(Report \\(draft\\))"},
        {u"Caf\u00E9 \u00FF", "(Caf\xE9 \xFF)"},
        {u"", "()"},
        // Characters PDFDocEncoding reads differently go as UTF-16.
        {u"A\u00A0B", "<FEFF004100A00042>"},
        {u"x\u0080", "<FEFF00780080>"},
        {u"soft\u00ADhyphen", "<FEFF0073006F0066007400AD00680079007000680065006E>"},
        {u"\u03B1\u2014", "<FEFF03B12014>"},
        {u"\U0001F600", "<FEFFD83DDE00>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto str = PdfTextString::Encode(cases[i].text);
        EXPECT_EQ(str->ToPdfString(), cases[i].pdf) << "case " << i;
        // Decoding the encoded string again shows that the chosen form also reads back as the same
        // text.
        EXPECT_EQ(str->GetText(), cases[i].text) << "case " << i;
    }
}

// The offset is subtracted from the written digits: 06:30 at -05'30' is 12:00 UTC, and 00:30 on 1
// January at +0100 falls on 31 December of the year before.
TEST(MetadataText, PdfDatesWithZonesBecomeUtc) {
    struct Case {
        const char* text;
        std::optional<DateTime> value;
    } cases[] = {
        {"D:20240131120000Z", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc)},
        {"D:20240131130000+01'00'", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc)},
        {"D:20240131063000-05'30'", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc)},
        {"D:20240131235959+01'00", DateTime(2024, 1, 31, 22, 59, 59, DateTimeKind::Utc)},
        {"D:20240101003000+0100", DateTime(2023, 12, 31, 23, 30, 0, DateTimeKind::Utc)},
        {"D:20240131120000+05", DateTime(2024, 1, 31, 7, 0, 0, DateTimeKind::Utc)},
        // No zone, or one that is not a zone: the digits as UTC.
        {"D:20240131120000", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc)},
        {"20240131120000+25'00'", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc)},
        {"D:2024", DateTime(2024, 1, 1, 0, 0, 0, DateTimeKind::Utc)},
        // The moment would fall before year 1: no date.
        {"D:00010101000000+01'00'", std::nullopt},
        {"D:20241301120000Z", std::nullopt},
        {"D:", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::optional<DateTime> got = PdfDocument::ParsePdfDate(cases[i].text);
        // Ends the test on a mismatch, because the block below dereferences both optionals.
        ASSERT_EQ(got.has_value(), cases[i].value.has_value()) << "case " << i;
        if (got) {
            EXPECT_EQ(*got, *cases[i].value) << "case " << i;
            // Checked on its own, so the test does not depend on whether == compares kinds.
            EXPECT_EQ(got->Kind(), DateTimeKind::Utc) << "case " << i;
        }
    }
}

// POSIX zone strings count hours west of Greenwich as positive, the reverse of PDF: CET-1 is
// written as +01'00' and NST3:30 as -03'30'. A UTC value ends in Z whatever the zone, and one
// built without a kind is written like a local one.
TEST(MetadataText, FormatByKindWithTheLocalOffset) {
    struct Case {
        const char* tz;
        DateTime value;
        const char* text;
    } cases[] = {
        {"UTC0", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc), "D:20240131120000Z"},
        {"CET-1", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc), "D:20240131120000Z"},
        {"CET-1", DateTime(2024, 1, 31, 13, 0, 0, DateTimeKind::Local), "D:20240131130000+01'00'"},
        {"CET-1", DateTime(2024, 1, 31, 13, 0, 0), "D:20240131130000+01'00'"},
        {"IST-5:30", DateTime(2024, 7, 1, 9, 5, 7, DateTimeKind::Local), "D:20240701090507+05'30'"},
        {"NST3:30", DateTime(2024, 1, 2, 3, 4, 5, DateTimeKind::Local), "D:20240102030405-03'30'"},
        {"UTC0", DateTime(999, 1, 2, 0, 0, 0, DateTimeKind::Local), "D:09990102000000+00'00'"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Must exist before Format runs. It is destroyed at the end of each pass, so no case
        // inherits the zone of the one before.
        TzScope tz(cases[i].tz);
        EXPECT_EQ(PdfDateText::Format(cases[i].value), cases[i].text) << "case " << i;
    }
}
