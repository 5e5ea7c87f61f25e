# Copies the installed upscaler and model (if present) into a resources/ folder beside an executable.
if(EXISTS "${SRC}/bin/realesrgan-ncnn-vulkan")
  file(MAKE_DIRECTORY "${DST}/bin")
  file(COPY "${SRC}/bin/realesrgan-ncnn-vulkan" DESTINATION "${DST}/bin"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
if(EXISTS "${SRC}/models/realesr-animevideov3")
  file(MAKE_DIRECTORY "${DST}/models")
  file(COPY "${SRC}/models/realesr-animevideov3" DESTINATION "${DST}/models")
endif()
