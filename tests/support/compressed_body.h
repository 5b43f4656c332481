// Answer bodies in the content encodings an HTTP client undoes, for a test
// server that sends a small answer expanding to a large body.
#pragma once

#include <string>
#include <string_view>

namespace mervak::test {

// zlib's compression levels: 0 stores the bytes as they are (the encoded
// body is then a little longer than the body), 9 compresses best.
inline constexpr int kStored = 0;
inline constexpr int kBest = 9;

// "Content-Encoding: gzip": the gzip format.
std::string gzip_encoded(std::string_view body, int level = kBest);
// "Content-Encoding: deflate": the zlib format, as HTTP means it.
std::string deflate_encoded(std::string_view body, int level = kBest);

}  // namespace mervak::test
