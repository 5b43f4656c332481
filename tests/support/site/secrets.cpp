/*
 * Supplies random values and digests: random_bytes draws from OpenSSL's RAND_bytes and throws when
 * it fails. random_alnum and sha256_hex build on random_bytes and lower_hex, so any error surfaces
 * as std::runtime_error.
 */
#include "tests/support/site/secrets.h"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mervak::test {

std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    // The count is narrowed to int for RAND_bytes, and any result other than 1 is treated as
    // failure.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
        throw std::runtime_error("test site: no random bytes");
    }
    return bytes;
}

std::string lower_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        // High nibble first, so the byte 0xA5 becomes "a5".
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Letters and digits, evenly drawn (bytes of 248 and above are dropped: 248 = 4 * 62).
std::string random_alnum(std::size_t n) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < n) {
        // Each round draws n bytes. Rejected bytes leave the string short, so another round
        // follows until n characters are kept.
        for (const unsigned char b : random_bytes(n)) {
            if (b < 248 && out.size() < n) {
                out += alphabet[b % 62];
            }
        }
    }
    return out;
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("test site: SHA-256 failed");
    }
    // EVP_Digest sets size to the digest length, which is 32 for SHA-256, giving 64 hex digits.
    return lower_hex({reinterpret_cast<const char*>(digest.data()), size});
}

}  // namespace mervak::test
