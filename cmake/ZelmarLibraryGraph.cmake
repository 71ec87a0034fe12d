# The library graph of the build, checked when CMake configures: a library that needs itself
# through others (a -> b -> a) stops the configuration with the cycle named.
#
#   zelmar_check_library_graph()         after every folder is added, in the top CMakeLists.txt
#
# The graph's nodes are the libraries defined in this build (static, shared, module, object and
# interface libraries); its edges are what each one links, privately or publicly. Imported targets
# (GoogleTest, Qt, ...) cannot link ours back and are left out.
# The graph is also written to library-graph.txt in the build folder, where scripts/check_links.py
# compares it with what the libraries' object code needs.

# Every target defined in `dir` and the folders below it.
function(_zelmar_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zelmar_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The libraries of this build that `target` links directly.
function(_zelmar_library_links target libraries out)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(links "")
  foreach(item IN LISTS items)
    # A private link of a static library reaches its users as $<LINK_ONLY:name>.
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    # Links made from another folder are fenced with ::@(folder) ... ::@ markers; other generator
    # expressions and plain flags name no target.
    if(item MATCHES "^::@" OR item MATCHES "\\$<")
      continue()
    endif()
    if(TARGET "${item}")
      get_target_property(aliased "${item}" ALIASED_TARGET)
      if(aliased)
        set(item "${aliased}")
      endif()
    endif()
    if(item IN_LIST libraries)
      list(APPEND links "${item}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(zelmar_check_library_graph)
  _zelmar_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(libraries "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    if(NOT imported AND type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
      list(APPEND libraries ${t})
    endif()
  endforeach()
  set(graph "")
  foreach(lib IN LISTS libraries)
    _zelmar_library_links(${lib} "${libraries}" links)
    set(edges_${lib} ${links})
    # One line per library for the link-closure check (scripts/check_links.py): name, type, the
    # files that hold its code, and the libraries it links.
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      set(files "$<JOIN:$<TARGET_OBJECTS:${lib}>,;>")
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      set(files "")
    else()
      set(files "$<TARGET_FILE:${lib}>")
    endif()
    list(JOIN links ";" deps)
    string(APPEND graph "${lib}\t${type}\t${files}\t${deps}\n")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/library-graph.txt" CONTENT "${graph}")

  # Peel off, again and again, every library that links none of the libraries still left. What
  # cannot be peeled off lies on a cycle or leads into one.
  set(left ${libraries})
  while(TRUE)
    set(peeled "")
    foreach(lib IN LISTS left)
      set(blocked FALSE)
      foreach(dep IN LISTS edges_${lib})
        if(dep IN_LIST left)
          set(blocked TRUE)
          break()
        endif()
      endforeach()
      if(NOT blocked)
        list(APPEND peeled ${lib})
      endif()
    endforeach()
    if(NOT peeled)
      break()
    endif()
    list(REMOVE_ITEM left ${peeled})
  endwhile()
  if(NOT left)
    return()
  endif()

  # Walk from the first library left along links that stay among those left until a library
  # comes round again: that stretch of the walk is a cycle.
  list(GET left 0 lib)
  set(path "")
  while(NOT lib IN_LIST path)
    list(APPEND path ${lib})
    foreach(dep IN LISTS edges_${lib})
      if(dep IN_LIST left)
        set(lib ${dep})
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path ${lib} start)
  list(SUBLIST path ${start} -1 cycle)
  list(APPEND cycle ${lib})
  list(JOIN cycle " -> " text)
  message(FATAL_ERROR "library cycle: ${text}\n"
    "Libraries must form a hierarchy: move what both sides need into a library below both.")
endfunction()
