# Assembles "ovpdf/Resources" beside the library, as it is installed under the library directory, from links to files that the system's packages install.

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
ovpdf_link_resource("${OVPDF_TESSDATA_DIR}" tessdata)
