// Runs the web-platform-tests URL data (tests/data/wpt-url) through the
// parser: every parsing case and every host-to-ASCII case, none left out.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/url/url.h"

namespace mervak {
namespace {

using nlohmann::json;

// The data holds lone UTF-16 surrogates (\uD800), which a browser turns
// into U+FFFD before parsing and the JSON reader refuses: do the same here.
std::string with_scalar_values(const std::string& text) {
    auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
        const unsigned value = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
        return value >= low && value <= high;
    };
    std::string out;
    out.reserve(text.size());
    // Backslashes are read in pairs, so the text outside escapes passes through byte for byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A high surrogate followed directly by a low one is a valid pair. Its 12 characters are
        // kept, and i += 11 plus the loop's ++i steps past both escapes.
        if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
            out.append(text, i, 12);
            i += 11;
        } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 2);
            ++i;
        }
    }
    return out;
}

// Reads the whole file from the folder given by MERVAK_TEST_DATA_DIR. A missing file throws, which
// fails the test that called it.
json load(const std::string& name) {
    const std::string path = std::string(MERVAK_TEST_DATA_DIR) + "/wpt-url/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(with_scalar_values(text.str()));
}

// Checks only the fields the case lists. A key the data leaves out is not compared.
void expect_fields(const Url& url, const json& expected) {
    const std::pair<const char*, std::string> fields[] = {
        {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
        {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
        {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
        {"hash", url.hash()},         {"origin", url.origin()},
    };
    for (const auto& [name, actual] : fields) {
        if (expected.contains(name)) {
            EXPECT_EQ(actual, expected[name].get<std::string>()) << name;
        }
    }
}

// String entries in the data are comments and are skipped. A null base parses the input alone, and
// the trace shows it as an empty base.
TEST(UrlConformance, EveryParsingCase) {
    const json cases = load("urltestdata.json");
    ASSERT_TRUE(cases.is_array());
    for (const auto& item : cases) {
        if (item.is_string()) continue;
        const std::string input = item["input"];
        const std::string base = item["base"].is_null() ? "" : item["base"].get<std::string>();
        SCOPED_TRACE("input <" + input + "> base <" + base + ">");

        const auto url = item["base"].is_null() ? Url::parse(input) : Url::parse(input, base);
        if (item.value("failure", false)) {
            // The message is streamed only when the expectation fails, that is when url holds a
            // value, so the dereference has something to read.
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "failed to parse";
            continue;
        }
        expect_fields(*url, item);
    }
}

// Each case is checked twice: through domain_to_ascii directly, and as the host of a special URL
// with the path "/x". A null output means both must fail.
TEST(UrlConformance, EveryHostToAsciiCase) {
    const json cases = load("toascii.json");
    ASSERT_TRUE(cases.is_array());
    for (const auto& item : cases) {
        if (item.is_string()) continue;
        const std::string input = item["input"];
        SCOPED_TRACE("input <" + input + ">");

        const auto ascii = domain_to_ascii(input);
        const auto url = Url::parse("https://" + input + "/x");
        if (item["output"].is_null()) {
            EXPECT_FALSE(ascii.has_value()) << "gave " << *ascii;
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        const std::string output = item["output"];
        // value_or turns a failed conversion into readable text in the mismatch message.
        EXPECT_EQ(ascii.value_or("(failure)"), output);
        if (!url) {
            ADD_FAILURE() << "failed to parse";
            continue;
        }
        // With no port in the built URL, host and hostname must both equal the converted domain.
        EXPECT_EQ(url->host(), output);
        EXPECT_EQ(url->hostname(), output);
        EXPECT_EQ(url->pathname(), "/x");
        EXPECT_EQ(url->href(), "https://" + output + "/x");
    }
}

}  // namespace
}  // namespace mervak
