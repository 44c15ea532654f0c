# The program's icon: our own picture (tarnwick_view.svg, on a 32-unit
# grid) rasterised by rsvg-convert at build time to the sizes Windows asks
# of a program icon (16, 24, 32, 48 and 256 pixels) and packed into one .ico
# by ImageMagick. tw_program_icon(TARGET) makes it the program's first icon
# group, resource 1: the one its window class loads and the one the file
# types' "PROGRAM,0" names.
function(tw_program_icon target)
  if(NOT WIN32)
    return()
  endif()
  enable_language(RC)
  target_sources(${target} PRIVATE ${TW_PROGRAM_ICON_RC})
  set_source_files_properties(${TW_PROGRAM_ICON_RC} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
    ${TW_PROGRAM_ICON})
  add_dependencies(${target} tw_program_icon)
endfunction()

if(NOT WIN32)
  return()
endif()
find_program(TW_IMAGEMAGICK_CONVERT NAMES convert-im6.q16 convert)
if(NOT TW_IMAGEMAGICK_CONVERT)
  message(FATAL_ERROR "program icon: ImageMagick's convert is missing (Debian package imagemagick; tools/bootstrap.sh installs it)")
endif()
set(program_icon_svg ${CMAKE_CURRENT_LIST_DIR}/tarnwick_view.svg)
set(program_icon_dir ${PROJECT_BINARY_DIR}/program_icon)
set(TW_PROGRAM_ICON ${program_icon_dir}/tarnwick_view.ico CACHE INTERNAL "the program's icon")
set(program_icon_steps COMMAND ${CMAKE_COMMAND} -E make_directory ${program_icon_dir})
set(program_icon_pngs "")
foreach(size 16 24 32 48 256)
  set(png ${program_icon_dir}/tarnwick_view_${size}.png)
  list(APPEND program_icon_steps
    COMMAND ${TW_RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png} ${program_icon_svg})
  list(APPEND program_icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${TW_PROGRAM_ICON}
  ${program_icon_steps}
  COMMAND ${TW_IMAGEMAGICK_CONVERT} ${program_icon_pngs} ${TW_PROGRAM_ICON}
  DEPENDS ${program_icon_svg}
  COMMENT "tarnwick_view.ico from assets/program_icon/tarnwick_view.svg"
  VERBATIM)
add_custom_target(tw_program_icon DEPENDS ${TW_PROGRAM_ICON})
set(TW_PROGRAM_ICON_RC ${program_icon_dir}/program_icon.rc CACHE INTERNAL "the program icon's resource script")
file(CONFIGURE OUTPUT ${TW_PROGRAM_ICON_RC} CONTENT "// The program's icon (generated from assets/program_icon).\n1 ICON \"${TW_PROGRAM_ICON}\"\n")
