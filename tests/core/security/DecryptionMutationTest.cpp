// Damaged encrypted files: deterministic byte changes and truncations of the
// fixtures, loaded with the right password. Nothing may crash or hang; the
// sanitizer build checks the reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SecurityTestUtil.h"
#include "core/security/EntryDocument.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::ReadFile;
using Testing::Security::FixturePath;

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

TEST(SecurityMutation, DamagedFilesLoadOrFailCleanly) {
    const char* names[] = {"r2.pdf", "r4-objstm.pdf", "r6-cleartext-metadata-objstm.pdf", "r3-40bit-standard.pdf"};
    uint32_t state = 12345;
    int opened = 0, total = 0;
    for (const char* name : names) {
        const Bytes original = ReadFile(FixturePath(name));
        // Where the encryption dictionary is, to hit it more often.
        const std::string text(original.begin(), original.end());
        size_t dict = text.find("/Filter /Standard");
        if (dict == std::string::npos) dict = text.find("/Standard");
        ASSERT_NE(dict, std::string::npos) << name;
        for (int i = 0; i < 150; ++i) {
            Bytes data = original;
            int kind = static_cast<int>(Next(state) % 4);
            if (kind == 0) {
                data.resize(Next(state) % data.size());
            } else {
                size_t base = kind == 1 ? 0 : dict > 200 ? dict - 200 : 0;
                size_t span = kind == 1 ? data.size() : std::min<size_t>(600, data.size() - base);
                int flips = 1 + static_cast<int>(Next(state) % 4);
                for (int k = 0; k < flips; ++k) {
                    size_t at = base + Next(state) % span;
                    data[at] = kind == 3 ? static_cast<uint8_t>("0123456789<>()/ ]["[Next(state) % 18])
                                         : static_cast<uint8_t>(Next(state));
                }
            }
            ++total;
            try {
                PdfDocument doc(std::move(data));
                LoadWithPassword(doc, std::u16string(u"user-pw"));
                if (!doc.IsEncrypted) ++opened;
                PdfDecryptor::GetEncryptionInfo(doc);
                for (const auto& page : doc.Pages) {
                    try {
                        doc.GetPageContent(page);
                    } catch (const std::exception&) {
                        // Undecodable content is reported, not a crash.
                    }
                }
            } catch (const Exception&) {
                // Loading may refuse a broken cross-reference table.
            }
        }
    }
    EXPECT_GT(opened, total / 4);
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
