# The browser build's libraries: the C libraries cross-built by web/deps/build.sh (their folders in
# BOXVAULT_WEB_PREFIXES, the file it writes) and the header-only libraries as installed here. Only
# those libraries' own include folders are shown to the compiler (through a folder of links), never
# all of /usr/include, whose headers are the host's.
if(NOT BOXVAULT_WEB_PREFIXES OR NOT EXISTS "${BOXVAULT_WEB_PREFIXES}")
  message(FATAL_ERROR "BOXVAULT_WEB_PREFIXES must name the prefixes.cmake of web/deps/build.sh (scripts/web does)")
endif()
include("${BOXVAULT_WEB_PREFIXES}")
# Our libraries' headers by -I, ahead of emscripten's own old SDL headers (sysroot include/SDL), which
# it puts on the system search path.
set(CMAKE_NO_SYSTEM_FROM_IMPORTED ON)

# name dir lib...: an imported library of the static archives in dir/lib, headers in dir/include.
function(boxvault_web_library name dir)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(libs)
  foreach(lib ${ARGN})
    if(NOT EXISTS "${dir}/lib/${lib}")
      message(FATAL_ERROR "${dir}/lib/${lib} is missing: run web/deps/build.sh again")
    endif()
    list(APPEND libs "${dir}/lib/${lib}")
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dir}/include"
    INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()

boxvault_web_library(web_zlib "${BOXVAULT_WEB_zlib_DIR}" libz.a)
boxvault_web_library(web_png "${BOXVAULT_WEB_libpng_DIR}" libpng16.a)
boxvault_web_library(web_freetype "${BOXVAULT_WEB_freetype_DIR}" libfreetype.a)
boxvault_web_library(web_sdl2 "${BOXVAULT_WEB_sdl2_DIR}" libSDL2.a)
boxvault_web_library(web_sdl2_image "${BOXVAULT_WEB_sdl2_image_DIR}" libSDL2_image.a)
boxvault_web_library(web_sdl2_ttf "${BOXVAULT_WEB_sdl2_ttf_DIR}" libSDL2_ttf.a)
boxvault_web_library(web_sdl2_mixer "${BOXVAULT_WEB_sdl2_mixer_DIR}" libSDL2_mixer.a)
boxvault_web_library(OpenSSL::Crypto "${BOXVAULT_WEB_openssl_DIR}" libcrypto.a)
boxvault_web_library(LibXml2::LibXml2 "${BOXVAULT_WEB_libxml2_DIR}" libxml2.a)
target_include_directories(LibXml2::LibXml2 INTERFACE "${BOXVAULT_WEB_libxml2_DIR}/include/libxml2")
# SDL's headers and its add-ons' are included as <SDL.h>, <SDL_image.h>.
foreach(_bv_sdl sdl2 sdl2_image sdl2_ttf sdl2_mixer)
  target_include_directories(web_${_bv_sdl} INTERFACE "${BOXVAULT_WEB_${_bv_sdl}_DIR}/include/SDL2")
endforeach()
# Link order: the add-on libraries before SDL, the codecs after those that use them.
add_library(web_sdl_all INTERFACE)
target_link_libraries(web_sdl_all INTERFACE web_sdl2_image web_sdl2_ttf web_sdl2_mixer web_png web_freetype
  web_zlib web_sdl2)
set(BOXVAULT_SDL2_LIBS web_sdl_all)

# The header-only libraries, each by its own folder.
set(_bv_hdr "${CMAKE_BINARY_DIR}/header-only")
file(MAKE_DIRECTORY "${_bv_hdr}")
foreach(entry msgpack.hpp msgpack nlohmann boost)
  if(NOT EXISTS "/usr/include/${entry}")
    message(FATAL_ERROR "/usr/include/${entry} is missing (scripts/install-deps installs it)")
  endif()
  file(CREATE_LINK "/usr/include/${entry}" "${_bv_hdr}/${entry}" SYMBOLIC)
endforeach()
add_library(msgpackc-cxx INTERFACE IMPORTED GLOBAL)
set_target_properties(msgpackc-cxx PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_bv_hdr}"
  INTERFACE_COMPILE_DEFINITIONS "MSGPACK_DEFAULT_API_VERSION=3")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_bv_hdr}")
