find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(EngineLibraries REQUIRED IMPORTED_TARGET freetype2 libjpeg zlib)

# Most runs never need these, and every library loaded at start costs each process time and memory: they are loaded
# on first use (core/late_library.h), and only their headers are used here.
pkg_check_modules(LateLibraries REQUIRED
                  fontconfig icu-uc lcms2 libcrypto libcurl libopenjp2 libxml-2.0 tesseract zxing)
