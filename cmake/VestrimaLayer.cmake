# Headers are included by their layer's path ("link/device.h"). Each library exposes only its own
# folder under that name, through a folder of links in the build tree; a library sees the headers
# of the libraries it links and no others, so a lower layer that includes a higher one does not
# build.
function(vestrima_expose target include_path folder)
    set(root "${CMAKE_BINARY_DIR}/include/${target}")
    get_filename_component(parent "${root}/${include_path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${folder}" "${root}/${include_path}" SYMBOLIC)
    target_include_directories(${target} PUBLIC "${root}")
endfunction()

# vestrima_layer(NAME DEPS ...): one static library per layer from the .cpp files of the current
# folder, included as its path below src/. Sources are collected by glob so a new file needs no
# CMake edit.
function(vestrima_layer name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(${name} STATIC ${sources} ${headers})
    file(RELATIVE_PATH include_path "${CMAKE_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
    vestrima_expose(${name} "${include_path}" "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
