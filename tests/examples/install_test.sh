#!/usr/bin/env bash
# Installs the build, and makes a program outside the tree against it, by CMake and by pkg-config.
# install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

cmake --install "$build_dir" --prefix prefix >/dev/null
library=$(find "$scratch/prefix" -name libovpdf.so)
test -e "${library%/*}/Resources/CMap/Identity-H"
if nm -DC --defined-only "$library" | grep -vE '^\w+ \w (\w+( name)? for )?PDF::'; then
    echo "The library exports these beside namespace PDF." >&2
    exit 1
fi

cp "$source_dir/examples/first_page.cpp" .
cat >CMakeLists.txt <<'END'
cmake_minimum_required(VERSION 3.25)
project(outside CXX)
find_package(ovpdf REQUIRED)
add_executable(by_cmake first_page.cpp)
target_link_libraries(by_cmake ovpdf::ovpdf)
END
cmake -G Ninja -B out -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build out
read -ra flags < <(PKG_CONFIG_PATH=${library%/*}/pkgconfig pkg-config --cflags --libs ovpdf)
c++ -std=c++20 first_page.cpp "${flags[@]}" -Wl,-rpath,"${library%/*}" -o out/by_pkg_config

for program in out/by_cmake out/by_pkg_config; do
    cmp <("$program" "$source_dir/examples/sample.pdf") <("$build_dir/first_page" "$source_dir/examples/sample.pdf")
    test "$("$program" "$source_dir/examples/sample.pdf" | wc -c)" -gt 100000
done
