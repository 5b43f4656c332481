/*
 * Builds HTTP answer bodies in the gzip or zlib format. Both public functions call one shared
 * helper, which compresses the whole body in a single deflate call; the only difference between
 * them is the window-bits value they pass.
 */
#include "tests/support/compressed_body.h"

#include <stdexcept>

#include <zlib.h>

namespace mervak::test {
namespace {

// zlib's window bits choose the wrapper: 15 the zlib one, 15 + 16 gzip's.
std::string compressed(std::string_view body, int level, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound is the largest output this input can make, so one Z_FINISH call always has
    // room; any result other than Z_STREAM_END is treated as a failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

}  // namespace

std::string gzip_encoded(std::string_view body, int level) {
    return compressed(body, level, 15 + 16);
}

std::string deflate_encoded(std::string_view body, int level) {
    return compressed(body, level, 15);
}

}  // namespace mervak::test
