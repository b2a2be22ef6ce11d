#include "features/marking/MarkSupport.h"

#include <exception>

#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine::MarkSupport {

double TextWidth(const FontInfo& font, std::u16string_view text, double size) {
    const PdfStr shown(Text::U16ToIso88591(text));
    const int32_t units = FontDecoder::GetStringWidth(&font, shown);
    if (units < 0) return static_cast<double>(text.size()) * 0.5 * size;
    return units / 1000.0 * size;
}

const FontInfo& MarkFont() {
    static const FontInfoPtr font = [] {
        auto dict = MakeObj<PdfDict>();
        dict->Set("Type", MakeObj<PdfName>("Font"));
        dict->Set("Subtype", MakeObj<PdfName>("Type1"));
        dict->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
        dict->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
        FontInfoPtr read = FontDecoder::ReadFont(nullptr, "", dict, std::nullopt);
        FontDecoder::ByteTables(*read);  // built before the record is shared
        return read;
    }();
    return *font;
}

Bytes IsolateContent(const Bytes& content) {
    if (content.empty()) return content;
    int64_t open = 0;
    int64_t stray = 0;
    try {
        // Read as it streams: only the balance is kept.
        ContentStreamReader reader(content);
        while (const ContentOperator* op = reader.Next()) {
            if (op->Operator == "q") {
                ++open;
            } else if (op->Operator == "Q") {
                if (open > 0)
                    --open;
                else
                    ++stray;
            }
        }
    } catch (const std::exception&) {
        // Content that does not parse gets the plain wrap.
        open = 0;
        stray = 0;
    }
    Bytes out;
    out.reserve(content.size() + static_cast<size_t>(2 * (stray + open + 2)));
    for (int64_t i = 0; i <= stray; ++i) {
        out.push_back('q');
        out.push_back('\n');
    }
    out.insert(out.end(), content.begin(), content.end());
    out.push_back('\n');
    for (int64_t i = 0; i <= open; ++i) {
        out.push_back('Q');
        out.push_back('\n');
    }
    return out;
}

PageUpdates::PageUpdates(std::vector<StreamModification>& held, PdfUpdateWriter* writer)
    : held_(held),
      writer_(writer),
      deflater_(writer ? kQueuedBytes : BackgroundDeflater::kMaxQueuedBytes) {}

void PageUpdates::Add(StreamModification mod, Bytes content) {
    mod.IsDeflated = true;
    if (!writer_) {
        deflater_.Submit(held_.size(), std::move(content));
        held_.push_back(std::move(mod));
        return;
    }
    waiting_.push_back(std::move(mod));
    deflater_.Submit(0, std::move(content));
    HandOn(deflater_.TakeFinished());
}

void PageUpdates::Finish() {
    if (!writer_) {
        for (auto& [index, data] : deflater_.Finish()) held_[index].Data = std::move(data);
        return;
    }
    HandOn(deflater_.Finish());
}

void PageUpdates::HandOn(std::vector<std::pair<size_t, Bytes>> done) {
    // The deflater gives its jobs back in the order they were submitted.
    for (auto& job : done) {
        StreamModification mod = std::move(waiting_.front());
        waiting_.pop_front();
        mod.Data = std::move(job.second);
        writer_->Add(std::move(mod));
    }
}

}  // namespace Vorn::Pagewright::Engine::MarkSupport
