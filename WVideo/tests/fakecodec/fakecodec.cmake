# Our fake codec modules, as real DLLs: the seven beside the video library's test program,
# and folders of their own for the cases that need other sets.
set(_fake_dir ${CMAKE_CURRENT_LIST_DIR})
set(_fake_names Sorvane Beltrove Dunmarsh Quillon Fenwater Ambrisol Taldrane)
set(_fake_targets)

function(fake_codec_module target name index outdir)
  add_library(${target} SHARED ${_fake_dir}/FakeCodec.cpp ${_fake_dir}/FakeCodec.def)
  target_compile_definitions(${target} PRIVATE FAKE_MODULE_INDEX=${index})
  target_link_libraries(${target} PRIVATE tessaryn_options)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${outdir} ARCHIVE_OUTPUT_DIRECTORY ${outdir})
endfunction()

set(_i 0)
foreach(_name ${_fake_names})
  fake_codec_module(fakecodec_${_name} ${_name} ${_i} ${CMAKE_CURRENT_BINARY_DIR})
  list(APPEND _fake_targets fakecodec_${_name})
  math(EXPR _i "${_i} + 1")
endforeach()

# Only the software H.264 encoder.
fake_codec_module(fakecodec_only_Beltrove Beltrove 1 ${CMAKE_CURRENT_BINARY_DIR}/codecs_beltrove)
list(APPEND _fake_targets fakecodec_only_Beltrove)

# The software H.264 encoder importing from a module that lies only in its own folder.
set(_dep_dir ${CMAKE_CURRENT_BINARY_DIR}/codecs_dependent)
add_library(fakecodec_dependency SHARED ${_fake_dir}/FakeDependency.cpp)
target_link_libraries(fakecodec_dependency PRIVATE tessaryn_options)
set_target_properties(fakecodec_dependency PROPERTIES PREFIX "" OUTPUT_NAME FakeDependency
  RUNTIME_OUTPUT_DIRECTORY ${_dep_dir} ARCHIVE_OUTPUT_DIRECTORY ${_dep_dir}/lib)
fake_codec_module(fakecodec_dependent_Beltrove Beltrove 1 ${_dep_dir})
target_compile_definitions(fakecodec_dependent_Beltrove PRIVATE FAKE_NEEDS_DEPENDENCY)
target_link_libraries(fakecodec_dependent_Beltrove PRIVATE fakecodec_dependency)
list(APPEND _fake_targets fakecodec_dependency fakecodec_dependent_Beltrove)

# No codec module at all: a module without the exports, whose folder holds nothing else.
add_library(fakecodec_anchor SHARED ${_fake_dir}/NoExports.cpp)
target_link_libraries(fakecodec_anchor PRIVATE tessaryn_options)
set_target_properties(fakecodec_anchor PROPERTIES PREFIX "" OUTPUT_NAME Anchor
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/codecs_none
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/codecs_none)
list(APPEND _fake_targets fakecodec_anchor)
add_library(fakecodec_dependent_anchor SHARED ${_fake_dir}/NoExports.cpp)
target_link_libraries(fakecodec_dependent_anchor PRIVATE tessaryn_options)
set_target_properties(fakecodec_dependent_anchor PROPERTIES PREFIX "" OUTPUT_NAME Anchor
  RUNTIME_OUTPUT_DIRECTORY ${_dep_dir} ARCHIVE_OUTPUT_DIRECTORY ${_dep_dir}/lib)
list(APPEND _fake_targets fakecodec_dependent_anchor)

# A module of a codec module's name that has neither export.
add_library(fakecodec_noexports SHARED ${_fake_dir}/NoExports.cpp)
target_link_libraries(fakecodec_noexports PRIVATE tessaryn_options)
set_target_properties(fakecodec_noexports PROPERTIES PREFIX "" OUTPUT_NAME Beltrove
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/codecs_noexports
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/codecs_noexports)
list(APPEND _fake_targets fakecodec_noexports)

if(TARGET wvideo_tests)
  add_dependencies(wvideo_tests ${_fake_targets})
endif()
