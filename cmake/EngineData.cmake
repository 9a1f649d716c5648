# Bin/Engine.pak packs the build-tree folder engine-data: the engine data generated at build time
# beside the files of Engine/Data (when there). A generator writes below TG_ENGINE_DATA_DIR and
# registers what it writes and the target that writes it, one line:
#   tg_engine_data(TARGET <target> FILES <file below TG_ENGINE_DATA_DIR>...)
# The pak is packed again whenever one of those files or of Engine/Data changes.
set(TG_ENGINE_DATA_DIR "${CMAKE_BINARY_DIR}/engine-data")
set(TG_ENGINE_PAK "${CMAKE_BINARY_DIR}/Bin/Engine.pak")

function(tg_engine_data)
  cmake_parse_arguments(ARG "" "TARGET" "FILES" ${ARGN})
  if(ARG_TARGET)
    set_property(GLOBAL APPEND PROPERTY TG_ENGINE_DATA_TARGETS ${ARG_TARGET})
  endif()
  set_property(GLOBAL APPEND PROPERTY TG_ENGINE_DATA_FILES ${ARG_FILES})
endfunction()

# Called once, after every generator has registered.
function(tg_engine_pak)
  get_property(targets GLOBAL PROPERTY TG_ENGINE_DATA_TARGETS)
  get_property(files GLOBAL PROPERTY TG_ENGINE_DATA_FILES)
  set(source_data "${PROJECT_SOURCE_DIR}/Engine/Data")
  set(copy_source_data "")
  set(source_files "")
  if(EXISTS "${source_data}")
    file(GLOB_RECURSE source_files CONFIGURE_DEPENDS "${source_data}/*")
    set(copy_source_data COMMAND ${CMAKE_COMMAND} -E copy_directory "${source_data}" "${TG_ENGINE_DATA_DIR}")
  endif()
  add_custom_command(OUTPUT "${TG_ENGINE_PAK}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TG_ENGINE_DATA_DIR}" "${CMAKE_BINARY_DIR}/Bin"
    ${copy_source_data}
    COMMAND $<TARGET_FILE:pakwriter> "${TG_ENGINE_PAK}" "${TG_ENGINE_DATA_DIR}"
    DEPENDS pakwriter ${files} ${source_files}
    COMMENT "Packing Bin/Engine.pak"
    VERBATIM)
  add_custom_target(EnginePak ALL DEPENDS "${TG_ENGINE_PAK}")
  if(targets)
    add_dependencies(EnginePak ${targets})
  endif()
endfunction()
