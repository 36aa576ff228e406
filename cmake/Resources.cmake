# Assembles "ovpdf/Resources" beside the library, as it is installed under the library directory: links to files that
# the system's packages install, the icons that the project draws and its scripts.

set(OVPDF_CMAP_DIR /usr/share/poppler/cMap CACHE PATH "The predefined CMaps, in any number of sub-directories")
set(OVPDF_CMYK_PROFILE /usr/share/color/icc/ghostscript/default_cmyk.icc CACHE FILEPATH
    "A SWOP profile for DeviceCMYK; without one a fixed table is used")
set(OVPDF_TESSDATA_DIR /usr/share/tesseract-ocr/5/tessdata CACHE PATH "Tesseract's language data")

set(OVPDF_RESOURCES ${PROJECT_BINARY_DIR}/ovpdf/Resources)
file(REMOVE_RECURSE ${OVPDF_RESOURCES})
file(MAKE_DIRECTORY ${OVPDF_RESOURCES}/CMap ${OVPDF_RESOURCES}/ICCProfiles)

function(ovpdf_link_resource original name)
    if(EXISTS "${original}")
        file(CREATE_LINK ${original} ${OVPDF_RESOURCES}/${name} SYMBOLIC)
    endif()
endfunction()

file(GLOB_RECURSE cmaps ${OVPDF_CMAP_DIR}/*)
foreach(cmap IN LISTS cmaps)
    cmake_path(GET cmap FILENAME name)
    ovpdf_link_resource(${cmap} CMap/${name})
endforeach()
ovpdf_link_resource("${OVPDF_CMYK_PROFILE}" ICCProfiles/USWebCoatedSWOP.icc)

# The start-up scripts of document JavaScript are the project's own: copied, so that they are installed as files.
set(scripts_dir ${PROJECT_SOURCE_DIR}/resources/JS)
file(GLOB_RECURSE scripts CONFIGURE_DEPENDS RELATIVE ${scripts_dir} ${scripts_dir}/*.js)
foreach(script IN LISTS scripts)
    configure_file(${scripts_dir}/${script} ${OVPDF_RESOURCES}/JS/${script} COPYONLY)
endforeach()
ovpdf_link_resource("${OVPDF_TESSDATA_DIR}" tessdata)

# The standard annotation icons are drawn here: a small program writes them from their source.
add_executable(ovpdf_make_icons ${PROJECT_SOURCE_DIR}/resources/icons/make_icons.cpp)
add_custom_command(OUTPUT ${OVPDF_RESOURCES}/icons.pdf
    COMMAND ovpdf_make_icons ${PROJECT_SOURCE_DIR}/resources/icons/icons.txt ${OVPDF_RESOURCES}/icons.pdf
    DEPENDS ovpdf_make_icons ${PROJECT_SOURCE_DIR}/resources/icons/icons.txt VERBATIM)
add_custom_target(ovpdf_resources ALL DEPENDS ${OVPDF_RESOURCES}/icons.pdf)
