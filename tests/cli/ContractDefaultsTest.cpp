// The option types the tool reads from JSON, and the types it knows but
// never prints: a value read from the empty object must write exactly the
// members and defaults of tests/cli/contract/shapes.json, in their order.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "cli/JsonTypeInfo.h"
#include "cli/contract/ShapeCheck.h"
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

// The text a value of T read from "{}" writes.
template <class T>
std::string WrittenFromEmptyObject() {
    namespace Cli = Vorn::Pagewright::Cli;
    std::optional<T> value = Cli::CliJsonContext::DeserializeUtf8<T>("{}");
    return value ? Cli::CliJsonContext::Serialize(*value) : "null";
}

}  // namespace

TEST(CliContractDefaults, ReadTypesStartFromTheirDefaults) {
    using namespace Vorn::Pagewright;
    const std::map<std::string, std::function<std::string()>> written = {
        {"FindReplacePair", WrittenFromEmptyObject<FindReplacePair>},
        {"PdfFindReplaceOptions", WrittenFromEmptyObject<PdfFindReplaceOptions>},
        {"BatesStampOptions", WrittenFromEmptyObject<BatesStampOptions>},
        {"PdfWatermarkOptions", WrittenFromEmptyObject<PdfWatermarkOptions>},
        {"PdfStampOptions", WrittenFromEmptyObject<PdfStampOptions>},
        {"PdfRedaction", WrittenFromEmptyObject<PdfRedaction>},
        {"PdfRect", WrittenFromEmptyObject<PdfRect>},
        {"PdfOptimizeOptions", WrittenFromEmptyObject<PdfOptimizeOptions>},
        {"PdfPageEditOptions", WrittenFromEmptyObject<PdfPageEditOptions>},
        {"PdfBlankPageInsertion", WrittenFromEmptyObject<PdfBlankPageInsertion>},
        {"PdfImageReplaceOptions", WrittenFromEmptyObject<PdfImageReplaceOptions>},
        {"PdfInfoDict", WrittenFromEmptyObject<PdfInfoDict>},
        {"PdfEncryptOptions", WrittenFromEmptyObject<PdfEncryptOptions>},
        {"PdfEncryptionInfo", WrittenFromEmptyObject<PdfEncryptionInfo>},
        {"PdfAConversionResult", WrittenFromEmptyObject<PdfAConversionResult>},
    };
    ContractDefaults::ShapeSchema schema =
        ContractDefaults::ShapeSchema::Load(Testing::SourcePath("tests/cli/contract/shapes.json"));
    for (const auto& [type, expected] : schema.Defaults().members) {
        SCOPED_TRACE(type);
        auto row = written.find(type);
        ASSERT_NE(row, written.end()) << "no reader for " << type;
        const std::string text = row->second();
        const ContractDefaults::JsonNode value = ContractDefaults::ParseJsonTree(text);
        std::string faults;
        for (const std::string& f : schema.Check(type, value, "$")) faults += "\n  " + f;
        EXPECT_EQ(faults, "") << text;
        EXPECT_TRUE(value == expected) << text;
    }
    EXPECT_EQ(schema.Defaults().members.size(), written.size());
}
