/*
 * Decodes small streams through PdfStream::GetDecodedData and FilterChain, covering filter names,
 * filter order, decode parameters, predictors, LZW options and indirect references. Most tests are
 * tables of cases: Stream builds the input, and the result is compared as spaced hex or, for
 * failures, as the exception's kind and message. Table supplies the resolver that indirect filters
 * and parameters need. The last test holds FilterChain::CheckDecodable to the same errors that
 * decoding raises.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FilterTestUtil.h"
#include "LzwTestEncoder.h"
#include "core/filters/FilterChain.h"
#include "core/filters/FilterRegistry.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "support/ObjectBuilders.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Vorn::Pagewright::Testing::Objects::Array;
using Vorn::Pagewright::Testing::Objects::Dict;
using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;
using Vorn::Pagewright::Testing::Objects::Null;
using Vorn::Pagewright::Testing::Objects::Ref;

using Testing::B;
using Testing::HexBytes;
using Testing::SpacedHex;

// Null arguments leave their key out, which is a different case from passing a Null() object,
// where the key is present.
PdfStream Stream(Bytes data, PdfObjPtr filter, PdfObjPtr parms = nullptr) {
    auto dict = MakeObj<PdfDict>();
    if (filter) dict->Set("Filter", filter);
    if (parms) dict->Set("DecodeParms", parms);
    return PdfStream(dict, std::move(data));
}

// A resolver over a fixed table of objects.
PdfResolver Table(std::map<int32_t, PdfObjPtr> objects) {
    // The table is captured by value, so the resolver does not depend on the caller's map. Lookup
    // goes by object number alone and ignores the generation; an unknown number gives a null
    // pointer.
    return [objects](const PdfRef& r) -> PdfObjPtr {
        auto it = objects.find(r.ObjectNumber);
        return it == objects.end() ? nullptr : it->second;
    };
}

// Kind and message of the error decoding raises.
std::string DecodeError(const PdfStream& s) {
    // The decoded bytes are dropped, so only the error is compared. An exception not derived from
    // Exception is not caught here and fails the test.
    try {
        s.GetDecodedData();
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + e.what();
    }
    return "no error";
}

TEST(FiltersChain, EveryNameAndAbbreviation) {
    const Bytes hello = B("Hello");
    const Bytes flate = FlateCodec::Deflate(hello);
    // The image filters pass their data through unchanged, so the same six bytes serve as input
    // and output for all of them, though they are not a complete image.
    const Bytes jpeg = HexBytes("FF D8 FF E0 00 10");
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    // Each codec's full name and its abbreviation, where there is one, share the same input. In
    // the run-length data, 04 means that the next 5 bytes are copied, and 80 ends the data.
    const Case cases[] = {
        {"FlateDecode", flate, hello},
        {"Fl", flate, hello},
        {"LZWDecode", HexBytes("80 0B 60 50 22 0C 0C 85 01"), B("-----A---B")},
        {"LZW", HexBytes("80 0B 60 50 22 0C 0C 85 01"), B("-----A---B")},
        {"ASCIIHexDecode", B("48656C6C6F>"), hello},
        {"AHx", B("48656C6C6F>"), hello},
        {"ASCII85Decode", B("87cURDZ~>"), hello},
        {"A85", B("87cURDZ~>"), hello},
        {"RunLengthDecode", HexBytes("04 48656C6C6F 80"), hello},
        {"RL", HexBytes("04 48656C6C6F 80"), hello},
        {"DCTDecode", jpeg, jpeg},
        {"DCT", jpeg, jpeg},
        {"JPXDecode", jpeg, jpeg},
        {"JBIG2Decode", jpeg, jpeg},
        {"CCITTFaxDecode", jpeg, jpeg},
        {"CCF", jpeg, jpeg},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(Stream(c.input, Name(c.name)).GetDecodedData()), SpacedHex(c.expected))
            << "case " << i << ": " << c.name;
        // A one-item array must act exactly like the bare name.
        EXPECT_EQ(SpacedHex(Stream(c.input, Array({Name(c.name)})).GetDecodedData()), SpacedHex(c.expected))
            << "case " << i << " in an array: " << c.name;
    }
    // Sixteen names are registered and sixteen are tested, so a newly registered name fails here
    // until it gets a case of its own.
    EXPECT_EQ(FilterRegistry::All().size(), std::size(cases));
}

// The first name in the array is applied first to the stored bytes, so each input is encoded in
// the reverse order: for hex then ASCII85, the text is ASCII85-encoded first and hex-encoded last.
TEST(FiltersChain, FiltersRunInOrder) {
    const Bytes hello = B("Hello");
    // "87cURDZ~>" hex-encoded, then hex digits of Flate data.
    const Bytes hexOfA85 = B("3837635552445A7E3E");
    std::string hexOfFlate;
    for (uint8_t b : FlateCodec::Deflate(hello)) {
        static const char d[] = "0123456789ABCDEF";
        // The high four bits come first, so the byte 0x9C becomes the digits 9 and C.
        hexOfFlate += d[b >> 4];
        hexOfFlate += d[b & 15];
    }
    struct Case {
        const char* label;
        Bytes input;
        PdfObjPtr filter;
        Bytes expected;
    };
    // Some hex inputs have no closing > and must end with the data. Empty data under FlateDecode
    // gives empty output, not an error about a missing header.
    const Case cases[] = {
        {"no filter", hello, nullptr, hello},
        {"ASCII85 then DCT", B("87cURDZ~>"), Array({Name("ASCII85Decode"), Name("DCTDecode")}), hello},
        {"hex then ASCII85", hexOfA85, Array({Name("AHx"), Name("A85")}), hello},
        {"hex then Flate", B(hexOfFlate), Array({Name("ASCIIHexDecode"), Name("FlateDecode")}), hello},
        {"empty array", hello, Array({}), hello},
        {"items that are not names skipped", B("48656C6C6F"), Array({Int(5), Name("AHx"), Null()}), hello},
        {"filter of another type means none", hello, Int(3), hello},
        {"null filter means none", hello, Null(), hello},
        {"empty data", {}, Name("FlateDecode"), {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(Stream(c.input, c.filter).GetDecodedData()), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

TEST(FiltersChain, UnsupportedFiltersNameTheChain) {
    const Bytes flate = FlateCodec::Deflate(B("x"));
    struct Case {
        const char* label;
        PdfObjPtr filter;
        Bytes data;
        const char* expected;
    };
    // Decoding stops at the first name it does not know, but the message lists the whole chain:
    // with Bar, AHx and Baz, the error names Bar. The data before Foo is valid Flate, so the
    // unknown name is the only thing that can fail there. In the last case the name is known, and
    // the codec's own exception comes through unwrapped.
    const Case cases[] = {
        {"unknown after Flate", Array({Name("FlateDecode"), Name("Foo")}), flate,
         "NotSupportedException: PDF filter not supported: Foo (filter chain: [FlateDecode,Foo])"},
        {"Crypt is refused", Name("Crypt"), B("x"),
         "NotSupportedException: PDF filter not supported: Crypt (filter chain: [Crypt])"},
        {"names are case-sensitive", Name("flatedecode"), flate,
         "NotSupportedException: PDF filter not supported: flatedecode (filter chain: [flatedecode])"},
        {"the whole chain is named", Array({Name("Bar"), Name("AHx"), Name("Baz")}), B("41"),
         "NotSupportedException: PDF filter not supported: Bar (filter chain: [Bar,AHx,Baz])"},
        {"Flate errors pass through", Name("FlateDecode"), HexBytes("FF"),
         "InvalidDataException: The archive entry was compressed using an unsupported compression "
         "method."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(DecodeError(Stream(c.data, c.filter)), c.expected) << "case " << i << ": " << c.label;
    }
}

// PNG rows of one byte, filter type None: each byte preceded by 00.
Bytes NoneRows(const Bytes& data) {
    Bytes out;
    // The payload 00 00 01 02 becomes 00 00 00 00 00 01 00 02, and a PNG predictor with Columns 1
    // turns it back.
    for (uint8_t b : data) out.insert(out.end(), {0, b});
    return out;
}

TEST(FiltersChain, DecodeParmsByPosition) {
    // Read as rows of a type byte and one sample, these bytes are 00 00 and 01 02, which would
    // decode to just 00 02. Parameters applied to the wrong filter therefore show in the result.
    const Bytes payload = HexBytes("00 00 01 02");  // changed by a Columns-1 PNG predictor
    const auto png1 = Dict({{"Predictor", Int(12)}, {"Columns", Int(1)}});
    const Bytes inner = FlateCodec::Deflate(payload);
    // The rows lie between the two Flate layers here, so the predictor belongs to the first
    // filter. In rowsInside they lie under both layers, so it belongs to the second.
    const Bytes outerWithRows = FlateCodec::Deflate(NoneRows(inner));
    const Bytes rowsInside = FlateCodec::Deflate(FlateCodec::Deflate(NoneRows(payload)));
    // Each call builds a new array, so no two cases share a filter object.
    const auto twoFlate = [] { return Array({Name("FlateDecode"), Name("FlateDecode")}); };

    struct Case {
        const char* label;
        Bytes input;
        PdfObjPtr filter;
        PdfObjPtr parms;
        Bytes expected;
    };
    // Parameters are matched to filters by position. A list shorter than the filters leaves the
    // rest without any, and a null or an integer still takes up its place, so png1 behind it
    // reaches the second filter.
    const Case cases[] = {
        {"parameters for the first filter only", outerWithRows, twoFlate(), Array({png1}), payload},
        {"single dictionary is the first filter's", outerWithRows, twoFlate(), png1, payload},
        {"null item gives no parameters", rowsInside, twoFlate(), Array({Null(), png1}), payload},
        {"item of another type gives no parameters", rowsInside, twoFlate(), Array({Int(1), png1}),
         payload},
        {"parameters of another type are ignored", FlateCodec::Deflate(payload), Name("Fl"), Int(12),
         payload},
        {"no parameters leaves rows alone", FlateCodec::Deflate(NoneRows(payload)), Name("Fl"), nullptr,
         NoneRows(payload)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(Stream(c.input, c.filter, c.parms).GetDecodedData()), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }

    // The abbreviation /DP is not read.
    PdfStream dp = Stream(FlateCodec::Deflate(NoneRows(payload)), Name("Fl"));
    dp.Dict->Set("DP", png1);
    // The type bytes are still in the output, which shows that no predictor ran.
    EXPECT_EQ(SpacedHex(dp.GetDecodedData()), SpacedHex(NoneRows(payload)));
}

TEST(FiltersChain, PredictorParameters) {
    // These are two rows of type 2 (Up) with four samples each. The first is added to a row of
    // zeros and stays 01 02 03 04; the second is added to the first and gives 02 03 04 05.
    const Bytes rows = HexBytes("02 01020304 02 01010101");
    const Bytes up = HexBytes("01020304 02030405");
    const Bytes flate = FlateCodec::Deflate(rows);
    struct Case {
        const char* label;
        std::shared_ptr<PdfDict> parms;
        Bytes expected;
    };
    // The row length is columns times colors times bits: 2 colors of 16 bits with the default
    // single column make 4 bytes. With Columns taken as 1, the same data splits into five rows of
    // two bytes: 02 01, 02 03, 04 02, 01 01 and 01 01. Their row types are Up, Up, Paeth, Sub and
    // Sub, which gives 01 04 06 01 01.
    const Case cases[] = {
        {"PNG Up", Dict({{"Predictor", Int(12)}, {"Columns", Int(4)}}), up},
        {"columns cut to 32 bits", Dict({{"Predictor", Int(12)}, {"Columns", Int((int64_t{1} << 32) + 4)}}), up},
        {"predictor cut to 32 bits", Dict({{"Predictor", Int((int64_t{1} << 32) + 12)}, {"Columns", Int(4)}}), up},
        {"colors and bits give the row length", Dict({{"Predictor", Int(10)}, {"Colors", Int(2)}, {"BitsPerComponent", Int(16)}}), up},
        {"predictor as a real is no predictor", Dict({{"Predictor", MakeObj<PdfReal>(12.0)}, {"Columns", Int(4)}}), rows},
        {"indirect predictor is not followed", Dict({{"Predictor", Ref(9)}, {"Columns", Int(4)}}), rows},
        {"columns as a name count as 1", Dict({{"Predictor", Int(12)}, {"Columns", Name("4")}}),
         HexBytes("01 04 06 01 01")},  // rows of 1 byte
        {"TIFF predictor", Dict({{"Predictor", Int(2)}, {"Columns", Int(10)}}),
         HexBytes("02 03 05 08 0C 0E 0F 10 11 12")},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(Stream(flate, Name("FlateDecode"), c.parms).GetDecodedData()), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

TEST(FiltersChain, LzwEarlyChangeAndPredictor) {
    // The two early-change values give the same codes until the width first grows from 9 to 10
    // bits. The text must be long enough to get past that point, or the expected mismatch for ec0
    // below would not occur.
    Bytes text;
    for (int i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>('a' + (i * 7919 % 23)));
    const Bytes ec0 = Testing::LzwEncode(text, 0);
    const Bytes ec1 = Testing::LzwEncode(text, 1);
    EXPECT_TRUE(Stream(ec1, Name("LZWDecode")).GetDecodedData() == text);
    EXPECT_TRUE(Stream(ec0, Name("LZW"), Dict({{"EarlyChange", Int(0)}})).GetDecodedData() == text);
    EXPECT_TRUE(Stream(ec1, Name("LZW"), Dict({{"EarlyChange", Int(1)}})).GetDecodedData() == text);
    // Without parameters the decoder assumes early change 1, so it widens its codes at the wrong
    // place for this data.
    EXPECT_FALSE(Stream(ec0, Name("LZW")).GetDecodedData() == text);
    // Not a direct integer: the default 1.
    EXPECT_TRUE(Stream(ec1, Name("LZW"), Dict({{"EarlyChange", Name("0")}})).GetDecodedData() == text);
    // The predictor follows LZW as it follows Flate.
    const Bytes rows = HexBytes("02 0102 02 0101");
    EXPECT_EQ(SpacedHex(Stream(Testing::LzwEncode(rows, 1), Name("LZW"),
                           Dict({{"Predictor", Int(12)}, {"Columns", Int(2)}}))
                        .GetDecodedData()),
              "01 02 02 03");
    // The other codecs take no predictor.
    EXPECT_EQ(SpacedHex(Stream(B("0201020201"), Name("AHx"), Dict({{"Predictor", Int(12)}, {"Columns", Int(2)}}))
                        .GetDecodedData()),
              "02 01 02 02 01");
}

TEST(FiltersChain, IndirectFilterValues) {
    const Bytes hello = B("Hello");
    const Bytes hex = B("48656C6C6F");
    const auto png = Dict({{"Predictor", Int(12)}, {"Columns", Int(5)}});
    // One row of type None with five samples. If the parameters were lost, the leading 00 would
    // stay in the output and the text would not match.
    const Bytes rows = FlateCodec::Deflate(HexBytes("00 48656C6C6F"));
    // Object 9 is a reference to another reference and object 8 is a null, so the table covers
    // lookups that succeed without giving a usable value.
    const auto resolver = Table({{5, Name("ASCIIHexDecode")},
                                 {6, Array({Name("AHx")})},
                                 {7, png},
                                 {8, Null()},
                                 {9, Ref(5)}});
    struct Case {
        const char* label;
        Bytes input;
        PdfObjPtr filter;
        PdfObjPtr parms;
        bool withResolver;
        std::string expected;  // decoded text or the error
    };
    const std::string cannot = "that cannot be resolved in this context.";
    // References are followed one step only: 9 leads to another reference, which counts as no
    // filter, so the hex text comes back undecoded. A null from the resolver is treated like a
    // missing object. One unresolved item fails the whole stream, even behind a usable name, and
    // the message gives both the object number and the generation, as in 12 1 R. Parameters are
    // not looked at when there is no filter.
    const Case cases[] = {
        {"resolved name", hex, Ref(5), nullptr, true, "Hello"},
        {"resolved array", hex, Ref(6), nullptr, true, "Hello"},
        {"resolved array item", hex, Array({Ref(5)}), nullptr, true, "Hello"},
        {"resolved parameters", rows, Name("Fl"), Ref(7), true, "Hello"},
        {"resolved parameter item", rows, Name("Fl"), Array({Ref(7)}), true, "Hello"},
        {"reference to a reference is not a name", hex, Ref(9), nullptr, true, "48656C6C6F"},
        {"no resolver", hex, Ref(5), nullptr, false,
         "NotSupportedException: Stream /Filter is an indirect reference (5 0 R) " + cannot},
        {"resolver gives nothing", hex, Ref(40, 3), nullptr, true,
         "NotSupportedException: Stream /Filter is an indirect reference (40 3 R) " + cannot},
        {"resolver gives null", hex, Ref(8), nullptr, true,
         "NotSupportedException: Stream /Filter is an indirect reference (8 0 R) " + cannot},
        {"array item unresolved", hex, Array({Name("AHx"), Ref(12, 1)}), nullptr, true,
         "NotSupportedException: Stream /Filter is an indirect reference (12 1 R) " + cannot},
        {"parameters unresolved", rows, Name("Fl"), Ref(7, 2), false,
         "NotSupportedException: Stream /DecodeParms is an indirect reference (7 2 R) " + cannot},
        {"parameter item unresolved", rows, Name("Fl"), Array({Ref(8)}), true,
         "NotSupportedException: Stream /DecodeParms is an indirect reference (8 0 R) " + cannot},
        {"filter is checked before parameters", hex, Ref(1), Ref(2), false,
         "NotSupportedException: Stream /Filter is an indirect reference (1 0 R) " + cannot},
        {"parameters unread without a filter", hello, nullptr, Ref(2), false, "Hello"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        PdfStream s = Stream(c.input, c.filter, c.parms);
        if (c.withResolver) s.Resolver = resolver;
        std::string got;
        try {
            Bytes d = s.GetDecodedData();
            got.assign(d.begin(), d.end());
        } catch (const Exception& e) {
            // Text and errors go into the same string, so one table can hold cases that decode and
            // cases that fail.
            got = std::string(e.KindName()) + ": " + e.what();
        }
        EXPECT_EQ(got, c.expected) << "case " << i << ": " << c.label;
    }
}

TEST(FiltersChain, FilterAndParameterLists) {
    // Items of the wrong type are treated differently in the two lists. GetFilters leaves the
    // integer out and returns two names, while GetDecodeParms keeps one entry for each item, null
    // where it is not a dictionary.
    PdfStream s = Stream({}, Array({Name("A85"), Int(1), Name("Fl")}),
                         Array({Null(), Dict({{"Predictor", Int(12)}}), Name("x")}));
    EXPECT_EQ(FilterChain::GetFilters(s), (std::vector<std::string>{"A85", "Fl"}));
    auto parms = FilterChain::GetDecodeParms(s);
    // This must stop the test on a mismatch, because the lines below index three entries.
    ASSERT_EQ(parms.size(), 3u);
    EXPECT_EQ(parms[0], nullptr);
    EXPECT_NE(parms[1], nullptr);
    EXPECT_EQ(parms[2], nullptr);
    // Parameters that are neither a dictionary nor an array give an empty list, not a list with a
    // null in it.
    EXPECT_TRUE(FilterChain::GetDecodeParms(Stream({}, nullptr, Int(1))).empty());
    EXPECT_TRUE(FilterChain::GetFilters(Stream({}, nullptr)).empty());
}

}  // namespace
// The decodability check raises exactly what decoding raises.
TEST(FiltersChain, CheckDecodableRaisesWhatDecodingRaises) {
    const Bytes z = FlateCodec::Deflate(B("some stream content"));
    // The cases fail at different depths: in the first codec, in the second codec on the output of
    // the first, at an unknown name, or at a reference without a resolver. In the hex case, 78 9C
    // passes as a zlib header and the FF after it starts an invalid block, so the error comes from
    // inside the data. Streams that decode are included to show that the check raises nothing for
    // them.
    const PdfStream cases[] = {
        Stream(z, Name("FlateDecode")),
        Stream(z, Name("Fl"), Dict({{"Predictor", Int(12)}, {"Columns", Int(4)}})),
        Stream(B("not deflate"), Name("FlateDecode")),
        Stream(B("0102>"), Array({Name("AHx"), Name("FlateDecode")})),
        Stream(B("78 9C FF FF>"), Array({Name("ASCIIHexDecode"), Name("Fl")})),
        Stream(z, Array({Name("FlateDecode"), Name("NoSuchDecode")})),
        Stream(z, Name("flatedecode")),
        Stream(B("abc"), Name("Crypt")),
        Stream(B("abc"), nullptr),
        Stream(B("abc"), Ref(9)),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got = "no error";
        try {
            FilterChain::CheckDecodable(cases[i]);
        } catch (const Exception& e) {
            got = std::string(e.KindName()) + ": " + e.what();
        }
        // The expected text comes from decoding the same stream, so this stays right if the
        // messages change, as long as both paths change together.
        EXPECT_EQ(got, DecodeError(cases[i])) << "case " << i;
    }
}

}  // namespace Vorn::Pagewright::Engine
