find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(EngineLibraries REQUIRED IMPORTED_TARGET
    fontconfig freetype2 icu-uc lcms2 libcrypto libjpeg libopenjp2 libxml-2.0 zlib zxing)

# These two take long to load, so they are loaded on first use and not linked into the library.
pkg_check_modules(Curl REQUIRED libcurl)
pkg_check_modules(Tesseract REQUIRED IMPORTED_TARGET tesseract)
