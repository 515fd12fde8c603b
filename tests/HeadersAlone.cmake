# Each public header of the libraries compiles on its own: a generated source that includes
# only that header, compiled with the include paths, definitions and options of the library
# the header belongs to (read from the library, which need not be built first). One object
# library per library; haulwise_headers_alone builds them all. It is left out of the normal
# build: the test public_headers_compile_alone builds it.
add_custom_target(haulwise_headers_alone)

function(haulwise_headers_alone library)
  set(sources)
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${header})
    string(MAKE_C_IDENTIFIER ${name} id)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/headers_alone/${id}.cpp)
    # Written only when it changes, so that a new configure recompiles nothing.
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${name}\"\n")
    list(APPEND sources ${source})
  endforeach()
  set(target headers_alone_${library})
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_OPTIONS>)
  add_dependencies(haulwise_headers_alone ${target})
endfunction()

# The platform's headers go with the library that compiles their source file; one without a
# source file needs no more than the core.
file(GLOB platform_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*/*.h)
get_target_property(desktop_sources haulwise_platform_desktop SOURCES)
set(core_headers)
set(desktop_headers)
foreach(header IN LISTS platform_headers)
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/platform ${header})
  string(REGEX REPLACE "\\.h$" ".cpp" source ${name})
  if(source IN_LIST desktop_sources)
    list(APPEND desktop_headers ${header})
  else()
    list(APPEND core_headers ${header})
  endif()
endforeach()
haulwise_headers_alone(haulwise_platform ${core_headers})
haulwise_headers_alone(haulwise_platform_desktop ${desktop_headers})

foreach(library common downloadlist transfer pipeline)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${library}/*.h)
  haulwise_headers_alone(${library} ${headers})
endforeach()
