// check_callback on any three texts: it accepts exactly a lower-hex64 code
// with a lower-hex64 state equal to the pending one, returns that code, and
// refuses everything else with BadLink.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/signin/auth.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool lower_hex64(const std::string& value) {
    if (value.size() != 64) {
        return false;
    }
    for (const char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string pending = input.ConsumeRandomLengthString(128);
    const std::string code = input.ConsumeRandomLengthString(128);
    // Often the pending state itself, so that the accepting path is reached.
    const std::string state = input.ConsumeBool() ? pending : input.ConsumeRemainingBytesAsString();

    const auto result = mervak::check_callback(pending, code, state);
    const bool expected = lower_hex64(code) && lower_hex64(state) && state == pending;
    require(result.ok() == expected);
    if (result.ok()) {
        require(*result == code);
    } else {
        require(result.error() == mervak::CoreError::bad_link());
    }
    return 0;
}
