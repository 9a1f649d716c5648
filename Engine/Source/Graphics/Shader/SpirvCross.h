#pragma once
// SPIRV-Cross's C interface, opened by the first reflection of compiled SPIR-V rather than at the
// program's load: a program that only loads compiled shaders never needs it.
#include "Platform/LoadedObject.h"

#include <spirv_cross_c.h>

namespace TG {

#define TG_SPVC_CALLS(X) \
   X(spvc_compiler_build_combined_image_samplers) X(spvc_compiler_build_dummy_sampler_for_combined_images) \
   X(spvc_compiler_create_shader_resources) X(spvc_compiler_get_combined_image_samplers) \
   X(spvc_compiler_get_declared_struct_member_size) X(spvc_compiler_get_declared_struct_size) \
   X(spvc_compiler_get_decoration) X(spvc_compiler_get_decoration_string) X(spvc_compiler_get_execution_model) \
   X(spvc_compiler_get_member_name) X(spvc_compiler_get_name) X(spvc_compiler_get_type_handle) \
   X(spvc_compiler_has_member_decoration) X(spvc_compiler_type_struct_member_array_stride) \
   X(spvc_compiler_type_struct_member_matrix_stride) X(spvc_compiler_type_struct_member_offset) \
   X(spvc_context_create) X(spvc_context_create_compiler) X(spvc_context_destroy) X(spvc_context_parse_spirv) \
   X(spvc_context_set_error_callback) X(spvc_resources_get_builtin_resource_list_for_type) \
   X(spvc_resources_get_resource_list_for_type) X(spvc_type_get_array_dimension) X(spvc_type_get_base_type_id) \
   X(spvc_type_get_basetype) X(spvc_type_get_columns) X(spvc_type_get_member_type) \
   X(spvc_type_get_num_array_dimensions) X(spvc_type_get_num_member_types) X(spvc_type_get_vector_size)

TG_LIBRARY_CALLS(SpvcCalls, TG_SPVC_CALLS);

const SpvcCalls &Spvc(); // opens the library on the first call; ends the program when it or a call is missing

} // namespace TG
