#!/usr/bin/env bash
# Installs the build, and makes a program outside the tree against it, by CMake and by pkg-config.
# install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
library=$(find "$scratch/prefix" -name libovpdf.so)
test -e "${library%/*}/ovpdf/Resources/CMap/Identity-H"
test -f "${library%/*}/ovpdf/Resources/JS/form.js" -a ! -L "${library%/*}/ovpdf/Resources/JS/form.js"
test -f "${library%/*}/ovpdf/Resources/JS/xfa/xfa.js"
if nm -DC --defined-only "$library" | grep -vE '^\w+ \w (\w+( name)? for )?PDF::'; then
    echo "The library exports these beside namespace PDF." >&2
    exit 1
fi

# As README's "Using the library" builds the program, by CMake and by pkg-config.
cp "$source_dir/examples/first_page.cpp" main.cpp
cat >CMakeLists.txt <<'END'
cmake_minimum_required(VERSION 3.25)
project(first_page CXX)
find_package(ovpdf REQUIRED)
add_executable(first_page main.cpp)
target_link_libraries(first_page ovpdf::ovpdf)
END
cmake -G Ninja -B out -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build out >/dev/null

export PKG_CONFIG_PATH=${library%/*}/pkgconfig
for variable in prefix libdir includedir; do
    if [[ $(pkg-config --variable=$variable ovpdf) != "$scratch/prefix"* ]]; then
        echo "ovpdf.pc's $variable lies outside the prefix." >&2
        exit 1
    fi
done
g++ main.cpp $(pkg-config --cflags --libs ovpdf) -Wl,-rpath,"$(pkg-config --variable=libdir ovpdf)" -o by_pkg_config
g++ main.cpp $(pkg-config --cflags --libs ovpdf) -o by_library_path

expected=$("$build_dir/first_page" "$source_dir/examples/sample.pdf" | sha256sum)
test "$("$build_dir/first_page" "$source_dir/examples/sample.pdf" | wc -c)" -gt 100000
for program in out/first_page ./by_pkg_config "env LD_LIBRARY_PATH=${library%/*} ./by_library_path"; do
    test "$($program "$source_dir/examples/sample.pdf" | sha256sum)" = "$expected"
done
