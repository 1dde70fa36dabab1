/*
 * Isolates tests that touch files and gives them raw bytes to compare. The fixture moves the whole
 * process into a new directory, so relative paths passed to read_bytes and write_bytes resolve
 * there until the old directory is restored. default_file builds the expected image that such
 * bytes can be checked against.
 */
#pragma once
// Settings tests run in a working directory of their own, since the settings file lives in the
// working directory.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace settings_test {

// A fresh, empty working directory for the test's lifetime.
class InTempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrune-settings-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        // The old directory must be recorded before the switch, or TearDown would have nowhere to
        // return to.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory first, since some platforms refuse to delete the current one.
        std::filesystem::current_path(previous_);
        std::error_code ec;
        // With an error code the removal does not throw, so leftovers cannot fail a test.
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

inline std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty file gives an empty vector.
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The file of the default settings, byte for byte.
inline std::vector<std::uint8_t> default_file() {
    std::vector<std::uint8_t> b = {6, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t keys[6] = {0x07, 0x08, 0x15, 0x29, 0x36, 0x3f};
    for (std::uint8_t action = 0; action < 6; ++action) {
        // Eight bytes per action; the whole image is 8 + 6 × 8 + 8 + 3 × 17 + 4 = 119 bytes.
        b.insert(b.end(), {action, 0, 0, 0, keys[action], 0, 0, 0});
    }
    b.insert(b.end(), {3, 0, 0, 0, 0, 0, 0, 0});
    for (std::uint8_t widget = 0; widget < 3; ++widget) {
        b.insert(b.end(), {widget, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 0});
    }
    b.insert(b.end(), {0, 0, 0x80, 0x3f});
    return b;
}

}  // namespace settings_test
