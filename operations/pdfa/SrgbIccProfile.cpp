/*
 * Build lays out an ICC profile as one block of big-endian bytes: a 128-byte header, a tag table,
 * then the tag bodies. It first walks kTags to fix the offset of each body, since both the total
 * size and the table depend on them, and then fills a zeroed ProfileBytes at absolute positions.
 * Fields that are not written stay zero. GetBytes keeps one built copy for the whole process.
 */
#include "operations/pdfa/SrgbIccProfile.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine::SrgbIccProfile {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kTagTableStart = 128;
// The tag table ends here: 128 + 4 for the count + 9 * 12 for the entries = 240. With a tenth tag
// it would end at 252, and this value must move with it.
constexpr size_t kFirstBody = 240;

class ProfileBytes {
public:
    explicit ProfileBytes(size_t size) : bytes_(size, 0) {}
    void U32(size_t at, uint32_t v) {
        bytes_[at] = static_cast<uint8_t>(v >> 24);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 16);
        bytes_[at + 2] = static_cast<uint8_t>(v >> 8);
        bytes_[at + 3] = static_cast<uint8_t>(v);
    }
    void U16(size_t at, uint16_t v) {
        bytes_[at] = static_cast<uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<uint8_t>(v);
    }
    void S15Fixed16(size_t at, double v) {
        // Scales into signed 16.16 fixed point: 1.0 becomes 0x00010000, and 0.9642 gives 63189.8,
        // stored as 63190 (0x0000F6D6).
        const int32_t fixed = Numbers::SaturateToInt32(Numbers::RoundHalfEven(v * 65536.0, 0));
        U32(at, static_cast<uint32_t>(fixed));
    }
    void Ascii(size_t at, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) bytes_[at + i] = static_cast<uint8_t>(text[i]);
    }
    void Xyz(size_t at, double x, double y, double z) {
        S15Fixed16(at, x);
        S15Fixed16(at + 4, y);
        S15Fixed16(at + 8, z);
    }
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

struct Tag {
    std::string_view Signature;
    uint32_t Size;
    // Index of the body (the tone curves share one).
    int Body;
};

constexpr std::array<Tag, 9> kTags{{
    {"desc", 108, 0},
    {"wtpt", 20, 1},
    {"rXYZ", 20, 2},
    {"gXYZ", 20, 3},
    {"bXYZ", 20, 4},
    {"rTRC", 16, 5},
    {"gTRC", 16, 5},
    {"bTRC", 16, 5},
    {"cprt", 24, 6},
}};

struct Xyz {
    double X, Y, Z;
};

constexpr Xyz kWhitePoint{0.9505, 1.0, 1.089};
constexpr Xyz kRed{0.4361, 0.2225, 0.0139};
constexpr Xyz kGreen{0.3851, 0.7169, 0.0971};
constexpr Xyz kBlue{0.1431, 0.0606, 0.7141};

uint32_t RoundUp4(uint32_t v) { return (v + 3u) & ~3u; }

}  // namespace

Bytes Build() {
    // Body offsets, one after another.
    std::array<uint32_t, 7> bodyOffset{};
    std::array<uint32_t, 7> bodySize{};
    uint32_t next = kFirstBody;
    for (const Tag& tag : kTags) {
        // A size already set marks a body that has its place, so gTRC and bTRC reuse the offset of
        // rTRC. This needs every Size in kTags to be nonzero.
        if (bodySize[tag.Body] != 0) continue;
        bodyOffset[tag.Body] = next;
        bodySize[tag.Body] = tag.Size;
        // Keeps bodies on 4-byte boundaries. They start at 240, 348, 368, 388, 408, 428 and 444,
        // and the profile ends at 468.
        next = RoundUp4(next + tag.Size);
    }
    const uint32_t total = next;

    ProfileBytes p(total);
    p.U32(0, total);
    p.Ascii(8, "\x02\x10");
    p.Ascii(12, "mntr");
    p.Ascii(16, "RGB ");
    p.Ascii(20, "XYZ ");
    p.U16(24, 2024);
    p.U16(26, 1);
    p.U16(28, 1);
    p.Ascii(36, "acsp");
    p.Ascii(40, "MSFT");
    p.Xyz(68, 0.9642, 1.0, 0.8249);
    static_assert(kHeaderSize == kTagTableStart);

    p.U32(kTagTableStart, static_cast<uint32_t>(kTags.size()));
    for (size_t i = 0; i < kTags.size(); ++i) {
        const size_t at = kTagTableStart + 4 + 12 * i;
        p.Ascii(at, kTags[i].Signature);
        p.U32(at + 4, bodyOffset[kTags[i].Body]);
        p.U32(at + 8, kTags[i].Size);
    }

    // desc: textDescriptionType with the ASCII description only.
    const std::string_view description = "sRGB IEC61966-2.1";
    p.Ascii(bodyOffset[0], "desc");
    // The count includes the terminating NUL: 17 + 1 = 18. The text ends at byte 30 of the body,
    // and the other 78 bytes stay zero as the empty Unicode and script parts of this type.
    p.U32(bodyOffset[0] + 8, static_cast<uint32_t>(description.size() + 1));
    p.Ascii(bodyOffset[0] + 12, description);
    // XYZ bodies.
    const std::array<Xyz, 4> points{kWhitePoint, kRed, kGreen, kBlue};
    for (size_t i = 0; i < points.size(); ++i) {
        // The points must stand in the order of bodies 1 to 4 in kTags.
        const size_t at = bodyOffset[1 + i];
        p.Ascii(at, "XYZ ");
        p.Xyz(at + 8, points[i].X, points[i].Y, points[i].Z);
    }
    // Tone curve: one gamma 563/256 as u8Fixed8Number.
    p.Ascii(bodyOffset[5], "curv");
    p.U32(bodyOffset[5] + 8, 1);
    p.U16(bodyOffset[5] + 12, 0x0233);
    // cprt: textType.
    p.Ascii(bodyOffset[6], "text");
    p.Ascii(bodyOffset[6] + 8, "Public Domain");
    return p.Take();
}

const Bytes& GetBytes() {
    static const Bytes profile = Build();
    return profile;
}

}  // namespace Vorn::Pagewright::Engine::SrgbIccProfile
