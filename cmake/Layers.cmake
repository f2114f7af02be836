# Each library exports only its own headers, and a target sees only the
# headers of the libraries it links.
#
# The headers stay where they are, under src/FOLDER/. When the build is
# configured, the headers a library exports are linked (symbolic links) into
# build/layers/TARGET/public/FOLDER/, its one public include directory, and
# the headers it keeps to itself into build/layers/TARGET/private/FOLDER/,
# which only its own sources (and its tests, through orlinex_sees_private)
# see. There is no include directory common to all targets: an include of a
# header of a library the target does not link fails to compile ("No such
# file or directory"). Toolkit headers (<gtk/…>, <gdk/…>, <webkit/…>) are
# reachable only from targets that link GTK or WebKit, and
# orlinex_check_display_free() stops the configuration when a library other
# than the window's links either.

# orlinex_headers(TARGET [PUBLIC header...] [PRIVATE header...] [OTHERS header...]
#                 [EXPORTS header...])
# Headers are named relative to the calling folder. Without PUBLIC, every
# header under the folder (its subfolders included) is public but those named
# in PRIVATE and those of another target of the folder (OTHERS).
# EXPORTS names headers of the libraries the target links PRIVATE, relative to
# src/, that its own public headers include: they join its public headers, so
# that a library linking it sees them and nothing else of those libraries.
function(orlinex_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE;OTHERS;EXPORTS")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(arg_PUBLIC)
    set(public ${arg_PUBLIC})
  else()
    file(GLOB_RECURSE public RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(arg_PRIVATE OR arg_OTHERS)
      list(REMOVE_ITEM public ${arg_PRIVATE} ${arg_OTHERS})
    endif()
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  foreach(kind public private)
    set(headers ${${kind}})
    if(kind STREQUAL "private")
      set(headers ${arg_PRIVATE})
    endif()
    file(MAKE_DIRECTORY ${root}/${kind}/${folder})
    foreach(header ${headers})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${target}: no header ${folder}/${header}")
      endif()
      get_filename_component(dir ${root}/${kind}/${folder}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${kind}/${folder}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  foreach(header ${arg_EXPORTS})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
      message(FATAL_ERROR "${target}: no header ${header} to export")
    endif()
    get_filename_component(dir ${root}/public/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${root}/public/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    target_include_directories(${target} PUBLIC ${root}/public PRIVATE ${root}/private)
  endif()
endfunction()

# A library's tests may look at its private headers too.
function(orlinex_sees_private target library)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/${library}/private)
endfunction()

# Every library target reachable from `target` through its link libraries.
function(orlinex_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    # Imported targets are seen only in their own folder: their names are
    # kept, but only targets visible here are followed further.
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link ${links} ${interface})
      if(link AND NOT link MATCHES "NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Stops the configuration when a display-free library links a toolkit: those
# are all of src/ but the window (src/platform).
function(orlinex_check_display_free)
  set(toolkits PkgConfig::GTK4 PkgConfig::WEBKIT PkgConfig::GTK4_X11)
  foreach(dir core bridge assets image exec net commands host keyring app)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/src/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "LIBRARY$")
        continue()
      endif()
      orlinex_link_closure(${target} closure)
      foreach(toolkit ${toolkits})
        if(toolkit IN_LIST closure)
          message(FATAL_ERROR "${target} (src/${dir}) links ${toolkit}, itself or through a library it links: only the window (src/platform) may use the toolkit")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
