# The templates, scripts and help texts that ship with the program, kept as
# text resources of the programs that carry the viewer window:
# TEMPLATE_INDEX, SCRIPT_INDEX and HELP_INDEX name them one stem a line
# after their first line, and each is TEMPLATE_<STEM> (a template file),
# SCRIPT_<STEM> (a twd script) or HELP_<STEM> (a card's help page).
set(shipped_src ${CMAKE_CURRENT_LIST_DIR})
set(shipped_rc "// The shipped templates, scripts and help texts (generated from assets/shipped).\n")
set(shipped_files "")
foreach(kind template script help)
  if(kind STREQUAL "template")
    set(folder ${shipped_src}/templates)
    set(extension twtemplate)
  elseif(kind STREQUAL "script")
    set(folder ${shipped_src}/scripts)
    set(extension twds)
  else()
    set(folder ${shipped_src}/help)
    set(extension md)
  endif()
  string(TOUPPER ${kind} upper_kind)
  # A stem added to an index must reach the resource script without a
  # manual re-configure.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder}/index.txt)
  file(STRINGS ${folder}/index.txt stems)
  list(REMOVE_AT stems 0)
  string(APPEND shipped_rc "${upper_kind}_INDEX RCDATA \"${folder}/index.txt\"\n")
  list(APPEND shipped_files ${folder}/index.txt)
  foreach(stem IN LISTS stems)
    if(NOT EXISTS ${folder}/${stem}.${extension})
      message(FATAL_ERROR "shipped: ${folder}/index.txt names ${stem}, which has no .${extension} file")
    endif()
    string(TOUPPER ${stem} upper)
    string(APPEND shipped_rc "${upper_kind}_${upper} RCDATA \"${folder}/${stem}.${extension}\"\n")
    list(APPEND shipped_files ${folder}/${stem}.${extension})
  endforeach()
endforeach()
set(TW_SHIPPED_RC ${PROJECT_BINARY_DIR}/shipped/shipped_texts.rc CACHE INTERNAL "the shipped texts' resource script")
set(TW_SHIPPED_FILES ${shipped_files} CACHE INTERNAL "the shipped templates and scripts")
file(CONFIGURE OUTPUT ${TW_SHIPPED_RC} CONTENT "${shipped_rc}")

# Embeds the shipped templates and scripts in a Windows program or library.
function(tw_shipped_texts target)
  if(NOT WIN32)
    return()
  endif()
  tw_module_resources(${target} ${TW_SHIPPED_RC} ${TW_SHIPPED_FILES})
endfunction()
