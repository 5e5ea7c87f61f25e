#pragma once
// Build-time packing of the page: finds the four files of a built page folder, compresses each
// as one brotli stream, computes the script hash and writes the C++ source of the asset table.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace packer {

struct dist_file {
  std::string key;  // "/index.html", "/assets/index-x.css", "/vite.svg", "/assets/index-x.js"
  std::filesystem::path source;
};

// The four files in table order. Fails when one is missing, a hashed name is ambiguous, or the
// folder holds any other file (dot-files aside).
result<std::vector<dist_file>> find_dist_files(const std::filesystem::path& dist);

result<std::string> read_file(const std::filesystem::path& path);
// One brotli stream of the bytes.
result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes, int quality = 11);
// "'sha256-" + Base64(SHA-256(bytes)) + "'", 53 characters.
std::string script_hash_source(std::string_view bytes);

struct packed_asset {
  std::string key;
  std::vector<std::uint8_t> stored;
  std::size_t decoded_size = 0;
};

struct packed_page {
  std::vector<packed_asset> assets;
  std::string script_hash;  // of the script bundle
  std::vector<std::filesystem::path> inputs;
};

result<packed_page> pack_dist(const std::filesystem::path& dist);
// The C++ source defining app::compiled_asset_table().
std::string table_source(const packed_page& page);
// Writes the source (only when it changed) and, if `depfile` is not empty, a Make-style depfile.
result<> write_table(const packed_page& page, const std::filesystem::path& out, const std::filesystem::path& depfile);

}  // namespace packer
