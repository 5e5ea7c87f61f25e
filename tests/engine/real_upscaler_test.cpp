// The real outside upscaler on a natural picture, when scripts/setup installed it and its model.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/image_codec.hpp"
#include "engine/upscale_run.hpp"
#include "fixtures.hpp"
#include "platform/exe_path.hpp"

namespace {

using engine_test::temp_folder;

TEST(real_upscaler, enlarges_a_natural_picture_at_scale_2_and_4) {
  const auto resources = platform::current_exe_path()->parent_path() / "resources";
  if (!std::filesystem::exists(resources / "bin" / "realesrgan-ncnn-vulkan") ||
      !std::filesystem::exists(resources / "models" / "realesr-animevideov3" / "realesr-animevideov3-x2.param"))
    GTEST_SKIP() << "the real upscaler or its model is not installed (run scripts/setup), looked in " << resources;
  temp_folder dir;
  std::filesystem::create_directory(dir / "out");
  const auto input = dir / "rose.png";
  // ImageMagick's built-in photograph: flat colours come out as noise on the CPU device.
  const std::string make = "convert rose: '" + input.string() + "'";
  if (std::system(make.c_str()) != 0 || !std::filesystem::exists(input))
    GTEST_SKIP() << "ImageMagick's convert is needed to make the test picture";
  auto source = engine::decode_image_file(input);
  ASSERT_TRUE(source) << source.error();

  const struct {
    std::uint8_t scale;
    std::string format;
  } cases[] = {{2, "original"}, {4, "jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.scale));
    const engine::UpscaleJob job{dir / "out", "{original}_{scale}", c.format, c.scale};
    auto out = engine::upscale_image_file(job, input.string(), 1);
    ASSERT_TRUE(out) << out.error();
    auto decoded = engine::decode_image_file(*out);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, source->width * c.scale);
    EXPECT_EQ(decoded->height, source->height * c.scale);
  }
}

}  // namespace
