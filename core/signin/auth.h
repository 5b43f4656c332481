// The pieces of the sign-in exchange that need no window and hold no state:
// random tokens, the pending sign-in record, the challenge, the site's
// authorisation address and the check of the code and state that come back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "core/settings/settings.h"

namespace mervak {

// A sign-in that has been begun and not completed. The verifier never
// leaves the launcher except once, in the body of the code exchange; only
// its challenge travels in the authorisation address.
struct PendingLogin {
    std::string state;
    std::string verifier;

    bool operator==(const PendingLogin&) const = default;
};

// 64 lower-case hex digits: two random UUIDs (version 4) written one after
// the other without hyphens, from the operating system's random source.
std::string random_token();

// Each byte as two lower-case hex digits, in order.
std::string hex_lower(const std::array<std::uint8_t, 32>& bytes);

// Lower-case hex SHA-256 of the verifier's text (its ASCII bytes, not the
// bytes the hex spells).
std::string challenge(std::string_view verifier);

// The site's authorisation page for this sign-in, on the normalised server
// address. Fails only with the BadServer of normalize_server.
Result<std::string> authorize_url(const Settings& settings, const PendingLogin& pending);

// Query-value encoding: RFC 3986 unreserved bytes kept, every other byte
// (each byte of a multi-byte character on its own) as "%XX", upper-case.
std::string url_encode(std::string_view text);
std::string url_encode_byte(std::uint8_t byte);

// Exactly 64 bytes of 0-9 and a-f.
bool is_lower_hex64(std::string_view text);

// Checks what came back from the site against the pending sign-in's state;
// returns the code. Every failure is the same BadLink, so the caller learns
// nothing about which value was wrong, and the states are compared in time
// that does not depend on where they differ.
Result<std::string> check_callback(std::string_view pending_state, std::string_view code,
                                   std::string_view state);

}  // namespace mervak
