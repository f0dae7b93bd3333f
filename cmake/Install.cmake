# What `cmake --install` puts under the prefix, following the freedesktop desktop-entry and
# icon-theme specifications:
#   lib/brantholm/             the program and its libraries, with its data folder (the module
#                              and the installation settings), which it finds beside itself
#   share/applications/        the desktop entry, which starts the program by its full path
#   share/icons/hicolor/       the icon: the drawing under scalable/, renderings at each size
# and polkit's action file where polkit reads it (see plugins/local_auth).
include(GNUInstallDirs)
set(BRANTHOLM_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/brantholm")

# Every shared library of the plugins, also ones added later.
function(brantholm_collect_shared_libraries dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    brantholm_collect_shared_libraries(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
brantholm_collect_shared_libraries(${PROJECT_SOURCE_DIR}/plugins BRANTHOLM_PLUGIN_LIBRARIES)

install(TARGETS Brantholm brantholm_engine ${BRANTHOLM_PLUGIN_LIBRARIES}
  RUNTIME DESTINATION ${BRANTHOLM_PROGRAM_DIR}
  LIBRARY DESTINATION ${BRANTHOLM_PROGRAM_DIR})
install(TARGETS app camera LIBRARY DESTINATION ${BRANTHOLM_PROGRAM_DIR}/data)
if(TARGET bluetooth)
  install(TARGETS bluetooth LIBRARY DESTINATION ${BRANTHOLM_PROGRAM_DIR}/data)
endif()
install(FILES ${BRANTHOLM_ICON_DIR}/64.png DESTINATION ${BRANTHOLM_PROGRAM_DIR}/data/assets
  RENAME tray_icon.png)
install(FILES ${PROJECT_SOURCE_DIR}/app/data/settings.json DESTINATION ${BRANTHOLM_PROGRAM_DIR}/data)

install(FILES ${BRANTHOLM_ICON_SVG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS BRANTHOLM_ICON_SIZES)
  install(FILES ${BRANTHOLM_ICON_DIR}/${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${BRANTHOLM_APP_ID}.png)
endforeach()

# The desktop entry: its comment is the tagline in every language of the message tables; the
# program's path is written at install time, for the prefix the installation uses.
set(tables ${PROJECT_SOURCE_DIR}/app/l10n)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${tables}/messages/10_shell.json)
file(READ ${tables}/messages/10_shell.json messages)
string(JSON tagline GET "${messages}" appTagline en)
set(BRANTHOLM_ENTRY_COMMENTS "Comment=${tagline}")
file(GLOB translations CONFIGURE_DEPENDS ${tables}/translations/*.json)
list(SORT translations)
foreach(file IN LISTS translations)
  get_filename_component(locale ${file} NAME_WE)
  # The tables' locale names as desktop entries spell them (lang_COUNTRY).
  string(REPLACE "_Hant" "" locale "${locale}")
  file(READ ${file} table)
  string(JSON tagline ERROR_VARIABLE missing GET "${table}" appTagline)
  if(NOT missing)
    string(APPEND BRANTHOLM_ENTRY_COMMENTS "\nComment[${locale}]=${tagline}")
  endif()
endforeach()
set(BRANTHOLM_ENTRY_NAME ${BRANTHOLM_APP_ID}.desktop)
set(BRANTHOLM_ENTRY_TEMPLATE ${CMAKE_BINARY_DIR}/${BRANTHOLM_ENTRY_NAME}.in)
configure_file(${PROJECT_SOURCE_DIR}/runner/linux/desktop/${BRANTHOLM_ENTRY_NAME}.in
  ${BRANTHOLM_ENTRY_TEMPLATE} @ONLY)
install(CODE "
  set(BRANTHOLM_ENTRY_TEMPLATE \"${BRANTHOLM_ENTRY_TEMPLATE}\")
  set(BRANTHOLM_ENTRY_NAME \"${BRANTHOLM_ENTRY_NAME}\")
  set(BRANTHOLM_PROGRAM_DIR \"${BRANTHOLM_PROGRAM_DIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")
