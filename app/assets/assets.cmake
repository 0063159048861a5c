# Pictures and translations of the application, compiled into one Qt resource of zavix_app.
#
# Every assets/<dir>/<name>.svg is rendered at build time to ":/assets/<dir>/<name>.png" at the
# size its width and height give, and to "<name>@2x.png" at twice that. All
# assets/translations/*.en-US.ts and *.ja-JP.ts are compiled into one catalogue per language,
# ":/assets/translations/app_en-US.qm" and "app_ja-JP.qm". New files are picked up without touching
# this file (the globs are checked at every build).
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

set(ZAVIX_ASSETS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/assets)
set(ZAVIX_ASSETS_OUT ${CMAKE_CURRENT_BINARY_DIR}/assets_gen)
set(zavix_assets_files)
set(zavix_assets_entries "")

file(GLOB_RECURSE zavix_svgs CONFIGURE_DEPENDS ${ZAVIX_ASSETS_SOURCE}/*.svg)
list(SORT zavix_svgs)
foreach(svg IN LISTS zavix_svgs)
  file(RELATIVE_PATH rel ${ZAVIX_ASSETS_SOURCE} ${svg})
  string(REGEX REPLACE "\\.svg$" "" stem "${rel}")
  set(png ${ZAVIX_ASSETS_OUT}/assets/${stem}.png)
  set(png2x ${ZAVIX_ASSETS_OUT}/assets/${stem}@2x.png)
  add_custom_command(OUTPUT ${png} ${png2x}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zavix_assetgen> ${svg} ${png} ${png2x}
    DEPENDS ${svg} zavix_assetgen
    COMMENT "Rendering assets/${stem}.png"
    VERBATIM)
  list(APPEND zavix_assets_files ${png} ${png2x})
  string(APPEND zavix_assets_entries "    <file>assets/${stem}.png</file>\n    <file>assets/${stem}@2x.png</file>\n")
endforeach()

foreach(lang en-US ja-JP)
  file(GLOB zavix_ts CONFIGURE_DEPENDS ${ZAVIX_ASSETS_SOURCE}/translations/*.${lang}.ts)
  list(SORT zavix_ts)
  if(NOT zavix_ts)
    continue()
  endif()
  set(qm ${ZAVIX_ASSETS_OUT}/assets/translations/app_${lang}.qm)
  # Id-based catalogues: qtTrId looks messages up by their id.
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAVIX_ASSETS_OUT}/assets/translations
    COMMAND Qt6::lrelease -silent -idbased ${zavix_ts} -qm ${qm}
    DEPENDS ${zavix_ts}
    COMMENT "Compiling the ${lang} translations"
    VERBATIM)
  list(APPEND zavix_assets_files ${qm})
  string(APPEND zavix_assets_entries "    <file>assets/translations/app_${lang}.qm</file>\n")
endforeach()

set(zavix_assets_qrc ${ZAVIX_ASSETS_OUT}/zavix_assets.qrc)
file(GENERATE OUTPUT ${zavix_assets_qrc}
  CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${zavix_assets_entries}  </qresource>\n</RCC>\n")
set(zavix_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_zavix_assets.cpp)
add_custom_command(OUTPUT ${zavix_assets_cpp}
  COMMAND Qt6::rcc --name zavix_assets --output ${zavix_assets_cpp} ${zavix_assets_qrc}
  DEPENDS ${zavix_assets_qrc} ${zavix_assets_files}
  COMMENT "Compiling the application's resource"
  VERBATIM)
set_source_files_properties(${zavix_assets_cpp} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
# zavix_app is a static library: an archive member nobody references would be left out. The
# resource's object goes straight onto the link line of everything that links zavix_app, where its
# static initialiser registers it; initAppResources() registers it again, harmlessly, for code
# that wants to be sure.
add_library(zavix_app_assets OBJECT ${zavix_assets_cpp})
target_link_libraries(zavix_app_assets PRIVATE Qt6::Core)
target_link_libraries(zavix_app INTERFACE "$<TARGET_OBJECTS:zavix_app_assets>")
add_dependencies(zavix_app zavix_app_assets)
