// Replays every kept input through the fuzz entry point it belongs to: each
// folder here, and each seed folder, is named after an entry point and holds
// the inputs for it. A new crash input is kept by copying it into the folder
// of its target under a name that says what it broke.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "entry_points.h"

namespace {

namespace fs = std::filesystem;

struct Kept {
    std::string entry;  // the entry point, named by the folder
    fs::path file;
    std::string label;  // a test name: letters, digits and underscores
};

// Shown in test listings in place of the bytes of the struct.
void PrintTo(const Kept& kept, std::ostream* os) {
    *os << kept.entry << "/" << kept.file.filename().string();
}

std::string label_for(std::string_view kind, const std::string& entry, const fs::path& file) {
    std::string label = std::string(kind) + "_" + entry + "_" + file.filename().string();
    std::replace_if(
        label.begin(), label.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return label;
}

// The inputs under `root`/<entry point>/, in a stable order. Files directly in
// `root` (this test's own sources) are not inputs.
std::vector<Kept> kept_inputs(const fs::path& root, std::string_view kind) {
    std::vector<Kept> kept;
    if (!fs::is_directory(root)) return kept;
    for (const auto& folder : fs::directory_iterator(root)) {
        if (!folder.is_directory()) continue;
        const std::string entry = folder.path().filename().string();
        for (const auto& file : fs::directory_iterator(folder.path())) {
            if (file.is_regular_file()) kept.push_back({entry, file.path(), label_for(kind, entry, file.path())});
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.label < b.label; });
    return kept;
}

std::vector<Kept> all_inputs() {
    auto kept = kept_inputs(ORLINEX_REGRESSIONS_DIR, "regression");
    auto seeds = kept_inputs(ORLINEX_SEEDS_DIR, "seed");
    kept.insert(kept.end(), seeds.begin(), seeds.end());
    return kept;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Replay : public ::testing::TestWithParam<Kept> {};

TEST_P(Replay, KeepsEveryProperty) {
    const Kept& kept = GetParam();
    const auto* entry = orlinex::fuzz::find_entry_point(kept.entry);
    ASSERT_NE(entry, nullptr) << kept.file << " is in a folder that names no entry point";
    const auto input = read_file(kept.file);
    const auto status = entry->run(input);
    EXPECT_TRUE(status.ok()) << kept.file << ": " << (status.ok() ? "" : status.error());
}

INSTANTIATE_TEST_SUITE_P(Kept, Replay, ::testing::ValuesIn(all_inputs()),
                         [](const ::testing::TestParamInfo<Kept>& info) { return info.param.label; });

// Every entry point has seeds, so that a renamed or removed folder shows up.
TEST(Seeds, EveryEntryPointHasSome) {
    const auto seeds = kept_inputs(ORLINEX_SEEDS_DIR, "seed");
    for (const auto& entry : orlinex::fuzz::entry_points()) {
        const bool found =
            std::any_of(seeds.begin(), seeds.end(), [&](const Kept& k) { return k.entry == entry.name; });
        EXPECT_TRUE(found) << "no seeds for " << entry.name;
    }
}

}  // namespace
