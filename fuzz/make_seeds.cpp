// Writes the seed corpora of the fuzz targets: fuzz_make_seeds <folder> makes <folder>/<target>/
// with a few small valid and near-valid inputs each. Generated at run time; nothing is committed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/image_codec.hpp"
#include "engine/watermark.hpp"

namespace fs = std::filesystem;

namespace {

int g_count = 0;

void seed(const fs::path& folder, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / ("seed-" + std::to_string(g_count++)), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

engine::image_buffer gradient(std::uint32_t width, std::uint32_t height, bool alpha) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 29);
      p[1] = static_cast<std::uint8_t>(y * 41);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 13);
      p[3] = alpha ? static_cast<std::uint8_t>(x * y * 7) : 255;
    }
  return image;
}

void command_seeds(const fs::path& folder) {
  const nlohmann::json options = {{"files", {"/nonexistent/a.png"}}, {"scale", 2}, {"output_path", "/nonexistent/out"},
                                  {"naming_pattern", "{original}_{scale}"}, {"output_format", "png"}};
  const std::vector<std::pair<std::string, nlohmann::json>> calls = {
      {"is_directory", {{"path", "/tmp"}}},
      {"is_directory", {{"path", 5}}},
      {"is_directory", nlohmann::json::object()},
      {"get_image_dimensions", {{"path", "/nonexistent.png"}}},
      {"get_image_dimensions", {{"path", "/etc/hostname"}}},
      {"get_image_dimensions", {{"path", nullptr}}},
      {"pause_upscaling", nlohmann::json::object()},
      {"resume_upscaling", {{"x", 1}}},
      {"cancel_upscaling", nlohmann::json::object()},
      {"get_max_file_size", nlohmann::json::object()},
      {"is_free_version", nlohmann::json::object()},
      {"get_file_info", {{"paths", {"/nonexistent/a.png", "/tmp"}}}},
      {"get_file_info", {{"paths", "a"}}},
      {"get_file_info", {{"paths", {1, "b"}}}},
      {"scan_folders_recursive", {{"parentPath", 2.5}}},
      {"open_folder", {{"path", false}}},
      {"start_upscaling", {{"options", nullptr}}},
      {"start_upscaling", {{"options", {"a", 2}}}},
      {"start_batch_upscaling", {{"options", options}}},
      {"Command_x", nlohmann::json::object()},
  };
  for (const auto& [name, args] : calls) seed(folder, name + "\n" + args.dump());
  seed(folder, "is_directory\n{\"path\": \"a\", \"path\": [1]}");
  seed(folder, "get_image_dimensions\nnot json");
}

void request_seeds(const fs::path& folder) {
  const std::vector<std::string> values = {
      R"({"files":["a.png","C:\\in\\b.jpg"],"scale":2,"output_path":"/out","naming_pattern":"{original}_{scale}","output_format":"png","note":[1]})",
      R"([["a.png"],4,"/out","{index:3}","jpg"])",
      R"([["a.png"],"2"])",
      R"({"files":"a","scale":300})",
      R"({"files":[],"scale":-2,"output_path":1})",
      R"({"files":[],"scale":2.0,"output_path":"o","naming_pattern":"p","output_format":"webp"})",
      R"({"parent_folder":"/p","folders":["/p/a","/p/a/b"],"scale":2,"output_path":"/o","naming_pattern":"x","output_format":"original"})",
      R"(["/p",["/p/a"],2,"/o","x","png","extra"])",
      R"(null)",
      R"({"scale":18446744073709551616})",
  };
  for (const auto& value : values) {
    seed(folder, std::string(1, '\0') + value);
    seed(folder, std::string(1, '\1') + value);
  }
}

void image_seeds(const fs::path& folder) {
  const engine::image_format formats[] = {engine::image_format::png, engine::image_format::jpeg,
                                          engine::image_format::webp};
  for (int i = 0; i < 3; ++i) {
    for (bool alpha : {false, true}) {
      auto bytes = engine::encode_image(formats[i], gradient(alpha ? 5 : 9, alpha ? 7 : 4, alpha));
      if (!bytes) {
        std::fprintf(stderr, "cannot encode a seed image: %s\n", bytes.error().c_str());
        continue;
      }
      seed(folder, std::string(1, static_cast<char>(i)) + std::string(bytes->begin(), bytes->end()));
    }
  }
}

void font_seeds(const fs::path& folder) {
  for (const auto& path : engine::system_font_files()) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    seed(folder, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return;
  }
  std::fprintf(stderr, "no system font for the font seeds\n");
  seed(folder, "\0\1\0\0");
}

void naming_seeds(const fs::path& folder) {
  const std::string sep = "\xFF";
  const std::vector<std::string> seeds = {
      std::string("\2\7") + "{original}_{scale}" + sep + "photo.png" + sep + "original",
      std::string("\4\1") + "{index:3}_{original}" + sep + "photo.JPG" + sep + "png",
      std::string("\2\x7b") + "{index:99999}{date}" + sep + "{scale}.webp" + sep + "jpg",
      std::string("\2\0", 2) + "...." + sep + "..png" + sep + "webp",
      std::string("\2\3") + " . a/b:c*?\"<>|\\ . " + sep + "x" + sep + "jpeg",
      std::string("\2\3") + "{index:\xD9\xA3}" + sep + "\xE3\x80\x80.png" + sep + "original",
  };
  for (const auto& s : seeds) seed(folder, s);
}

void asset_seeds(const fs::path& folder) {
  for (const char* s : {"/%2Fhome%2Fuser%2Fphoto.png", "%2Ftmp%2F..%2Fetc%2Fpasswd.png", "/%2Ftmp%2Fa.JPEG",
                        "/%2Ftmp%2F.%2Fa.webp", "/%2Ftmp%2Fa%00.png", "/relative.png", "/%2Fa.Png", "/%zz",
                        "/%2F%E6%97%A5%E6%9C%AC.jpg", "/%2Ftmp%2F%2e%2e%2Fx.jpg"})
    seed(folder, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  command_seeds(root / "fuzz_command_args");
  request_seeds(root / "fuzz_job_requests");
  image_seeds(root / "fuzz_image_decode");
  font_seeds(root / "fuzz_font");
  naming_seeds(root / "fuzz_naming");
  asset_seeds(root / "fuzz_asset_scope");
  std::printf("%d seeds written to %s\n", g_count, root.c_str());
  return 0;
}
