// Numbers written by the JSON writer, parsed by Python's json module (and an
// exact rational rounding for 32-bit values): the same bits come back, the
// digits are the shortest and the layout follows the output rules.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "core/support/Numbers.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Testing;

namespace {

// Takes four paths: double texts, their bits, float texts, their bits. Each text must parse to the
// wanted bits, carry the shortest digits and use the right layout: exponent form from 1e17 for
// doubles and 1e9 for floats, or below 1e-4, plain form otherwise. Float texts are rounded through
// exact fractions, comparing a guess with its two neighbours, since going through a double could
// round twice. The shortest float digits are found by trying 1 to 9 digits until the bits match.
// Prints OK with both counts, or up to 20 failures.
const char* const kOracle = R"PY(
import json, re, struct, sys
from decimal import Decimal
from fractions import Fraction

def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return float('inf') if x > 0 else float('-inf')

def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]

def from_f32_bits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]

def nearest_f32(text):
    # Exact: the float nearest to the decimal, ties to even (no double rounding).
    q = Fraction(Decimal(text))
    if q == 0:
        return -0.0 if text.startswith('-') else 0.0
    guess = f32(float(q))
    if guess in (float('inf'), float('-inf')):
        return guess
    b = f32_bits(guess)
    cands = [guess]
    for n in (b - 1, b + 1):
        if 0 <= n < 2**32:
            c = from_f32_bits(n)
            if c == c and abs(c) != float('inf'):
                cands.append(c)
    return min(cands, key=lambda c: (abs(Fraction(c) - q), f32_bits(c) & 1))

PLAIN = re.compile(r'-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?')
EXPO = re.compile(r'-?[1-9](\.[0-9]*[1-9])?E[+-][0-9]{2,3}')

def check(kind, texts, bits, exp_high, failures):
    # Integer-form texts are read as doubles too (so "-0" keeps its sign).
    values = json.loads('[' + ','.join(texts) + ']', parse_int=float)
    for text, want, v in zip(texts, bits, values):
        if kind == 'd':
            got = struct.unpack('<Q', struct.pack('<d', v))[0]
            shortest = Decimal(repr(v))
        else:
            v = nearest_f32(text)
            got = f32_bits(v)
            shortest = None
            for p in range(1, 10):
                cand = '%.*e' % (p - 1, v)
                if f32_bits(nearest_f32(cand)) == want:
                    shortest = Decimal(cand)
                    break
        if got != want:
            failures.append('%s %s: bits %x, wanted %x' % (kind, text, got, want))
            continue
        if v == 0:
            ok = text == ('-0' if want >> (63 if kind == 'd' else 31) else '0')
        else:
            exp = shortest.adjusted()
            if exp >= exp_high or exp < -4:
                ok = EXPO.fullmatch(text) is not None
            else:
                ok = PLAIN.fullmatch(text) is not None
            ok = ok and Decimal(text) == shortest
        if not ok:
            failures.append('%s %s: layout or digits (shortest %s)' % (kind, text, shortest))

def load(path):
    with open(path) as f:
        return f.read().split()

failures = []
d_text = json.load(open(sys.argv[1]), parse_float=str, parse_int=str)
check('d', d_text, [int(b, 16) for b in load(sys.argv[2])], 17, failures)
f_text = json.load(open(sys.argv[3]), parse_float=str, parse_int=str)
check('f', f_text, [int(b, 16) for b in load(sys.argv[4])], 9, failures)
print('\n'.join(failures[:20]) if failures else 'OK %d %d' % (len(d_text), len(f_text)))
)PY";

std::string Hex(uint64_t v) { return Numbers::FormatHex(v); }

