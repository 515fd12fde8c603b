# Builds this project as part of another tree, as packagers and superbuilds add
# it: a small outer project that adds it with add_subdirectory, configured and
# built (programs and plug-ins only) in a folder of its own.
#   cmake -DSOURCE=<this project> -DWORK=<folder> [-DBUILD_TYPE=...] -P OuterProject.cmake
foreach(var SOURCE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE RelWithDebInfo)
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/outer)
file(WRITE ${WORK}/outer/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(OuterTree LANGUAGES C CXX)
add_subdirectory(\"${SOURCE}\" haulwise)
")

# A compiler launcher (ccache) set in the environment is taken by CMake itself.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/outer -B ${WORK}/build -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          -DHAULWISE_TESTS=OFF -DHAULWISE_BENCH=OFF
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the outer project does not configure")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK}/build -j4 --target
          HaulwiseDownloadManager HaulwiseDownloadManagerHelper HaulwiseDownloaderBHO Glimtray
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the project does not build inside the outer project")
endif()
# Side by side in the project's own program folder, with what they load and open.
foreach(file HaulwiseDownloadManager HaulwiseDownloadManagerHelper HaulwiseDownloadManagerHost
             linkcatcher@haulwise-download-manager.xpi libHaulwiseDownloaderBHO.so Glimtray.so
             libhaulwise_platform.so libhaulwise_platform_desktop.so Help.html "IE Integeration/IEExt.htm"
             "Mozz Integration/manifest.json")
  if(NOT EXISTS "${WORK}/build/haulwise/bin/${file}")
    message(FATAL_ERROR "haulwise/bin/${file} was not built")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
