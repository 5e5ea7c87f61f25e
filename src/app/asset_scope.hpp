#pragma once
// The asset protocol's scope: which local files the page may load as thumbnails. A request names
// one absolute path, percent-encoded as a single component.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace app {

// Takes the request path as the web view gives it ("/" followed by the encoded path; the leading
// "/" is optional). Decodes it once and answers the file to serve, or a refusal text:
// "invalid percent-encoding in asset path", "asset path contains a NUL byte",
// "asset path is not absolute: <p>", "asset path contains a . or .. component: <p>",
// "asset path is outside the allowed scope: <p>".
result<std::filesystem::path> resolve_asset_request(std::string_view percent_encoded_path);

// The same check against a given pattern list (the configuration's asset-protocol scope).
result<std::filesystem::path> resolve_asset_request(std::string_view percent_encoded_path,
                                                    std::span<const std::string> allow_patterns);

// What the asset protocol serves: the request passes the check above, and the file it names, links
// followed, is a regular file whose own path is in scope too. Answers that canonical path, or
// "asset is not a readable file" (missing, a folder, a device or FIFO, a dangling link) or the
// scope refusal for the link's target.
result<std::filesystem::path> resolve_asset_file(std::string_view percent_encoded_path,
                                                 std::span<const std::string> allow_patterns);

}  // namespace app
