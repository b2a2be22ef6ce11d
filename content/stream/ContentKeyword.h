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

// Dispatches on the length, then on the bytes from the first: each level is
// a jump table rather than a chain of string compares.
constexpr Keyword ClassifyKeyword(std::string_view k) {
    using K = Keyword;
    switch (k.size()) {
        case 1:
            switch (k[0]) {
                case 'q': return K::q;
                case 'Q': return K::Q;
                case 'w': return K::w;
                case 'J': return K::J;
                case 'j': return K::j;
                case 'M': return K::M;
                case 'd': return K::d;
                case 'i': return K::i;
                case 'm': return K::m;
                case 'l': return K::l;
                case 'c': return K::c;
                case 'v': return K::v;
                case 'y': return K::y;
                case 'h': return K::h;
                case 'S': return K::S;
                case 's': return K::s;
                case 'f': return K::f;
                case 'F': return K::F;
                case 'B': return K::B;
                case 'b': return K::b;
                case 'n': return K::n;
                case 'W': return K::W;
                case 'G': return K::G;
                case 'g': return K::g;
                case 'K': return K::K;
                case 'k': return K::k;
                case '\'': return K::Quote;
                case '"': return K::DoubleQuote;
                default: return K::Other;
            }
        case 2: {
            const char second = k[1];
            switch (k[0]) {
                case 'T':
                    switch (second) {
                        case 'c': return K::Tc;
                        case 'w': return K::Tw;
                        case 'z': return K::Tz;
                        case 'L': return K::TL;
                        case 'f': return K::Tf;
                        case 'r': return K::Tr;
                        case 's': return K::Ts;
                        case 'd': return K::Td;
                        case 'D': return K::TD;
                        case 'm': return K::Tm;
                        case '*': return K::TStar;
                        case 'j': return K::Tj;
                        case 'J': return K::TJ;
                        default: return K::Other;
                    }
                case 'B':
                    switch (second) {
                        case 'T': return K::BT;
                        case '*': return K::BStar;
                        case 'I': return K::BI;
                        case 'X': return K::BX;
                        default: return K::Other;
                    }
                case 'E':
                    switch (second) {
                        case 'T': return K::ET;
                        case 'I': return K::EI;
                        case 'X': return K::EX;
                        default: return K::Other;
                    }
                case 'c': return second == 'm' ? K::cm : second == 's' ? K::cs : K::Other;
                case 'r': return second == 'i' ? K::ri : second == 'e' ? K::re : second == 'g' ? K::rg : K::Other;
                case 'g': return second == 's' ? K::gs : K::Other;
                case 'f': return second == '*' ? K::fStar : K::Other;
                case 'b': return second == '*' ? K::bStar : K::Other;
                case 'W': return second == '*' ? K::WStar : K::Other;
                case 'C': return second == 'S' ? K::CS : K::Other;
                case 'S': return second == 'C' ? K::SC : K::Other;
                case 's': return second == 'c' ? K::sc : second == 'h' ? K::sh : K::Other;
                case 'R': return second == 'G' ? K::RG : K::Other;
                case 'd': return second == '0' ? K::d0 : second == '1' ? K::d1 : K::Other;
                case 'D': return second == 'o' ? K::Do : second == 'P' ? K::DP : K::Other;
                case 'I': return second == 'D' ? K::ID : K::Other;
                case 'M': return second == 'P' ? K::MP : K::Other;
                default: return K::Other;
            }
        }
        case 3: {
            // Bytes compared one by one: no string compare to call.
            const char first = k[0], second = k[1], third = k[2];
            if (first == 'S' && second == 'C' && third == 'N') return K::SCN;
            if (first == 's' && second == 'c' && third == 'n') return K::scn;
            if (third != 'C') return K::Other;
            if (first == 'B' && second == 'M') return K::BMC;
            if (first == 'B' && second == 'D') return K::BDC;
            if (first == 'E' && second == 'M') return K::EMC;
            return K::Other;
        }
        default:
            return K::Other;
    }
}

inline Keyword KeywordOf(const ContentOperator& op) { return ClassifyKeyword(op.Operator); }

// Tj, TJ, ' and ": the operators that show text.
constexpr bool ShowsText(Keyword k) {
    return k == Keyword::Tj || k == Keyword::TJ || k == Keyword::Quote || k == Keyword::DoubleQuote;
}

}  // namespace Vorn::Pagewright::Engine
