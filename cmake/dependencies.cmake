# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
# Imported targets carry their include folders as system headers, so our
# warnings-as-errors never fire inside them.

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)

pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)

find_package(OpenCV REQUIRED COMPONENTS core imgproc features2d calib3d)
add_library(orvel_opencv INTERFACE)
target_include_directories(orvel_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(orvel_opencv INTERFACE ${OpenCV_LIBS})

# Debian's cpp-httplib is a compiled library (built with OpenSSL, zlib and
# brotli support), so its pkg-config target carries the defines and the link.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
add_library(orvel_httplib INTERFACE)
target_link_libraries(orvel_httplib INTERFACE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto
                      Threads::Threads)

# Text: glyphs from FreeType, shaping by HarfBuzz, the font found through
# fontconfig (or ORVEL_FONT).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
