#include "core/downloads/folder_name.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mervak {
namespace {

using ::testing::MatchesRegex;

// "oyun-" and the 32 hex digits of a UUID version 4: the version nibble is 4
// and the variant bits are 10.
const char* const kGenerated = "oyun-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST(FolderNameFor, KeepsLettersNumbersAndTheSevenCharacters) {
    struct Row {
        std::string title;
        std::string name;
    };
    const Row rows[] = {
        {"Kale-Savaşı 2: Dönüş", "Kale-Savaşı 2 Dönüş"},
        {"../../Windows", "Windows"},
        {"ab  !  cd", "ab cd"},
        {"Şövalye Öyküsü (2024) [TR]_v1.2", "Şövalye Öyküsü (2024) [TR]_v12"},
        {"  baş ve son  ", "baş ve son"},
        {"C:\\Oyunlar\\Kale", "COyunlarKale"},
        {"sekme\tve\nsatır", "sekmevesatır"},
        {"Oyun 🎮 Gecesi", "Oyun Gecesi"},
        // Digits of other scripts (Nd), letter numbers (Nl), other numbers (No).
        {"Bölüm ٣ Ⅻ ½²", "Bölüm ٣ Ⅻ ½²"},
        {"日本語のゲーム", "日本語のゲーム"},
        // Bytes that are not UTF-8 are dropped like any other character.
        {"Ka\xff\xfele", "Kale"},
        {"CONSOLE", "CONSOLE"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"con.txt", "contxt"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(folder_name_for(row.title), row.name) << row.title;
    }
}

TEST(FolderNameFor, ReservedOrEmptyNamesBecomeGeneratedOnes) {
    for (const std::string title : {"con", "Con ", "LPT9", "nul", "cOm5", "...", "???", "", "  ", "://"}) {
        EXPECT_THAT(folder_name_for(title), MatchesRegex(kGenerated)) << '"' << title << '"';
    }
    EXPECT_NE(folder_name_for("..."), folder_name_for("..."));
}

TEST(FolderNameFor, KeepsAtMostEightyCharacters) {
    const std::string letters100 = repeat("a", 100);
    EXPECT_EQ(folder_name_for(letters100), repeat("a", 80));

    const std::string two_byte60 = repeat("ş", 60);
    EXPECT_EQ(folder_name_for(two_byte60), two_byte60);
    EXPECT_EQ(two_byte60.size(), 120U);

    // The cut falls right after a space, which is trimmed again.
    EXPECT_EQ(folder_name_for(repeat("b", 79) + " " + repeat("c", 10)), repeat("b", 79));

    // Characters, not bytes, are counted: 90 two-byte letters give 80 of them.
    EXPECT_EQ(folder_name_for(repeat("ğ", 90)), repeat("ğ", 80));
}

// A file name may take 255 bytes: a name longer than that is cut further,
// character by character, and trimmed again; a name that fits stays whole.
TEST(FolderNameFor, CutsFurtherToFitAFileNameOf255Bytes) {
    const std::string wide = "\U00020000";  // a letter of four bytes
    const std::pair<std::string, std::string> rows[] = {
        // 80 of them take 320 bytes: 63 fit, in 252.
        {repeat(wide, 80), repeat(wide, 63)},
        {repeat(wide, 63) + "abc", repeat(wide, 63) + "abc"},  // 255 bytes
        {repeat(wide, 63) + "abcd", repeat(wide, 63) + "abc"},
        // The cut falls after a space, which is trimmed again.
        {repeat(wide, 63) + " " + repeat(wide, 16), repeat(wide, 63)},
        // 80 letters of three bytes take 240 bytes and fit.
        {repeat("日", 90), repeat("日", 80)},
    };
    for (const auto& [title, name] : rows) {
        EXPECT_EQ(folder_name_for(title), name) << title.size() << " bytes";
    }
}

TEST(FolderNameFor, TitlesThatReduceToTheSameNameShareIt) {
    EXPECT_EQ(folder_name_for("Kale: Savaşı"), folder_name_for("Kale Savaşı"));
}

}  // namespace
}  // namespace mervak
