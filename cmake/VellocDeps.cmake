# Every dependency comes from a Debian package; each is wrapped in one velloc:: target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(VDEP_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(VDEP_SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(VDEP_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(VDEP_MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(VDEP_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(VDEP_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VDEP_OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(VDEP_VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis)
pkg_check_modules(VDEP_THEORA REQUIRED IMPORTED_TARGET theoradec)
pkg_check_modules(VDEP_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(VDEP_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VDEP_TINYXML REQUIRED IMPORTED_TARGET tinyxml)
find_path(VDEP_RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)
find_library(VDEP_YUV_LIB yuv REQUIRED)
find_package(OpenGL REQUIRED)

add_library(velloc_deps_sdl2 INTERFACE)
target_link_libraries(velloc_deps_sdl2 INTERFACE PkgConfig::VDEP_SDL2)
add_library(velloc::sdl2 ALIAS velloc_deps_sdl2)

add_library(velloc_deps_mixer INTERFACE)
target_link_libraries(velloc_deps_mixer INTERFACE PkgConfig::VDEP_SDL2_MIXER)
add_library(velloc::mixer ALIAS velloc_deps_mixer)

add_library(velloc_deps_zip INTERFACE)
target_link_libraries(velloc_deps_zip INTERFACE PkgConfig::VDEP_MINIZIP PkgConfig::VDEP_ZLIB)
add_library(velloc::zip ALIAS velloc_deps_zip)

add_library(velloc_deps_image INTERFACE)
target_link_libraries(velloc_deps_image INTERFACE PkgConfig::VDEP_PNG PkgConfig::VDEP_JPEG)
add_library(velloc::image ALIAS velloc_deps_image)

add_library(velloc_deps_media INTERFACE)
target_link_libraries(velloc_deps_media INTERFACE PkgConfig::VDEP_OGG PkgConfig::VDEP_VORBIS PkgConfig::VDEP_THEORA ${VDEP_YUV_LIB})
add_library(velloc::media ALIAS velloc_deps_media)

add_library(velloc_deps_data INTERFACE)
target_include_directories(velloc_deps_data INTERFACE ${VDEP_RAPIDJSON_INCLUDE})
target_link_libraries(velloc_deps_data INTERFACE PkgConfig::VDEP_EXPAT PkgConfig::VDEP_TINYXML)
add_library(velloc::data ALIAS velloc_deps_data)

# libcurl's headers only: the library is opened on the first transfer (script/web_requests.cpp).
add_library(velloc_deps_curl INTERFACE)
target_include_directories(velloc_deps_curl INTERFACE $<TARGET_PROPERTY:PkgConfig::VDEP_CURL,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(velloc_deps_curl INTERFACE $<TARGET_PROPERTY:PkgConfig::VDEP_CURL,INTERFACE_COMPILE_OPTIONS>)
target_link_libraries(velloc_deps_curl INTERFACE ${CMAKE_DL_LIBS})
add_library(velloc::curl ALIAS velloc_deps_curl)

add_library(velloc_deps_gl INTERFACE)
target_link_libraries(velloc_deps_gl INTERFACE OpenGL::GL)
add_library(velloc::gl ALIAS velloc_deps_gl)
