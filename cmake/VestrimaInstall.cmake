# Install rules. An installed program finds its data in ../share/vestrima beside its bin/ folder;
# in the build tree the same files stay beside the executables.
include(GNUInstallDirs)

set(VESTRIMA_DATA_DIR "${CMAKE_INSTALL_DATADIR}/vestrima")
set(VESTRIMA_MAINTAINER "Vestrima developers <vestrima@tarvik.org>")
set(VESTRIMA_RELEASE_DATE "2026-12-15")
set(VESTRIMA_APP_ID "org.tarvik.Vestrima")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(packaging "${CMAKE_SOURCE_DIR}/packaging")
set(generated "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${generated}")

install(TARGETS vestrima vestrima-cli vestrima-sim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The PDF drawing module, found by the programs in ../lib/vestrima from their own folder.
install(TARGETS vestrima-pdf LIBRARY DESTINATION lib/vestrima
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB lang_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/lang/*.lng")
install(FILES ${lang_files} "${CMAKE_BINARY_DIR}/bin/about.bmp"
        DESTINATION "${VESTRIMA_DATA_DIR}")
install(DIRECTORY "${packaging}/FlashLoader" DESTINATION "${VESTRIMA_DATA_DIR}")
# The stm32flash wrapper: the flash tool when the user named none, put none into FlashLoader/
# and stm32flash is installed. The build tree has it in the same place beside bin/.
install(PROGRAMS "${CMAKE_SOURCE_DIR}/scripts/flash-loader/STMFlashLoader.exe"
        DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/vestrima" RENAME stm32flash-loader)
configure_file("${CMAKE_SOURCE_DIR}/scripts/flash-loader/STMFlashLoader.exe"
               "${CMAKE_BINARY_DIR}/libexec/vestrima/stm32flash-loader" COPYONLY)
# Seat access to the usual USB serial adapters, and ModemManager kept off them. udev reads rules
# from lib/udev/rules.d under the prefix (/usr on Debian).
install(FILES "${packaging}/udev/70-vestrima-serial.rules"
        DESTINATION lib/udev/rules.d)

# Desktop entry, AppStream metadata and the icon: a hand-made SVG and bitmaps drawn at build time
# from the same shapes.
install(FILES "${packaging}/${VESTRIMA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${packaging}/${VESTRIMA_APP_ID}.metainfo.xml"
               "${generated}/${VESTRIMA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${generated}/${VESTRIMA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${packaging}/vestrima.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

add_executable(vestrima-make-icon "${packaging}/make_icon.cpp")
target_link_libraries(vestrima-make-icon PRIVATE Qt6::Gui)
set_target_properties(vestrima-make-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                    "${CMAKE_BINARY_DIR}/tools")
set(icon_files)
foreach(size 48 128 256)
    set(icon "${generated}/icons/${size}/vestrima.png")
    add_custom_command(
        OUTPUT "${icon}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${generated}/icons/${size}"
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:vestrima-make-icon> ${size} "${icon}"
        DEPENDS vestrima-make-icon
        COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND icon_files "${icon}")
    install(FILES "${icon}"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# Manual pages and the package's documentation, compressed as Debian wants them (gzip -9n: no
# name or time stamp inside, so the same sources give the same bytes).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VESTRIMA_DEB_VERSION "${PROJECT_VERSION}-1")
configure_file("${packaging}/changelog.Debian.in" "${generated}/changelog.Debian" @ONLY)
set(compressed_files)
foreach(page vestrima vestrima-sim)
    configure_file("${packaging}/${page}.1" "${generated}/${page}.1" @ONLY)
    list(APPEND compressed_files "${generated}/${page}.1")
endforeach()
# vestrima-cli's page and completions are written from its command table (src/app/cli).
set(cli_docs "${generated}/cli")
list(APPEND compressed_files "${cli_docs}/vestrima-cli.1")
list(APPEND compressed_files "${generated}/changelog.Debian")
set(compressed_outputs)
foreach(f ${compressed_files})
    add_custom_command(
        OUTPUT "${f}.gz"
        COMMAND ${GZIP_PROGRAM} -9nf -k "${f}"
        DEPENDS "${f}"
        COMMENT "Compressing ${f}")
    list(APPEND compressed_outputs "${f}.gz")
endforeach()
install(FILES "${generated}/vestrima.1.gz" "${cli_docs}/vestrima-cli.1.gz"
              "${generated}/vestrima-sim.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${generated}/changelog.Debian.gz" "${packaging}/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vestrima")
# The task guides beside the pictures they show (a guide links "../picture.png"), and the JSON
# Schemas of the configuration file and of every --json output.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/user" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vestrima"
        FILES_MATCHING PATTERN "*.md")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vestrima"
        FILES_MATCHING PATTERN "*.png" PATTERN "*.md" PATTERN "it" EXCLUDE PATTERN "dev" EXCLUDE
        PATTERN "schema" EXCLUDE PATTERN "user" EXCLUDE)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/schema" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vestrima"
        FILES_MATCHING PATTERN "*.schema.json")

install(FILES "${cli_docs}/vestrima-cli.bash" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME vestrima-cli)
install(FILES "${cli_docs}/_vestrima-cli" DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions")
install(FILES "${cli_docs}/vestrima-cli.fish"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")

add_custom_target(vestrima_install_files ALL DEPENDS ${icon_files} ${compressed_outputs})
add_dependencies(vestrima_install_files vestrima_cli_docs)

# Installs into a folder of the build tree and starts the programs from there (in the plain
# build only: the sanitizer builds test the same code through the other tests).
if(VESTRIMA_BUILD_TESTS AND NOT VESTRIMA_SANITIZE AND NOT VESTRIMA_TSAN)
    set(root "${CMAKE_BINARY_DIR}/install-test")
    add_test(NAME installed_programs
             COMMAND bash -c "rm -rf \"$1\" && \"$2\" --install \"$3\" --prefix \"$1/usr\" >/dev/null && \"$4\" \"$1/usr\""
                     installed_programs "${root}" "${CMAKE_COMMAND}" "${CMAKE_BINARY_DIR}"
                     "${packaging}/check-installed")
    set_tests_properties(installed_programs PROPERTIES LABELS package TIMEOUT 120)
endif()
