# volk from Debian's sources, built once: every GPU library and test links it, nothing links the
# Vulkan loader, which volk (or SDL, in the engine) loads at run time.
find_path(VOLK_INCLUDE_DIR volk.h REQUIRED)
find_file(VOLK_SOURCE volk.c PATHS "${VOLK_INCLUDE_DIR}" NO_DEFAULT_PATH REQUIRED)
add_library(TGVolk STATIC "${VOLK_SOURCE}")
target_include_directories(TGVolk SYSTEM PUBLIC "${VOLK_INCLUDE_DIR}")
target_compile_definitions(TGVolk PUBLIC VK_NO_PROTOTYPES)
target_link_libraries(TGVolk PUBLIC ${CMAKE_DL_LIBS})
