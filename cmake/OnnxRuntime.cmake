# The ONNX Runtime the optimiser's learned-model filter runs on: a prebuilt runtime library and its C API
# headers in a folder of the project (scripts/install-onnxruntime.sh puts them there; a configure that
# finds the folder incomplete runs that script itself). Linked as -lonnxruntime with an rpath, so the
# libraries and tests find it without any system-wide install.
set(OSTREL_ONNXRUNTIME_DIR "${CMAKE_SOURCE_DIR}/.deps/onnxruntime" CACHE PATH "Folder holding ONNX Runtime's lib/ and include/")

set(_ort_header "${OSTREL_ONNXRUNTIME_DIR}/include/onnxruntime/onnxruntime_c_api.h")
set(_ort_library "${OSTREL_ONNXRUNTIME_DIR}/lib/libonnxruntime.so")
if(NOT EXISTS "${_ort_header}" OR NOT EXISTS "${_ort_library}")
  message(STATUS "ONNX Runtime not found in ${OSTREL_ONNXRUNTIME_DIR}: installing it there")
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/install-onnxruntime.sh" "${OSTREL_ONNXRUNTIME_DIR}"
                  RESULT_VARIABLE _ort_result)
  if(NOT _ort_result EQUAL 0 OR NOT EXISTS "${_ort_header}" OR NOT EXISTS "${_ort_library}")
    message(FATAL_ERROR "ONNX Runtime could not be installed into ${OSTREL_ONNXRUNTIME_DIR} "
                        "(scripts/install-onnxruntime.sh failed)")
  endif()
endif()

add_library(ostrel_onnxruntime INTERFACE IMPORTED)
target_include_directories(ostrel_onnxruntime SYSTEM INTERFACE "${OSTREL_ONNXRUNTIME_DIR}/include/onnxruntime")
target_link_directories(ostrel_onnxruntime INTERFACE "${OSTREL_ONNXRUNTIME_DIR}/lib")
target_link_libraries(ostrel_onnxruntime INTERFACE onnxruntime)
target_link_options(ostrel_onnxruntime INTERFACE "LINKER:-rpath,${OSTREL_ONNXRUNTIME_DIR}/lib")