std::vector<double> SampleDoubles(std::mt19937_64& rng) {
    // Covers both zeros, the smallest subnormal and the largest finite value. The last literal is
    // 2^53 + 1, which has no exact double and is rounded when compiled.
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.1, 1e16, 1e17, 1e-4, 1e-5, 5e-324, 1.7976931348623157e308,
                             123456789012345678.0, 2.2250738585072014e-308, 9007199254740993.0};
    // Neighbours of the layout limits: the double just below 1e17 has decimal exponent 16 and
    // stays plain, while the one just below 1e-4 has exponent -5 and needs the exponent form.
    for (double t : {1e17, 1e-4, 1e16, 1e15}) {
        v.push_back(std::nextafter(t, 0.0));
        v.push_back(std::nextafter(t, 1e300));
        v.push_back(-std::nextafter(t, 0.0));
    }
    std::uniform_real_distribution<double> unit(-1e6, 1e6);
    std::uniform_int_distribution<int> exp10(-30, 30);
    std::uniform_int_distribution<int64_t> mant(-999999, 999999);
    // Each turn adds at most one value, so the list ends at exactly 3000, the count the test
    // expects in the script's output.
    while (v.size() < 3000) {
        switch (v.size() % 4) {
            case 0: {
                double d = std::bit_cast<double>(rng());
                // Random bits can form an infinity or NaN, which JSON numbers cannot express. A
                // rejected draw leaves the size unchanged, so the next turn tries this case again.
                if (std::isfinite(d)) v.push_back(d);
                break;
            }
            case 1: v.push_back(unit(rng)); break;
            case 2: v.push_back(static_cast<double>(mant(rng)) * std::pow(10.0, exp10(rng))); break;
            // The shift leaves 53 bits, so the integer converts to double without rounding.
            default: v.push_back(static_cast<double>(static_cast<int64_t>(rng() >> 11)) * (rng() & 1 ? -1 : 1));
        }
    }
    return v;
}

std::vector<float> SampleFloats(std::mt19937_64& rng) {
    // 16777217 is 2^24 + 1, the first integer that a float cannot hold, so the stored value is
    // already rounded.
    std::vector<float> v = {0.0f, -0.0f, 1.0f, 0.1f, 0.3f, 1e9f, 1e-4f, 1e-5f, 16777217.0f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min()};
    for (float t : {1e9f, 1e-4f, 1e8f}) {
        v.push_back(std::nextafter(t, 0.0f));
        v.push_back(std::nextafter(t, 1e30f));
    }
    std::uniform_real_distribution<float> unit(-1e4f, 1e4f);
    while (v.size() < 3000) {
        if (v.size() % 2 == 0) {
            // Only the low 32 bits of the draw are used, and a non-finite pattern is drawn again
            // as for doubles.
            float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
            if (std::isfinite(f)) v.push_back(f);
        } else {
            v.push_back(unit(rng));
        }
    }
    return v;
}

}  // namespace

TEST(CliJsonNumbersOracle, RoundTripThroughPython) {
    // Skipping returns from the test, so the comparison with our own reader below does not run
    // either.
    if (!HaveTool("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    // The fixed seed repeats the same draws on each run. Both samples share the generator, so
    // changing how many draws the doubles take also changes the floats.
    std::mt19937_64 rng(20240611);
    std::vector<double> doubles = SampleDoubles(rng);
    std::vector<float> floats = SampleFloats(rng);
    std::string dText = CliJsonContext::Serialize(doubles);
    std::string fText = CliJsonContext::Serialize(floats);

    // Our own reader gives back the same bits.
    auto dBack = CliJsonContext::DeserializeUtf8<std::vector<double>>(dText);
    auto fBack = CliJsonContext::DeserializeUtf8<std::vector<float>>(fText);
    ASSERT_TRUE(dBack && fBack);
    // The sizes must match before the loops, which index both lists by the same position.
    ASSERT_EQ(dBack->size(), doubles.size());
    ASSERT_EQ(fBack->size(), floats.size());
    // Compares bits because == would accept 0 in place of -0.
    for (size_t i = 0; i < doubles.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>((*dBack)[i]), std::bit_cast<uint64_t>(doubles[i])) << "double " << i;
    for (size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>((*fBack)[i]), std::bit_cast<uint32_t>(floats[i])) << "float " << i;

    std::string dir = TempDir();
    std::string dBits, fBits;
    // One hexadecimal pattern per line, in the same order as the numbers, since the script pairs
    // texts and bits by position.
    for (double d : doubles) dBits += Hex(std::bit_cast<uint64_t>(d)) + "\n";
    for (float f : floats) fBits += Hex(std::bit_cast<uint32_t>(f)) + "\n";
    WriteFile(dir + "/oracle.py", std::string(kOracle));
    WriteFile(dir + "/d.json", dText);
    WriteFile(dir + "/d.bits", dBits);
    WriteFile(dir + "/f.json", fText);
    WriteFile(dir + "/f.bits", fBits);
    // The order of the paths matters: the script tells doubles from floats only by argument
    // position.
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/oracle.py") + " " +
                                 ShellQuote(dir + "/d.json") + " " + ShellQuote(dir + "/d.bits") + " " +
                                 ShellQuote(dir + "/f.json") + " " + ShellQuote(dir + "/f.bits"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The script exits normally even when it lists failures, so this comparison is what catches
    // them; the exit code only reveals a script that broke off.
    EXPECT_EQ(r.out, "OK 3000 3000\n") << r.err;
}
