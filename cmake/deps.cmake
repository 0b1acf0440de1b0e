# Imports the dependencies: prebuilt ones from the cache prefix, zlib from mingw's sysroot.
set(_p ${TESSARYN_DEPS})
foreach(_lib tinyxml yuv gtest gtest_main gmock)
  if(NOT EXISTS ${_p}/lib/lib${_lib}.a)
    message(FATAL_ERROR "missing ${_p}/lib/lib${_lib}.a: run tools/setup.sh")
  endif()
endforeach()

add_library(dep::tinyxml STATIC IMPORTED)
set_target_properties(dep::tinyxml PROPERTIES IMPORTED_LOCATION ${_p}/lib/libtinyxml.a
  INTERFACE_INCLUDE_DIRECTORIES ${_p}/include/tinyxml
  INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)

add_library(dep::yuv STATIC IMPORTED)
set_target_properties(dep::yuv PROPERTIES IMPORTED_LOCATION ${_p}/lib/libyuv.a
  INTERFACE_INCLUDE_DIRECTORIES ${_p}/include/libyuv-root)

add_library(dep::rapidjson INTERFACE IMPORTED)
set_target_properties(dep::rapidjson PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_p}/include/rapidjson-root)

# Full path on purpose: -lz would pick the import library and the DLL would need zlib1.dll.
add_library(dep::zlib STATIC IMPORTED)
set_target_properties(dep::zlib PROPERTIES IMPORTED_LOCATION /usr/i686-w64-mingw32/lib/libz.a)

add_library(dep::gtest STATIC IMPORTED)
set_target_properties(dep::gtest PROPERTIES IMPORTED_LOCATION ${_p}/lib/libgtest.a
  INTERFACE_INCLUDE_DIRECTORIES ${_p}/include)
add_library(dep::gmock STATIC IMPORTED)
set_target_properties(dep::gmock PROPERTIES IMPORTED_LOCATION ${_p}/lib/libgmock.a
  INTERFACE_INCLUDE_DIRECTORIES ${_p}/include INTERFACE_LINK_LIBRARIES dep::gtest)
add_library(dep::gtest_main STATIC IMPORTED)
set_target_properties(dep::gtest_main PROPERTIES IMPORTED_LOCATION ${_p}/lib/libgtest_main.a
  INTERFACE_LINK_LIBRARIES dep::gtest)
