include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ovpdf)

install(TARGETS ovpdf EXPORT ovpdf)
install(DIRECTORY include/pdf TYPE INCLUDE)
install(DIRECTORY ${OVPDF_RESOURCES} TYPE LIB)

install(EXPORT ovpdf NAMESPACE ovpdf:: FILE ovpdfConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(ovpdfConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ovpdfConfigVersion.cmake DESTINATION ${package_dir})

# The paths in the pkg-config file are relative to it, so that `cmake --install --prefix` can put it anywhere.
file(RELATIVE_PATH OVPDF_LIB_TO_INCLUDE ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/ovpdf.pc.in ovpdf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ovpdf.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
