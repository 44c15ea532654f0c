# The icon set of the panels: one SVG of our own per name of the icon store's
# table (toolkit/ui/icons.cpp), drawn with strokes on a 24-unit grid.
# rsvg-convert rasterises each at build time into the two PNGs the store
# reads (NAME_24.png and NAME_48.png, whose alpha is the mask) in
# TW_ICON_PNG_DIR, and tw_icon_resources(TARGET) embeds them as RCDATA
# resources NAME_24 and NAME_48 of a Windows program. A name of the table
# without its source fails the configuration.
set(icon_src ${CMAKE_CURRENT_LIST_DIR})
set(TW_ICON_PNG_DIR ${PROJECT_BINARY_DIR}/icons CACHE INTERNAL "the rasterised panel icons")

file(READ ${PROJECT_SOURCE_DIR}/toolkit/ui/icons.cpp icon_table)
string(REGEX MATCH "kNames\\[kIconCount\\] = {[^}]*}" icon_table "${icon_table}")
string(REGEX MATCHALL "\"[a-z0-9_]+\"" icon_names "${icon_table}")
list(TRANSFORM icon_names REPLACE "\"" "")
list(LENGTH icon_names icon_count)
if(icon_count EQUAL 0)
  message(FATAL_ERROR "icons: no names read from the icon store's table in toolkit/ui/icons.cpp")
endif()
set(icon_missing "")
foreach(name IN LISTS icon_names)
  if(NOT EXISTS ${icon_src}/${name}.svg)
    list(APPEND icon_missing ${name})
  endif()
endforeach()
if(icon_missing)
  list(JOIN icon_missing ", " icon_missing)
  message(FATAL_ERROR "icons: no source in assets/icons for: ${icon_missing}")
endif()

find_program(TW_RSVG_CONVERT rsvg-convert)
if(NOT TW_RSVG_CONVERT)
  message(FATAL_ERROR "icons: rsvg-convert is missing (Debian package librsvg2-bin; tools/bootstrap.sh installs it)")
endif()

set(icon_pngs "")
set(icon_rc "// The panel icons (generated from assets/icons).\n")
foreach(name IN LISTS icon_names)
  string(TOUPPER ${name} upper)
  foreach(size 24 48)
    set(png ${TW_ICON_PNG_DIR}/${name}_${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_ICON_PNG_DIR}
      COMMAND ${TW_RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png} ${icon_src}/${name}.svg
      DEPENDS ${icon_src}/${name}.svg
      VERBATIM)
    list(APPEND icon_pngs ${png})
    string(APPEND icon_rc "${upper}_${size} RCDATA \"${png}\"\n")
  endforeach()
endforeach()
add_custom_target(tw_icons ALL DEPENDS ${icon_pngs})
set(TW_ICON_RC ${PROJECT_BINARY_DIR}/icons/panel_icons.rc CACHE INTERNAL "the icons' resource script")
file(CONFIGURE OUTPUT ${TW_ICON_RC} CONTENT "${icon_rc}")
set(TW_ICON_PNGS ${icon_pngs} CACHE INTERNAL "the rasterised panel icons")

# Embeds the icon set in a Windows program or library.
function(tw_icon_resources target)
  if(NOT WIN32)
    return()
  endif()
  tw_module_resources(${target} ${TW_ICON_RC} ${TW_ICON_PNGS})
  add_dependencies(${target} tw_icons)
endfunction()
