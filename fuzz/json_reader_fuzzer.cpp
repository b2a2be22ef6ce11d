// JSON reader: token walk and reading into option-shaped types.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "cli/json/JsonConverters.h"
#include "cli/json/JsonReader.h"
#include "cli/json/JsonTypeInfo.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

// Feeds the same text first to a walk over its tokens and then to three typed reads: a list of
// strings, a colour and an ordered string map. Each step has its own try block, so text that makes
// one step throw still reaches the next ones. The results are dropped, as only the way the readers
// cope with the text matters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        JsonReader reader(text);
        while (reader.Read()) {
            (void)reader.Path();
            (void)reader.LineNumber();
        }
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    try {
        (void)CliJsonContext::DeserializeUtf8<std::vector<std::u16string>>(text);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    try {
        (void)CliJsonContext::DeserializeUtf8<PdfColor>(text);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    try {
        (void)CliJsonContext::DeserializeUtf8<InsertionOrderedMap<std::u16string, std::u16string>>(text);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    return 0;
}
