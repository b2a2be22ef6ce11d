/*
 * Checks how operator text is turned into Keyword values. One test maps each operator to its own
 * value and proves the table complete against the enumeration; the other feeds near misses, which
 * must come out as Keyword::Other, and then asks KeywordOf and ShowsText about a ContentOperator.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "content/stream/ContentKeyword.h"

using namespace Vorn::Pagewright::Engine;

TEST(ContentKeyword, EveryOperatorClassified) {
    using K = Keyword;
    const struct {
        std::string_view text;
        Keyword keyword;
    } cases[] = {
        {"q", K::q},     {"Q", K::Q},         {"cm", K::cm},   {"w", K::w},     {"J", K::J},     {"j", K::j},
        {"M", K::M},     {"d", K::d},         {"ri", K::ri},   {"i", K::i},     {"gs", K::gs},   {"m", K::m},
        {"l", K::l},     {"c", K::c},         {"v", K::v},     {"y", K::y},     {"h", K::h},     {"re", K::re},
        {"S", K::S},     {"s", K::s},         {"f", K::f},     {"F", K::F},     {"f*", K::fStar}, {"B", K::B},
        {"B*", K::BStar}, {"b", K::b},        {"b*", K::bStar}, {"n", K::n},    {"W", K::W},     {"W*", K::WStar},
        {"CS", K::CS},   {"cs", K::cs},       {"SC", K::SC},   {"SCN", K::SCN}, {"sc", K::sc},   {"scn", K::scn},
        {"G", K::G},     {"g", K::g},         {"RG", K::RG},   {"rg", K::rg},   {"K", K::K},     {"k", K::k},
        {"BT", K::BT},   {"ET", K::ET},       {"Tc", K::Tc},   {"Tw", K::Tw},   {"Tz", K::Tz},   {"TL", K::TL},
        {"Tf", K::Tf},   {"Tr", K::Tr},       {"Ts", K::Ts},   {"Td", K::Td},   {"TD", K::TD},   {"Tm", K::Tm},
        {"T*", K::TStar}, {"Tj", K::Tj},      {"TJ", K::TJ},   {"'", K::Quote}, {"\"", K::DoubleQuote},
        {"d0", K::d0},   {"d1", K::d1},       {"sh", K::sh},   {"Do", K::Do},   {"BI", K::BI},   {"ID", K::ID},
        {"EI", K::EI},   {"MP", K::MP},       {"DP", K::DP},   {"BMC", K::BMC}, {"BDC", K::BDC}, {"EMC", K::EMC},
        {"BX", K::BX},   {"EX", K::EX},
    };
    // Catches two rows that share a keyword, which would otherwise hide a missing one in the count
    // below.
    std::set<Keyword> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyKeyword(c.text), c.keyword) << c.text;
        EXPECT_TRUE(seen.insert(c.keyword).second) << c.text;
    }
    // Every operator of the enumeration has its row.
    EXPECT_EQ(seen.size(), static_cast<size_t>(K::EX));
}

// The views with a NUL state their length; without it "Tj\0" would end at the NUL and be the real
// operator Tj.
TEST(ContentKeyword, NearMissesAreOther) {
    // Other case, a prefix or an extension of an operator, bytes past the
    // third, and an embedded NUL are no operators.
    for (std::string_view text : {std::string_view(""), std::string_view("tj"), std::string_view("TJJ"),
                                  std::string_view("T"), std::string_view("SCNX"), std::string_view("BDCC"),
                                  std::string_view("Bt"), std::string_view("CM"), std::string_view("*"),
                                  std::string_view("sC"), std::string_view("Scn"), std::string_view("true"),
                                  std::string_view("Tj\0", 3), std::string_view("q\0", 2), std::string_view("EMc"),
                                  std::string_view("D0"), std::string_view("id")})
        EXPECT_EQ(ClassifyKeyword(text), Keyword::Other) << std::string(text);

    // The same object is asked twice, so a keyword kept from the first call would show up as TJ in
    // the second.
    ContentOperator op;
    op.Operator = "TJ";
    EXPECT_EQ(KeywordOf(op), Keyword::TJ);
    // Renamed by an engine: classified anew.
    op.Operator = "Tj";
    EXPECT_EQ(KeywordOf(op), Keyword::Tj);
    EXPECT_TRUE(ShowsText(KeywordOf(op)));
    // Tf selects a font and draws nothing, so it does not count as showing text.
    EXPECT_FALSE(ShowsText(Keyword::Tf));
}
