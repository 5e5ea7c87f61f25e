// The icon embedder: a 256 x 256 PNG becomes 262,144 RGBA bytes of C++ source; other sizes are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/temp_dir.hpp"
#include "asset-packer/packer.hpp"

namespace {

using app_test::run_output;
using app_test::temp_dir;

// Writes an 8 x 8 SVG with a red 4 x 4 square at (2,2), renders it at size x size through the
// VZ_RSVG_CONVERT command, and returns the PNG's path; scaled to 256 the square spans pixels 64 to
// 191, so the centre is red and the corner is empty.
std::string render(const temp_dir& dir, int size) {
  app_test::write_file(dir.path() / "in.svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect x=\"2\" y=\"2\" "
                       "width=\"4\" height=\"4\" fill=\"#ff0000\"/></svg>");
  const std::string png = (dir.path() / ("in" + std::to_string(size) + ".png")).string();
  run_output(std::string(VZ_RSVG_CONVERT) + " -w " + std::to_string(size) + " -h " + std::to_string(size) + " -o '" +
             png + "' '" + (dir.path() / "in.svg").string() + "'");
  return png;
}

TEST(icon_embedder, writes_the_pixels_of_a_256_pixel_icon) {
  temp_dir dir;
  const std::string png = render(dir, 256);
  const std::string out = (dir.path() / "icon.cpp").string();
  // Merging stderr into the captured text and appending the exit status means that exactly
  // "rc=0\n" proves the run printed nothing and succeeded.
  EXPECT_EQ(run_output(std::string(VZ_ICON_EMBEDDER) + " '" + png + "' '" + out + "' 2>&1; echo rc=$?"), "rc=0\n");
  auto source = packer::read_file(out);
  ASSERT_TRUE(source) << source.error();
  std::vector<unsigned> bytes;
  // Every "0x" in the generated source is taken as one byte written as two hex digits; 256 x 256
  // pixels x 4 channels gives 262,144.
  for (std::size_t at = source->find("0x"); at != std::string::npos; at = source->find("0x", at + 2)) {
    bytes.push_back(static_cast<unsigned>(std::stoul(source->substr(at + 2, 2), nullptr, 16)));
  }
  ASSERT_EQ(bytes.size(), 262144u);
  // Top-left pixel transparent, the centre one opaque red.
  EXPECT_EQ(std::vector<unsigned>(bytes.begin(), bytes.begin() + 4), (std::vector<unsigned>{0, 0, 0, 0}));
  // Row 128, column 128 at four bytes per pixel: (128 x 256 + 128) x 4 = 131,584.
  const long centre = (128 * 256 + 128) * 4;
  EXPECT_EQ(std::vector<unsigned>(bytes.begin() + centre, bytes.begin() + centre + 4),
            (std::vector<unsigned>{255, 0, 0, 255}));
  EXPECT_NE(source->find("window_icon_rgba()"), std::string::npos);
}

TEST(icon_embedder, refuses_another_size_and_a_broken_file) {
  temp_dir dir;
  const std::string png = render(dir, 16);
  const std::string out = (dir.path() / "icon.cpp").string();
  EXPECT_EQ(run_output(std::string(VZ_ICON_EMBEDDER) + " '" + png + "' '" + out + "' 2>&1; echo rc=$?"),
            "icon-embedder: " + png + ": the icon must be 256 x 256 pixels, not 16 x 16\nrc=1\n");
  app_test::write_file(dir.path() / "broken.png", "not a png");
  const std::string broken = (dir.path() / "broken.png").string();
  const std::string answer = run_output(std::string(VZ_ICON_EMBEDDER) + " '" + broken + "' '" + out + "' 2>&1; echo rc=$?");
  // rfind at position 0 is a starts-with test; only the prefix is fixed because the decoder's own
  // reason can vary.
  EXPECT_EQ(answer.rfind("icon-embedder: " + broken + ": ", 0), 0u) << answer;
  EXPECT_TRUE(answer.ends_with("rc=1\n")) << answer;
  // Neither refused run may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
