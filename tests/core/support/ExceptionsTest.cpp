/*
 * Checks what a caller can observe of the exception types: the kind name, the message in UTF-16
 * and UTF-8, and which base class a catch clause sees. The first test throws from a table and
 * compares both text forms, the second sends thrown objects through an ordered chain of handlers,
 * and the third looks at text outside ASCII.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"

using namespace Vorn::Pagewright;

// Argument order differs between the types: ArgumentNullException and ArgumentOutOfRangeException
// take the parameter name first, ArgumentException takes the message first. A non-empty name
// becomes a suffix, so ("page", "Page 0 is out of range.") gives "Page 0 is out of range.
// (Parameter 'page')", while an empty or absent name adds nothing.
TEST(SupportExceptions, KindNamesAndMessages) {
    struct Case {
        std::function<void()> raise;
        const char* kind;
        const char* message;
    } cases[] = {
        {[] { throw ArgumentNullException("x"); }, "ArgumentNullException",
         "Value cannot be null. (Parameter 'x')"},
        {[] { throw ArgumentNullException("x", "Path is required."); }, "ArgumentNullException",
         "Path is required. (Parameter 'x')"},
        {[] { throw ArgumentOutOfRangeException("x"); }, "ArgumentOutOfRangeException",
         "Specified argument was out of the range of valid values. (Parameter 'x')"},
        {[] { throw ArgumentOutOfRangeException("page", "Page 0 is out of range."); },
         "ArgumentOutOfRangeException", "Page 0 is out of range. (Parameter 'page')"},
        {[] { throw ArgumentOutOfRangeException("", std::u16string(u"No name.")); },
         "ArgumentOutOfRangeException", "No name."},
        {[] { throw ArgumentException("Cannot delete all pages.", "pages"); }, "ArgumentException",
         "Cannot delete all pages. (Parameter 'pages')"},
        {[] { throw ArgumentException("Bad value."); }, "ArgumentException", "Bad value."},
        {[] { throw InvalidOperationException("Unexpected token: "); }, "InvalidOperationException",
         "Unexpected token: "},
        {[] { throw NotSupportedException("x"); }, "NotSupportedException", "x"},
        {[] { throw InvalidDataException("x"); }, "InvalidDataException", "x"},
        {[] { throw FormatException("x"); }, "FormatException", "x"},
        {[] { throw OverflowException("x"); }, "OverflowException", "x"},
        {[] { throw NullReferenceException("x"); }, "NullReferenceException", "x"},
        {[] { throw IOException("x"); }, "IOException", "x"},
        {[] { throw FileNotFoundException("x"); }, "FileNotFoundException", "x"},
        {[] { throw DirectoryNotFoundException("x"); }, "DirectoryNotFoundException", "x"},
        {[] { throw UnauthorizedAccessException("x"); }, "UnauthorizedAccessException", "x"},
        {[] { throw JsonException("x"); }, "JsonException", "x"},
        {[] { throw CryptographicException("x"); }, "CryptographicException", "x"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        try {
            cases[i].raise();
            // Reached when the lambda returns normally; ADD_FAILURE records it and lets the loop
            // go on to the next case.
            ADD_FAILURE() << "case " << i << ": nothing raised";
        } catch (const Exception& e) {
            // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
            // addresses.
            EXPECT_STREQ(e.KindName(), cases[i].kind) << "case " << i;
            EXPECT_EQ(Text::Utf8Encode(e.Message()), cases[i].message) << "case " << i;
            EXPECT_STREQ(e.what(), cases[i].message) << "case " << i;
        }
    }
}

TEST(SupportExceptions, HierarchyDecidesCatchSites) {
    // Handlers are tried from top to bottom and the first match wins, so the catch of Exception
    // has to stay last or it would take the cases meant for the narrower clauses.
    auto caughtAs = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (const ArgumentException&) {
            return "ArgumentException";
        } catch (const IOException&) {
            return "IOException";
        } catch (const ArithmeticException&) {
            return "ArithmeticException";
        } catch (const SystemException&) {
            return "SystemException";
        } catch (const Exception&) {
            return "Exception";
        }
        return "none";
    };
    EXPECT_STREQ(caughtAs([] { throw ArgumentNullException("p"); }), "ArgumentException");
    EXPECT_STREQ(caughtAs([] { throw ArgumentOutOfRangeException("p"); }), "ArgumentException");
    EXPECT_STREQ(caughtAs([] { throw FileNotFoundException("f"); }), "IOException");
    EXPECT_STREQ(caughtAs([] { throw DirectoryNotFoundException("d"); }), "IOException");
    EXPECT_STREQ(caughtAs([] { throw EndOfStreamException("e"); }), "IOException");
    EXPECT_STREQ(caughtAs([] { throw OverflowException("o"); }), "ArithmeticException");
    // Access denial is not an I/O error.
    EXPECT_STREQ(caughtAs([] { throw UnauthorizedAccessException("u"); }), "SystemException");
    // Reaching the last handler shows that JsonException derives from none of the four types
    // caught above it.
    EXPECT_STREQ(caughtAs([] { throw JsonException("j"); }), "Exception");

    // Rethrowing keeps the kind.
    try {
        try {
            throw FileNotFoundException("gone");
        } catch (const Exception&) {
            // A bare throw passes on the same object; throwing the caught reference by name would
            // copy it as a plain Exception.
            throw;
        }
    } catch (const Exception& e) {
        EXPECT_STREQ(e.KindName(), "FileNotFoundException");
    }
}

TEST(SupportExceptions, TextIsUtf16InsideAndUtf8Outside) {
    // U+1F600 takes a surrogate pair in UTF-16 and the four bytes F0 9F 98 80 in UTF-8.
    ArgumentException e(u"Ung\u00FCltig \U0001F600", u"na\u00EFve");
    EXPECT_TRUE(e.Message() == u"Ung\u00FCltig \U0001F600 (Parameter 'na\u00EFve')");
    EXPECT_TRUE(e.BareMessage() == u"Ung\u00FCltig \U0001F600");
    EXPECT_TRUE(e.ParamName() == u"na\u00EFve");
    EXPECT_STREQ(e.what(), "Ung\xC3\xBCltig \xF0\x9F\x98\x80 (Parameter 'na\xC3\xAFve')");
    // A high surrogate without its partner has no UTF-8 form: what() shows U+FFFD (EF BF BD) in
    // its place, while Message() returns the unit unchanged.
    InvalidOperationException lone(std::u16string(u"x\xD800"));
    EXPECT_STREQ(lone.what(), "x\xEF\xBF\xBD");
    EXPECT_TRUE(lone.Message() == std::u16string(u"x\xD800"));
}
