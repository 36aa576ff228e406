set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# A sanitized build links its tests against the engine as one shared library: copied into each of some forty programs,
# the instrumented engine filled 8 GB. There the engine shows all its symbols; elsewhere only what a program declares.
if(OVPDF_SANITIZERS AND NOT OVPDF_BUILD_FUZZERS)
    set(OVPDF_ENGINE_KIND SHARED)
else()
    set(OVPDF_ENGINE_KIND STATIC)
    set(CMAKE_CXX_VISIBILITY_PRESET hidden)
    set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# Programs and the library lie side by side with "Resources".
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)

# A fused multiply-add rounds differently, which would move sample borders from one processor to the next.
add_compile_options(-ffp-contract=off -fno-math-errno)

# Each function and object in a section of its own, so that a program's link can drop what it never uses and lay out
# the rest.
add_compile_options(-ffunction-sections -fdata-sections)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fvect-cost-model=dynamic)
    find_program(OVPDF_MOLD mold)
    if(OVPDF_MOLD)
        add_link_options(-fuse-ld=mold)
    endif()
endif()

if(OVPDF_SANITIZERS)
    add_compile_options(-fsanitize=${OVPDF_SANITIZERS} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${OVPDF_SANITIZERS})
    add_compile_definitions(OVPDF_SANITIZED)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # The instrumentation makes these flow analyses report paths that do not exist.
        add_compile_options(-Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow)
    endif()
endif()
