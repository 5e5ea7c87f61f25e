#include "asset-packer/packer.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace packer {
namespace detail {

namespace fs = std::filesystem;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string escape_cpp_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_depfile_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

result<> write_if_changed(const fs::path& path, const std::string& content) {
  if (auto existing = read_file(path); existing && *existing == content) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + temporary.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path, ec);
  if (ec) return fail("cannot write " + path.string() + ": " + ec.message());
  return {};
}

}  // namespace detail

result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path.string());
  return buffer.str();
}

result<std::vector<dist_file>> find_dist_files(const std::filesystem::path& dist) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return fail("page folder not found: " + dist.string());
  std::vector<std::string> css, js;
  bool has_index = false, has_icon = false;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), dist, ec).generic_string();
    if (it->path().filename().string().front() == '.') {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec)) {
      if (relative != "assets") return fail("unexpected folder in the page: " + relative);
      continue;
    }
    if (relative == "index.html") {
      has_index = true;
    } else if (relative == "vite.svg") {
      has_icon = true;
    } else if (detail::starts_with(relative, "assets/index-") && detail::ends_with(relative, ".css")) {
      css.push_back(relative);
    } else if (detail::starts_with(relative, "assets/index-") && detail::ends_with(relative, ".js")) {
      js.push_back(relative);
    } else {
      return fail("unexpected file in the page: " + relative);
    }
  }
  if (ec) return fail("cannot list " + dist.string() + ": " + ec.message());
  if (!has_index) return fail("the page has no index.html");
  if (!has_icon) return fail("the page has no vite.svg");
  if (css.size() != 1) return fail("the page needs exactly one assets/index-*.css, found " + std::to_string(css.size()));
  if (js.size() != 1) return fail("the page needs exactly one assets/index-*.js, found " + std::to_string(js.size()));
  return std::vector<dist_file>{{"/index.html", dist / "index.html"},
                                {"/" + css[0], dist / css[0]},
                                {"/vite.svg", dist / "vite.svg"},
                                {"/" + js[0], dist / js[0]}};
}

result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data())) {
    return fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_hash_source(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_size);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, digest_size);
  std::string source = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return source;
}

result<packed_page> pack_dist(const std::filesystem::path& dist) {
  auto files = find_dist_files(dist);
  if (!files) return fail(files.error());
  packed_page page;
  for (const dist_file& file : *files) {
    auto bytes = read_file(file.source);
    if (!bytes) return fail(bytes.error());
    auto stored = brotli_compress(*bytes);
    if (!stored) return fail(stored.error() + ": " + file.source.string());
    if (detail::ends_with(file.key, ".js")) page.script_hash = script_hash_source(*bytes);
    page.assets.push_back({file.key, std::move(*stored), bytes->size()});
    page.inputs.push_back(file.source);
  }
  return page;
}

std::string table_source(const packed_page& page) {
  std::string out;
  out += "// Generated by asset-packer: the page's files as brotli streams. Do not edit.\n";
  out += "#include \"app/embedded_assets.hpp\"\n\nnamespace app {\nnamespace {\n\n";
  char hex[8];
  for (std::size_t i = 0; i < page.assets.size(); ++i) {
    const packed_asset& asset = page.assets[i];
    out += "// " + asset.key + ": " + std::to_string(asset.stored.size()) + " bytes stored, " +
           std::to_string(asset.decoded_size) + " decoded\n";
    out += "constexpr std::uint8_t asset_" + std::to_string(i) + "[] = {";
    for (std::size_t b = 0; b < asset.stored.size(); ++b) {
      if (b % 20 == 0) out += "\n   ";
      std::snprintf(hex, sizeof hex, " 0x%02x,", asset.stored[b]);
      out += hex;
    }
    out += "\n};\n\n";
  }
  out += "constexpr asset_entry assets[] = {\n";
  for (std::size_t i = 0; i < page.assets.size(); ++i) {
    out += "    {\"" + detail::escape_cpp_string(page.assets[i].key) + "\", asset_" + std::to_string(i) + "},\n";
  }
  out += "};\n\n";
  out += "constexpr csp_hash_source global_hashes[] = {\n    {csp_hash_kind::script, \"" +
         detail::escape_cpp_string(page.script_hash) + "\"},\n};\n\n";
  out += "constexpr page_hash_entry page_hashes[] = {\n    {\"/index.html\", {}},\n};\n\n";
  out += "constexpr asset_table table{assets, global_hashes, page_hashes};\n\n";
  out += "}  // namespace\n\nconst asset_table& compiled_asset_table() { return table; }\n\n}  // namespace app\n";
  return out;
}

result<> write_table(const packed_page& page, const std::filesystem::path& out, const std::filesystem::path& depfile) {
  if (auto written = detail::write_if_changed(out, table_source(page)); !written) return written;
  if (depfile.empty()) return {};
  std::string deps = detail::escape_depfile_path(out) + ":";
  for (const auto& input : page.inputs) {
    deps += ' ';
    deps += detail::escape_depfile_path(std::filesystem::absolute(input));
  }
  deps += "\n";
  return detail::write_if_changed(depfile, deps);
}

}  // namespace packer
