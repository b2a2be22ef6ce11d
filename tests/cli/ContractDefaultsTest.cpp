// The option types the tool reads from JSON, and the types it knows but
// never prints: a value read from the empty object must write exactly the
// members and defaults of tests/cli/contract/shapes.json, in their order,
// and one read from an object that sets every member (names capitalised)
// must write back every value it was given.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "cli/contract/ShapeCheck.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/BatesShapes.h"
#include "cli/shapes/FindReplaceShapes.h"
#include "cli/shapes/ImageShapes.h"
#include "cli/shapes/InspectShapes.h"
#include "cli/shapes/MarkingShapes.h"
#include "cli/shapes/MetadataShapes.h"
#include "cli/shapes/OptimizeShapes.h"
#include "cli/shapes/PageShapes.h"
#include "cli/shapes/PdfAShapes.h"
#include "cli/shapes/RedactionShapes.h"
#include "cli/shapes/SecurityShapes.h"
#include "support/TestSupport.h"

namespace {

namespace ContractDefaults = Vorn::Pagewright::Testing::Contract;

using Node = ContractDefaults::JsonNode;

// The text a value of T read from the JSON text writes.
template <class T>
std::string WrittenFrom(const std::string& json) {
    namespace Cli = Vorn::Pagewright::Cli;
    std::optional<T> value = Cli::CliJsonContext::DeserializeUtf8<T>(json);
    // A read that gives no value becomes the text "null", so it shows up as a mismatch in the
    // tests instead of an empty optional being dereferenced.
    return value ? Cli::CliJsonContext::Serialize(*value) : "null";
}

// Links the type names of the schema, known only at run time, to instantiations of WrittenFrom,
// whose T must be fixed at compile time. The keys have to be spelled as in the schema's defaults,
// since both tests look readers up by those names.
const std::map<std::string, std::function<std::string(const std::string&)>>& Readers() {
    using namespace Vorn::Pagewright;
    static const std::map<std::string, std::function<std::string(const std::string&)>> readers = {
        {"FindReplacePair", WrittenFrom<FindReplacePair>},
        {"PdfFindReplaceOptions", WrittenFrom<PdfFindReplaceOptions>},
        {"BatesStampOptions", WrittenFrom<BatesStampOptions>},
        {"PdfWatermarkOptions", WrittenFrom<PdfWatermarkOptions>},
        {"PdfStampOptions", WrittenFrom<PdfStampOptions>},
        {"PdfRedaction", WrittenFrom<PdfRedaction>},
        {"PdfRect", WrittenFrom<PdfRect>},
        {"PdfOptimizeOptions", WrittenFrom<PdfOptimizeOptions>},
        {"PdfPageEditOptions", WrittenFrom<PdfPageEditOptions>},
        {"PdfBlankPageInsertion", WrittenFrom<PdfBlankPageInsertion>},
        {"PdfImageReplaceOptions", WrittenFrom<PdfImageReplaceOptions>},
        {"PdfInfoDict", WrittenFrom<PdfInfoDict>},
        {"PdfEncryptOptions", WrittenFrom<PdfEncryptOptions>},
        {"PdfEncryptionInfo", WrittenFrom<PdfEncryptionInfo>},
        {"PdfAConversionResult", WrittenFrom<PdfAConversionResult>},
    };
    return readers;
}

ContractDefaults::ShapeSchema LoadShapes() {
    return ContractDefaults::ShapeSchema::Load(
        Vorn::Pagewright::Testing::SourcePath("tests/cli/contract/shapes.json"));
}

// The number is kept as text, so its spelling matters: samples need the form the serializer
// writes, because the read-back test compares whole texts.
Node NumberNode(const char* text) {
    Node n;
    n.kind = Node::Kind::Number;
    n.text = text;
    return n;
}

Node TextNode(const std::string& text) {
    Node n;
    n.kind = Node::Kind::String;
    n.text = text;
    return n;
}

// A value of the kind that differs from every default of the schema.
Node SampleOf(const ContractDefaults::ShapeSchema& schema, std::string kind) {
    while (!kind.empty() && (kind.back() == '!' || kind.back() == '?')) kind.pop_back();
    // From here on kind has lost its trailing marks. For example "number[]?" becomes "number[]",
    // takes the array branch, recurses with "number" and ends as [2.5]. A type that contained
    // itself would never end this recursion.
    Node n;
    if (kind.size() > 2 && kind.substr(kind.size() - 2) == "[]") {
        n.kind = Node::Kind::Array;
        n.items = {SampleOf(schema, kind.substr(0, kind.size() - 2))};
        // Gives [7, 1], so a reader that dropped the second item or sorted them would be noticed.
        if (kind == "integer[]") n.items.push_back(NumberNode("1"));
    } else if (kind.size() > 2 && kind.substr(kind.size() - 2) == "{}") {
        n.kind = Node::Kind::Object;
        n.members = {{"Key", SampleOf(schema, kind.substr(0, kind.size() - 2))}};
    } else if (kind == "boolean") {
        n.kind = Node::Kind::Bool;
        n.boolean = true;  // the defaults that are true are flipped by the caller
    } else if (kind == "integer" || kind == "integer64") {
        n = NumberNode("7");
    } else if (kind == "number") {
        // 2.5 is exact in binary, so it comes back with the same digits, and reading it as an
        // integer would lose the half.
        n = NumberNode("2.5");
    } else if (kind == "string") {
        n = TextNode("s");
    } else if (kind == "date") {
        n = TextNode("2026-01-02T03:04:05Z");
    } else if (kind == "color") {
        n.kind = Node::Kind::Object;
        // Three different values, so that swapped channels can't cancel out.
        n.members = {{"R", NumberNode("1")}, {"G", NumberNode("0.5")}, {"B", NumberNode("0")}};
    } else if (kind.rfind("enum:", 0) == 0) {
        // Takes the last value listed for the enum, which differs from a default only while that
        // default isn't listed last.
        n = TextNode(schema.Enum(kind.substr(5))->items.back().text);
    } else {
        // Whatever is left must be a type name the schema knows, as the result is dereferenced at
        // once. Members are added in schema order, which is also the order expected in the output.
        n.kind = Node::Kind::Object;
        for (const auto& [name, memberKind] : schema.Type(kind)->members) {
            n.members.emplace_back(name, SampleOf(schema, memberKind.text));
        }
    }
    return n;
}

}  // namespace

