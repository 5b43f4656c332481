/*
 * Builds the sign-in address and checks the answer. random_token supplies the state and the
 * verifier, and challenge hashes the verifier with OpenSSL's SHA-256 into hex. authorize_url puts
 * the state, the challenge and the percent-encoded device fields on the normalised server address.
 * check_callback accepts a returned code only when the state matches the pending one.
 */
#include "core/signin/auth.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/base/version.h"
#include "core/settings/device_identity.h"
#include "core/settings/server_address.h"

namespace mervak {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

bool is_unreserved(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string random_token() {
    // A device id is one random version 4 UUID in hyphen-less lower-case hex.
    return new_device_id() + new_device_id();
}

std::string hex_lower(const std::array<std::uint8_t, 32>& bytes) {
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : bytes) {
        // High nibble first: the byte 0xA5 becomes "a5".
        text += kHexLower[byte >> 4];
        text += kHexLower[byte & 0x0F];
    }
    return text;
}

std::string challenge(std::string_view verifier) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    // A failed digest or a wrong length ends the process, so no challenge is ever returned that
    // does not match the verifier.
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        std::fputs("SHA-256 hesaplanamadı\n", stderr);
        std::abort();
    }
    return hex_lower(digest);
}

Result<std::string> authorize_url(const Settings& settings, const PendingLogin& pending) {
    auto server = normalize_server(settings.server);
    if (!server) {
        return std::move(server).error();
    }
    std::string base = server->href();
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    // The state and the challenge are inserted as they are; only the device name, the device id
    // and the version are percent-encoded.
    return fmt::format("{}/uygulama/yetkilendir?durum={}&dogrulama={}&cihaz={}&cihaz_id={}&surum={}", base,
                       pending.state, challenge(pending.verifier), url_encode(settings.device_name),
                       url_encode(settings.device_id), url_encode(kVersion));
}

std::string url_encode_byte(std::uint8_t byte) {
    if (is_unreserved(byte)) {
        return std::string(1, static_cast<char>(byte));
    }
    // A space (0x20) gives "%20", and "ş" (UTF-8 bytes C5 9F) gives "%C5%9F".
    return {'%', kHexUpper[byte >> 4], kHexUpper[byte & 0x0F]};
}

std::string url_encode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        encoded += url_encode_byte(static_cast<std::uint8_t>(c));
    }
    return encoded;
}

bool is_lower_hex64(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Result<std::string> check_callback(std::string_view pending_state, std::string_view code,
                                   std::string_view state) {
    if (!is_lower_hex64(code)) {
        return CoreError::bad_link();
    }
    // The length test keeps CRYPTO_memcmp from reading past the shorter text: since state has 64
    // bytes, pending_state must have 64 too.
    if (!is_lower_hex64(state) || state.size() != pending_state.size()) {
        return CoreError::bad_link();
    }
    // CRYPTO_memcmp ors together the xor of every pair of bytes with no
    // early exit.
    if (CRYPTO_memcmp(state.data(), pending_state.data(), state.size()) != 0) {
        return CoreError::bad_link();
    }
    return std::string(code);
}

}  // namespace mervak
