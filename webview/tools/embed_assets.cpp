// Build-time tool: compresses every file of a folder with brotli and writes
// a C++ source that defines the folder's EmbeddedAssetTable.
//   embed_assets <out.cpp> <folder> <namespace> <function> [files...]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                              reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: embed_assets <out.cpp> <folder> <namespace> <function> [files...]\n";
        return 2;
    }
    const fs::path out_path = argv[1];
    const fs::path folder = fs::weakly_canonical(argv[2]);
    const std::string ns = argv[3];
    const std::string function = argv[4];

    std::ostringstream arrays;
    std::ostringstream entries;
    int index = 0;
    try {
        for (int i = 5; i < argc; ++i) {
            const fs::path file = fs::weakly_canonical(argv[i]);
            const std::string key = "/" + file.lexically_relative(folder).generic_string();
            const std::string data = read_file(file);
            const std::string packed = compress(data);
            arrays << "const unsigned char kAsset" << index << "[] = {";
            for (std::size_t j = 0; j < packed.size(); ++j) {
                arrays << (j % 16 == 0 ? "\n    " : " ")
                       << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ",";
            }
            arrays << "\n};\n";
            entries << "        {" << literal(key) << ", kAsset" << index << ", sizeof kAsset" << index
                    << ", " << data.size() << "},\n";
            ++index;
        }
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << "// Generated from " << folder.generic_string() << " by embed_assets; do not edit.\n"
        << "#include \"webview/assets.h\"\n\nnamespace {\n"
        << arrays.str() << "}  // namespace\n\nnamespace " << ns << " {\n\n"
        << "const mervak::webview::EmbeddedAssetTable& " << function << "() {\n";
    if (index == 0) {
        out << "    static const mervak::webview::EmbeddedAssetTable table;\n";
    } else {
        out << "    static const mervak::webview::EmbeddedAssetTable table({\n"
            << entries.str() << "    });\n";
    }
    out << "    return table;\n}\n\n}  // namespace " << ns << "\n";
    return out ? 0 : 1;
}