TEST(CliContractDefaults, ReadTypesStartFromTheirDefaults) {
    const auto& written = Readers();
    ContractDefaults::ShapeSchema schema = LoadShapes();
    for (const auto& [type, expected] : schema.Defaults().members) {
        SCOPED_TRACE(type);
        auto row = written.find(type);
        // Ends the whole test, not just this type, because the next step calls through the
        // iterator.
        ASSERT_NE(row, written.end()) << "no reader for " << type;
        const std::string text = row->second("{}");
        const ContractDefaults::JsonNode value = ContractDefaults::ParseJsonTree(text);
        std::string faults;
        // Joins the faults into one string, so a single failure shows them together.
        for (const std::string& f : schema.Check(type, value, "$")) faults += "\n  " + f;
        EXPECT_EQ(faults, "") << text;
        EXPECT_TRUE(value == expected) << text;
    }
    // The loop finds defaults without a reader; the equal counts also rule out a reader without
    // defaults.
    EXPECT_EQ(schema.Defaults().members.size(), written.size());
}

TEST(CliContractDefaults, EveryMemberOfAReadTypeIsRead) {
    // Members are set in input order: preserveTextWidth true, given after
    // textFitting, turns the fitting into PreserveWidth.
    struct Override {
        const char* type;
        const char* member;
        const char* given;
        const char* written;
    } overrides[] = {{"PdfFindReplaceOptions", "textFitting", "Adaptive", "PreserveWidth"}};
    ContractDefaults::ShapeSchema schema = LoadShapes();
    for (const auto& [type, defaults] : schema.Defaults().members) {
        SCOPED_TRACE(type);
        Node input = SampleOf(schema, type);
        // Copied before the names are capitalised, so the expected text keeps the schema's
        // spelling while the input gets, say, "Pages" for "pages". Only top-level names change;
        // nested ones stay as they are.
        Node expected = input;
        for (size_t i = 0; i < input.members.size(); ++i) {
            auto& [name, value] = input.members[i];
            const Node* byDefault = defaults.Find(name);
            // A sample of true proves nothing where true is the default, since an ignored member
            // would still look right. Such members are given as false instead.
            if (value.kind == Node::Kind::Bool && byDefault && byDefault->boolean) value.boolean = false;
            expected.members[i].second = value;
            // Matches on the schema's spelling, so this loop has to run before the first letter of
            // the name is changed. For textFitting the input then says "Adaptive" and the expected
            // text "PreserveWidth".
            for (const Override& o : overrides) {
                if (type != o.type || name != o.member) continue;
                value = TextNode(o.given);
                expected.members[i].second = TextNode(o.written);
            }
            // Member names match whatever their case.
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
        }
        const std::string text = Readers().at(type)(ContractDefaults::ToJsonText(input));
        // Texts are compared rather than trees, so the order of members counts as well as their
        // values.
        EXPECT_EQ(text, ContractDefaults::ToJsonText(expected)) << ContractDefaults::ToJsonText(input);
    }
}
