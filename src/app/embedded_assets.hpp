#pragma once
// The page's files, compiled in as brotli streams, with the page's content-security hashes.
// Every get decodes afresh into a new buffer; nothing is cached. The table itself is data, so
// tests can build their own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class csp_hash_kind { script, style };

struct csp_hash_source {
  csp_hash_kind kind = csp_hash_kind::script;
  std::string_view value;  // e.g. 'sha256-...'
};

struct asset_entry {
  std::string_view path;                // "/index.html"
  std::span<const std::uint8_t> stored;  // one complete brotli stream
};

struct page_hash_entry {
  std::string_view path;
  std::span<const csp_hash_source> hashes;
};

struct asset_table {
  std::span<const asset_entry> assets;
  std::span<const csp_hash_source> global_hashes;
  std::span<const page_hash_entry> page_hashes;
};

// The table generated from the built page (or the fixture page when the page is not built).
const asset_table& compiled_asset_table();

class EmbeddedAssets {
 public:
  EmbeddedAssets() = default;
  explicit EmbeddedAssets(const asset_table& table) : m_table(table) {}

  void setup() const {}
  // The decoded bytes; nullopt when the path is not a key or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  // The (path, stored bytes) pairs in table order, still compressed.
  std::span<const asset_entry> entries() const { return m_table.assets; }
  // The global hashes, then the page's own when the path has any.
  std::vector<csp_hash_source> csp_hashes(std::string_view path) const;

 private:
  asset_table m_table;
};

// Decodes one complete brotli stream; nullopt on a corrupt, truncated or over-long stream.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

// Adds the nonce and hash sources to a policy: for script-src and style-src, when there are sources
// of that kind, the directive is created if missing, 'self' added unless present, then each source
// appended. Directives keep their order and are joined with "; ".
std::string derive_policy(std::string_view policy, const std::vector<std::string>& script_sources,
                          const std::vector<std::string>& style_sources);

struct served_page {
  int status = 200;
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> content_security_policy;
};

// Answers one request of the page's own scheme. `request_path` is still percent-encoded, as the web
// view hands it over ("/", "/assets/index-x.js"). Unknown paths get the start page; 404 only when even
// the start page is missing. `.html` pages carry the derived policy when `policy` is set.
served_page serve_embedded(const EmbeddedAssets& assets, const std::optional<std::string>& policy,
                           std::string_view request_path);

// Content type by file name: text types carry "; charset=utf-8".
std::string content_type_for(std::string_view path);

}  // namespace app
