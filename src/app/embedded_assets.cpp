/*
 * Serves the page's files from a compiled table of Brotli-compressed entries. serve_embedded
 * decodes the request path, tries a fixed list of candidate keys and decompresses the first one
 * found with brotli_decode. For HTML pages it rebuilds the content-security policy: derive_policy
 * parses the policy into directives, and add_sources appends the page's script and style hashes
 * from csp_hashes. A request that matches nothing ends in a plain-text 404.
 */
#include "app/embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace app {
namespace detail {

struct decoder_deleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes once; a malformed escape stays as written (it then matches no key).
std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs both hex digits before the end of the text, so a trailing "%4" is copied as
    // written. A decoded "%2F" becomes a real slash in the lookup key.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct directive {
  std::string name;
  std::vector<std::string> sources;
};

// Directives are split on ";" and tokens on single spaces, with blank runs trimmed. The first
// token is the name and the rest are sources. Empty segments such as ";;" produce no directive.
std::vector<directive> parse_policy(std::string_view policy) {
  std::vector<directive> directives;
  while (!policy.empty()) {
    std::size_t semi = policy.find(';');
    std::string_view part = trim(policy.substr(0, semi));
    policy = semi == std::string_view::npos ? std::string_view() : policy.substr(semi + 1);
    if (part.empty()) continue;
    directive d;
    while (!part.empty()) {
      std::size_t blank = part.find(' ');
      std::string_view token = part.substr(0, blank);
      part = blank == std::string_view::npos ? std::string_view() : trim(part.substr(blank + 1));
      if (token.empty()) continue;
      if (d.name.empty()) {
        d.name = std::string(token);
      } else {
        d.sources.emplace_back(token);
      }
    }
    directives.push_back(std::move(d));
  }
  return directives;
}

// Nothing changes when sources is empty. If several directives share the name, the loop keeps the
// last one, and a missing directive is appended at the end. 'self' is inserted once ahead of the
// hashes, so "style-src 'unsafe-inline'" becomes "style-src 'unsafe-inline' 'self' <hashes>".
void add_sources(std::vector<directive>& directives, std::string_view name, const std::vector<std::string>& sources) {
  if (sources.empty()) return;
  directive* target = nullptr;
  for (directive& d : directives) {
    if (d.name == name) target = &d;
  }
  if (target == nullptr) {
    directives.push_back({std::string(name), {}});
    target = &directives.back();
  }
  bool has_self = false;
  for (const std::string& s : target->sources) {
    if (s == "'self'") has_self = true;
  }
  if (!has_self) target->sources.emplace_back("'self'");
  for (const std::string& s : sources) target->sources.push_back(s);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace detail

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, detail::decoder_deleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The output is at least as large as the input, so this reservation saves early reallocations;
  // the vector still grows as chunks arrive.
  out.reserve(stored.size());
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::uint8_t chunk[16384];
  while (true) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    BrotliDecoderResult rc =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Each pass copies only the bytes the decoder wrote into the chunk, including on the final
    // SUCCESS pass.
    out.insert(out.end(), chunk, next_out);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not one complete stream.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // The whole input was supplied up front, so NEEDS_MORE_INPUT means the stream is truncated and
    // falls to the failure return.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or truncated (needs more input than there is)
  }
}

// Linear scan; the first entry with an exact path match wins. A stored entry that fails to
// decompress also yields nullopt, which callers treat as not found.
std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view path) const {
  for (const asset_entry& entry : m_table.assets) {
    if (entry.path == path) return brotli_decode(entry.stored);
  }
  return std::nullopt;
}

std::vector<csp_hash_source> EmbeddedAssets::csp_hashes(std::string_view path) const {
  // Global hashes come first, then those of every page entry with this exact path.
  std::vector<csp_hash_source> hashes(m_table.global_hashes.begin(), m_table.global_hashes.end());
  for (const page_hash_entry& page : m_table.page_hashes) {
    if (page.path == path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

std::string derive_policy(std::string_view policy, const std::vector<std::string>& script_sources,
                          const std::vector<std::string>& style_sources) {
  std::vector<detail::directive> directives = detail::parse_policy(policy);
  detail::add_sources(directives, "script-src", script_sources);
  detail::add_sources(directives, "style-src", style_sources);
  std::string out;
  for (const detail::directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  if (detail::ends_with(path, ".html")) return "text/html; charset=utf-8";
  if (detail::ends_with(path, ".css")) return "text/css; charset=utf-8";
  if (detail::ends_with(path, ".js")) return "text/javascript; charset=utf-8";
  if (detail::ends_with(path, ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

served_page serve_embedded(const EmbeddedAssets& assets, const std::optional<std::string>& policy,
                           std::string_view request_path) {
  // Only one trailing slash is removed, so "/about/" is looked up as "about".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = detail::percent_decode_lenient(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string base = "/" + path;
  // For "about" the candidates are "/about", "/about.html", "/about/index.html" and finally
  // "/index.html". Any unknown path therefore falls back to the index page, and a 404 happens only
  // when the table has no index page either.
  const std::string candidates[] = {base, base + ".html", base + "/index.html", "/index.html"};

  for (const std::string& candidate : candidates) {
    std::optional<std::vector<std::uint8_t>> body = assets.get(candidate);
    if (!body) continue;
    served_page page;
    page.status = 200;
    page.body = std::move(*body);
    page.content_type = content_type_for(candidate);
    // Only HTML responses carry a policy, and only when the configuration sets one. Scripts,
    // styles and assets are served without a policy.
    if (policy && detail::ends_with(candidate, ".html")) {
      std::vector<std::string> scripts, styles;
      for (const csp_hash_source& hash : assets.csp_hashes(candidate)) {
        (hash.kind == csp_hash_kind::script ? scripts : styles).emplace_back(hash.value);
      }
      page.content_security_policy = derive_policy(*policy, scripts, styles);
    }
    return page;
  }
  served_page missing;
  missing.status = 404;
  missing.content_type = "text/plain; charset=utf-8";
  const std::string_view text = "not found";
  missing.body.assign(text.begin(), text.end());
  return missing;
}

}  // namespace app
