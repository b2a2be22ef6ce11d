#pragma once

// The operator keywords of content streams, classified by one switch on
// their length and bytes, so that code dispatching on an operator tests it
// once instead of comparing strings in a chain. A keyword that is not one of
// PDF's operators (or is spelled in another case) is Keyword::Other.
//
//   switch (KeywordOf(op)) {
//       case Keyword::Tj: case Keyword::TJ: ...
//       case Keyword::q: ...
//   }
//
// The keyword is classified from ContentOperator::Operator at each call;
// nothing is cached on the operator, which engines may rename.

#include <cstdint>
#include <string_view>

#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine {

// Named as written; "*" is Star, "'" Quote and "\"" DoubleQuote.
enum class Keyword : uint8_t {
    Other,
    // Graphics state
    q, Q, cm, w, J, j, M, d, ri, i, gs,
    // Paths and clipping
    m, l, c, v, y, h, re, S, s, f, F, fStar, B, BStar, b, bStar, n, W, WStar,
    // Colour
    CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k,
    // Text objects, state, positioning and showing
    BT, ET, Tc, Tw, Tz, TL, Tf, Tr, Ts, Td, TD, Tm, TStar, Tj, TJ, Quote, DoubleQuote,
    // Type 3 glyphs, shading, XObjects, inline images
    d0, d1, sh, Do, BI, ID, EI,
    // Marked content and compatibility
    MP, DP, BMC, BDC, EMC, BX, EX,
};

namespace KeywordDetail {

// Up to three bytes and the length in one number; longer keywords are not
// operators.
constexpr uint32_t Pack(std::string_view k) {
    uint32_t packed = static_cast<uint32_t>(k.size()) << 24;
    for (size_t i = 0; i < k.size() && i < 3; ++i) packed |= uint32_t{static_cast<unsigned char>(k[i])} << (8 * i);
    return packed;
}

}  // namespace KeywordDetail

constexpr Keyword ClassifyKeyword(std::string_view k) {
    using KeywordDetail::Pack;
    if (k.empty() || k.size() > 3) return Keyword::Other;
    switch (Pack(k)) {
        case Pack("q"): return Keyword::q;
        case Pack("Q"): return Keyword::Q;
        case Pack("cm"): return Keyword::cm;
        case Pack("w"): return Keyword::w;
        case Pack("J"): return Keyword::J;
        case Pack("j"): return Keyword::j;
        case Pack("M"): return Keyword::M;
        case Pack("d"): return Keyword::d;
        case Pack("ri"): return Keyword::ri;
        case Pack("i"): return Keyword::i;
        case Pack("gs"): return Keyword::gs;
        case Pack("m"): return Keyword::m;
        case Pack("l"): return Keyword::l;
        case Pack("c"): return Keyword::c;
        case Pack("v"): return Keyword::v;
        case Pack("y"): return Keyword::y;
        case Pack("h"): return Keyword::h;
        case Pack("re"): return Keyword::re;
        case Pack("S"): return Keyword::S;
        case Pack("s"): return Keyword::s;
        case Pack("f"): return Keyword::f;
        case Pack("F"): return Keyword::F;
        case Pack("f*"): return Keyword::fStar;
        case Pack("B"): return Keyword::B;
        case Pack("B*"): return Keyword::BStar;
        case Pack("b"): return Keyword::b;
        case Pack("b*"): return Keyword::bStar;
        case Pack("n"): return Keyword::n;
        case Pack("W"): return Keyword::W;
        case Pack("W*"): return Keyword::WStar;
        case Pack("CS"): return Keyword::CS;
        case Pack("cs"): return Keyword::cs;
        case Pack("SC"): return Keyword::SC;
        case Pack("SCN"): return Keyword::SCN;
        case Pack("sc"): return Keyword::sc;
        case Pack("scn"): return Keyword::scn;
        case Pack("G"): return Keyword::G;
        case Pack("g"): return Keyword::g;
        case Pack("RG"): return Keyword::RG;
        case Pack("rg"): return Keyword::rg;
        case Pack("K"): return Keyword::K;
        case Pack("k"): return Keyword::k;
        case Pack("BT"): return Keyword::BT;
        case Pack("ET"): return Keyword::ET;
        case Pack("Tc"): return Keyword::Tc;
        case Pack("Tw"): return Keyword::Tw;
        case Pack("Tz"): return Keyword::Tz;
        case Pack("TL"): return Keyword::TL;
        case Pack("Tf"): return Keyword::Tf;
        case Pack("Tr"): return Keyword::Tr;
        case Pack("Ts"): return Keyword::Ts;
        case Pack("Td"): return Keyword::Td;
        case Pack("TD"): return Keyword::TD;
        case Pack("Tm"): return Keyword::Tm;
        case Pack("T*"): return Keyword::TStar;
        case Pack("Tj"): return Keyword::Tj;
        case Pack("TJ"): return Keyword::TJ;
        case Pack("'"): return Keyword::Quote;
        case Pack("\""): return Keyword::DoubleQuote;
        case Pack("d0"): return Keyword::d0;
        case Pack("d1"): return Keyword::d1;
        case Pack("sh"): return Keyword::sh;
        case Pack("Do"): return Keyword::Do;
        case Pack("BI"): return Keyword::BI;
        case Pack("ID"): return Keyword::ID;
        case Pack("EI"): return Keyword::EI;
        case Pack("MP"): return Keyword::MP;
        case Pack("DP"): return Keyword::DP;
        case Pack("BMC"): return Keyword::BMC;
        case Pack("BDC"): return Keyword::BDC;
        case Pack("EMC"): return Keyword::EMC;
        case Pack("BX"): return Keyword::BX;
        case Pack("EX"): return Keyword::EX;
        default: return Keyword::Other;
    }
}

inline Keyword KeywordOf(const ContentOperator& op) { return ClassifyKeyword(op.Operator); }

// Tj, TJ, ' and ": the operators that show text.
constexpr bool ShowsText(Keyword k) {
    return k == Keyword::Tj || k == Keyword::TJ || k == Keyword::Quote || k == Keyword::DoubleQuote;
}

}  // namespace Vorn::Pagewright::Engine
