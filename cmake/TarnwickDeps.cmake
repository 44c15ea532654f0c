# Third-party libraries. Natively they are Debian's -dev packages; for the
# Windows build they come from the static prefix that tools/bootstrap.sh
# builds (found through CMAKE_FIND_ROOT_PATH, see the toolchain file).
find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Imath 3.1 CONFIG REQUIRED)
find_package(OpenEXR 3.1 CONFIG REQUIRED)
# libjpeg-turbo through its jpeg62 interface (JPEG pictures).
find_package(JPEG REQUIRED)
# libdeflate inflates EXR's ZIP chunks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
# libspng decodes PNG pictures.
pkg_check_modules(TW_SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)

# zstd (Debian's libzstd) for the Zstandard supercompression of KTX2 files:
# the shared library natively, the static one from the mingw prefix.
find_package(zstd CONFIG REQUIRED)
add_library(tw_zstd INTERFACE)
if(TARGET zstd::libzstd_shared AND NOT TW_WINDOWS)
  target_link_libraries(tw_zstd INTERFACE zstd::libzstd_shared)
else()
  target_link_libraries(tw_zstd INTERFACE zstd::libzstd_static)
endif()

# Draco decodes the glTF importer's compressed primitives and meshoptimizer
# its compressed buffer views (Debian's libraries natively, static builds
# from the mingw prefix).
find_package(draco CONFIG REQUIRED)
find_package(meshoptimizer CONFIG REQUIRED)

# {fmt} is compiled once as a library (Debian's natively, the same version
# built into the mingw prefix), never header-only in every unit: its
# implementation costs each unit that includes it many seconds.
find_package(fmt 9 CONFIG REQUIRED)
add_library(tw_fmt INTERFACE)
target_link_libraries(tw_fmt INTERFACE fmt::fmt)

# stb: headers only; the implementation is compiled once by our own unit.
find_path(TW_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(tw_stb INTERFACE)
target_include_directories(tw_stb SYSTEM INTERFACE ${TW_STB_INCLUDE_DIR})

find_path(TW_VULKAN_INCLUDE_DIR vulkan/vulkan.h REQUIRED)
add_library(tw_vulkan_headers INTERFACE)
target_include_directories(tw_vulkan_headers SYSTEM INTERFACE ${TW_VULKAN_INCLUDE_DIR})
target_compile_definitions(tw_vulkan_headers INTERFACE VK_NO_PROTOTYPES=1)

if(NOT TW_WINDOWS)
  find_package(benchmark CONFIG QUIET)
endif()
