# The one version of a build: the project's version and the number of commits of the source tree
# when it was configured ("0.1.0.412"). The package, the metainfo release, `--version` and the
# viewer's "Version" menu all show this text.
find_package(Git QUIET)
set(ZAVIX_BUILD_NUMBER 0)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE zavix_commit_count OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zavix_git_result ERROR_QUIET)
  if(zavix_git_result EQUAL 0 AND zavix_commit_count MATCHES "^[0-9]+$")
    set(ZAVIX_BUILD_NUMBER ${zavix_commit_count})
  endif()
endif()
set(ZAVIX_VERSION_FULL "${PROJECT_VERSION}.${ZAVIX_BUILD_NUMBER}")

# The release date: the commit's own date, so that two builds of one commit agree; without git,
# the configure date (CMake takes SOURCE_DATE_EPOCH into account there).
set(ZAVIX_RELEASE_DATE "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE ZAVIX_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zavix_git_result ERROR_QUIET)
  if(NOT zavix_git_result EQUAL 0 OR NOT ZAVIX_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    set(ZAVIX_RELEASE_DATE "")
  endif()
endif()
if(ZAVIX_RELEASE_DATE STREQUAL "")
  string(TIMESTAMP ZAVIX_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

# The same moment as a Debian changelog writes it.
set(ZAVIX_RELEASE_STAMP "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE ZAVIX_RELEASE_STAMP OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zavix_git_result ERROR_QUIET)
  if(NOT zavix_git_result EQUAL 0)
    set(ZAVIX_RELEASE_STAMP "")
  endif()
endif()
if(ZAVIX_RELEASE_STAMP STREQUAL "")
  string(TIMESTAMP ZAVIX_RELEASE_STAMP "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
string(SUBSTRING "${ZAVIX_RELEASE_DATE}" 0 4 ZAVIX_COPYRIGHT_YEAR)
