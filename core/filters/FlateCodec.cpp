#include "core/filters/FlateCodec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr char kDataErrorMessage[] =
    "The archive entry was compressed using an unsupported compression method.";

struct InflateEnd {
    void operator()(z_stream* s) const {
        inflateEnd(s);
        delete s;
    }
};
struct DeflateEnd {
    void operator()(z_stream* s) const {
        deflateEnd(s);
        delete s;
    }
};
using InflateStream = std::unique_ptr<z_stream, InflateEnd>;
using DeflateStream = std::unique_ptr<z_stream, DeflateEnd>;

InflateStream MakeInflater() {
    auto s = std::make_unique<z_stream>();
    int rc = inflateInit2(s.get(), -15);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw IOException("The underlying compression routine could not be loaded correctly.");
    return InflateStream(s.release());
}

DeflateStream MakeDeflater() {
    auto s = std::make_unique<z_stream>();
    int rc = deflateInit2(s.get(), 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw IOException("The underlying compression routine could not be loaded correctly.");
    return DeflateStream(s.release());
}

// Feeds the next piece of input (zlib counts in 32 bits).
void Refill(z_stream& s, const uint8_t*& next, size_t& remaining) {
    if (s.avail_in != 0 || remaining == 0) return;
    uInt n = static_cast<uInt>(std::min<size_t>(remaining, UINT_MAX));
    s.next_in = const_cast<Bytef*>(next);
    s.avail_in = n;
    next += n;
    remaining -= n;
}

void AppendBigEndian32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The error kinds after which inflation is retried from the other offset.
template <typename F, typename Result>
bool TryInflate(F&& attempt, Result& result, std::exception_ptr& error) {
    try {
        result = attempt();
        return true;
    } catch (const InvalidDataException&) {
        error = std::current_exception();
    } catch (const IOException&) {
        error = std::current_exception();
    } catch (const NotSupportedException&) {
        error = std::current_exception();
    } catch (const ArgumentException&) {
        error = std::current_exception();
    } catch (const InvalidOperationException&) {
        error = std::current_exception();
    }
    return false;
}

}  // namespace

namespace {

// Inflates data[start..] into the windows `window(produced, room)` hands out
// (room bytes at the given position) and returns the bytes produced. Stops
// at the end of the deflate stream or of the input.
template <typename Window>
size_t InflateInto(std::span<const uint8_t> data, size_t start, size_t limit, Window&& window) {
    if (start > data.size()) throw ArgumentOutOfRangeException("offset");
    InflateStream stream = MakeInflater();
    z_stream& s = *stream;
    const uint8_t* next = data.data() + start;
    size_t remaining = data.size() - start;
    size_t produced = 0;
    for (;;) {
        Refill(s, next, remaining);
        // Room for at most one byte past the limit, so an overflow is seen
        // without decoding further.
        if (produced > limit) ThrowStreamTooLong();
        size_t room = std::min<size_t>(kChunk, limit - produced + 1);
        s.next_out = window(produced, room);
        s.avail_out = static_cast<uInt>(room);
        int rc = inflate(&s, Z_NO_FLUSH);
        size_t got = room - s.avail_out;
        produced += got;
        if (produced > limit) ThrowStreamTooLong();
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) {
            if (got == 0 && s.avail_in == 0 && remaining == 0) break;
            continue;
        }
        if (rc == Z_BUF_ERROR) {
            // No progress possible: the input is used up (truncated stream).
            if (s.avail_in == 0 && remaining == 0) break;
            continue;
        }
        if (rc == Z_DATA_ERROR) throw InvalidDataException(kDataErrorMessage);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        throw IOException("The underlying compression routine returned an unexpected error code.");
    }
    return produced;
}

// Inflation from offset 2 when the first byte names the deflate method, else
// from 0, retried once from the other offset; the first attempt's error
// stands when both fail.
template <typename Result, typename Attempt>
Result InflateEitherOffset(std::span<const uint8_t> data, Attempt&& attempt) {
    const size_t first = data.size() >= 2 && (data[0] & 0x0F) == 8 ? 2 : 0;
    const size_t second = first == 2 ? 0 : 2;
    Result result{};
    std::exception_ptr firstError;
    if (TryInflate([&] { return attempt(first); }, result, firstError)) return result;
    if (data.size() > second) {
        std::exception_ptr retryError;
        if (TryInflate([&] { return attempt(second); }, result, retryError)) return result;
    }
    try {
        std::rethrow_exception(firstError);
    } catch (const InvalidDataException&) {
        throw;
    } catch (const Exception& e) {
        throw InvalidDataException(u"FlateDecode failed: " + e.Message());
    }
}

}  // namespace

Bytes FlateCodec::InflateRaw(std::span<const uint8_t> data, size_t start, size_t limit) {
    Bytes out;
    size_t produced = InflateInto(data, start, limit, [&out](size_t at, size_t room) {
        if (out.size() < at + room) out.resize(at + room);
        return out.data() + at;
    });
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

Bytes FlateCodec::Inflate(std::span<const uint8_t> data, size_t limit) {
    return InflateEitherOffset<Bytes>(data, [&](size_t start) { return InflateRaw(data, start, limit); });
}

size_t FlateCodec::InflatedSize(std::span<const uint8_t> data, size_t limit) {
    auto scratch = std::make_unique<uint8_t[]>(kChunk);
    return InflateEitherOffset<size_t>(data, [&](size_t start) {
        return InflateInto(data, start, limit, [&scratch](size_t, size_t) { return scratch.get(); });
    });
}

Bytes FlateCodec::Deflate(std::span<const uint8_t> data) {
    DeflateStream stream = MakeDeflater();
    z_stream& s = *stream;
    Bytes out{0x78, 0x9C};
    const uint8_t* next = data.data();
    size_t remaining = data.size();
    for (;;) {
        Refill(s, next, remaining);
        int flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        size_t used = out.size();
        out.resize(used + kChunk);
        s.next_out = out.data() + used;
        s.avail_out = static_cast<uInt>(kChunk);
        int rc = deflate(&s, flush);
        out.resize(used + (kChunk - s.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw IOException("The underlying compression routine returned an unexpected error code.");
    }
    AppendBigEndian32(out, Adler32(data));
    out.shrink_to_fit();
    return out;
}

uint32_t FlateCodec::Adler32(std::span<const uint8_t> data) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kBlock = 5552;  // largest run before the sums can overflow 32 bits
    uint32_t a = 1, b = 0;
    size_t i = 0;
    while (i < data.size()) {
        size_t end = std::min(data.size(), i + kBlock);
        for (; i < end; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return b << 16 | a;
}

}  // namespace Vorn::Pagewright::Engine
