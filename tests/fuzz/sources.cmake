# The parsers of outside bytes that the fuzz targets explore and their regression tests replay,
# compiled again with the sanitizers (and, for fuzzing, the coverage instrumentation).
set(zavix_fuzzed_media_sources
  media/diagnostics.cpp
  media/ffmpeg_util.cpp
  media/drv_record.cpp
  media/rcv.cpp
  media/drv_file.cpp
  media/text_util.cpp
  media/subtitle_extract.cpp
  media/osd_records.cpp
  media/osd_render.cpp
  media/h264_scan.cpp)
# The telemetry and driving-record models, what the panel derives from them, and the recording
# file-name grammar (whose class needs its meta-object code, hence the header).
set(zavix_fuzzed_app_sources
  app/model/json_fields.cpp
  app/model/subtitle_data/data_struct_abstract.cpp
  app/model/subtitle_data/mp4/tlgx_data_struct.cpp
  app/model/subtitle_data/mp4/vigl_data_struct.cpp
  app/model/report/drv/event_data.cpp
  app/model/report/drv/frame_data.cpp
  app/model/report/drv/drv_data_struct.cpp
  app/view_model/controller/info/subtitle_map.cpp
  app/view_model/controller/info/flavor/view_model_subtitle_info_common.cpp
  app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.cpp
  app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.cpp
  app/view_model/controller/file_list/side_bar_controller.cpp
  app/view_model/controller/file_list/side_bar_controller.h)
list(TRANSFORM zavix_fuzzed_media_sources PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM zavix_fuzzed_app_sources PREPEND ${CMAKE_SOURCE_DIR}/)

# float-cast-overflow is not part of gcc's "undefined"; the telemetry is full of reals.
set(zavix_sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
  -fno-omit-frame-pointer)

find_package(nlohmann_json 3 REQUIRED)

# zavix_sanitized_libraries(PREFIX [COVERAGE]): PREFIX_media, PREFIX_app and PREFIX_checks_media,
# PREFIX_checks_app, the checks of tests/fuzz/checks linked to the sanitized parsers.
function(zavix_sanitized_libraries prefix)
  set(instrument ${zavix_sanitizers})
  if(ARGN STREQUAL "COVERAGE")
    list(APPEND instrument -fsanitize=fuzzer-no-link)
  endif()
  add_library(${prefix}_media STATIC ${zavix_fuzzed_media_sources})
  target_compile_options(${prefix}_media PUBLIC ${zavix_sanitizers} PRIVATE ${instrument})
  target_link_options(${prefix}_media PUBLIC ${zavix_sanitizers})
  target_link_libraries(${prefix}_media PUBLIC PkgConfig::FFMPEG PkgConfig::JSONC PkgConfig::PANGOCAIRO
    PRIVATE nlohmann_json::nlohmann_json)

  add_library(${prefix}_app STATIC ${zavix_fuzzed_app_sources})
  set_target_properties(${prefix}_app PROPERTIES AUTOMOC ON)
  target_compile_options(${prefix}_app PUBLIC ${zavix_sanitizers} PRIVATE ${instrument})
  target_link_options(${prefix}_app PUBLIC ${zavix_sanitizers})
  target_link_libraries(${prefix}_app PUBLIC Qt6::Core nlohmann_json::nlohmann_json)

  # The JSON reader of the checks is not what is explored, and reading every reply with it would
  # cost more than the code under test: it carries no instrumentation at all.
  add_library(${prefix}_json STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/checks/json_check.cpp)
  target_link_libraries(${prefix}_json PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::JSONC)

  add_library(${prefix}_checks_media STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/checks/media_checks.cpp)
  target_link_libraries(${prefix}_checks_media PUBLIC ${prefix}_media ${prefix}_json)
  add_library(${prefix}_checks_app STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/checks/app_checks.cpp)
  target_link_libraries(${prefix}_checks_app PUBLIC ${prefix}_app ${prefix}_json)
endfunction()
