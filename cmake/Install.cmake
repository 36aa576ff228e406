include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ovpdf)

install(TARGETS ovpdf EXPORT ovpdf)
install(DIRECTORY include/pdf TYPE INCLUDE)
install(DIRECTORY ${OVPDF_RESOURCES} DESTINATION ${CMAKE_INSTALL_LIBDIR}/ovpdf)

install(EXPORT ovpdf NAMESPACE ovpdf:: FILE ovpdfConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(ovpdfConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ovpdfConfigVersion.cmake DESTINATION ${package_dir})

# The pkg-config file names the prefix that `cmake --install --prefix` chooses, so it is written when installing.
install(CODE "
    set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PROJECT_VERSION ${PROJECT_VERSION})
    set(OVPDF_LIBDIR ${CMAKE_INSTALL_LIBDIR})
    set(OVPDF_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/ovpdf.pc.in ${PROJECT_BINARY_DIR}/ovpdf.pc @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/ovpdf.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
