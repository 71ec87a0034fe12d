# Included by `cmake --install` (through install(CODE)): writes the installed files that name where
# the installation goes, which `cmake --install BUILD --prefix DIR` may choose long after the build
# was configured. Sets zelmar_prefix (the prefix without a trailing slash) and
# CMAKE_INSTALL_FULL_BINDIR for it; expects zelmar_bindir (relative, as CMAKE_INSTALL_BINDIR).
set(zelmar_prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" zelmar_prefix "${zelmar_prefix}")
# The uninstall script holds the prefix in single quotes, the polkit action as XML text, the
# systemd unit in double quotes (where '%' starts a specifier and a backslash an escape, and which
# refuses a program path with '$' or a control character whatever its quoting).
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}" OR zelmar_prefix MATCHES "['\"&<>\\\\\n\t\r%$]")
  message(FATAL_ERROR "Cannot install to the prefix \"${CMAKE_INSTALL_PREFIX}\": it must be an absolute path "
                      "without quotes, backslashes, tabs, '&', '<', '>', '%' or '$'")
endif()
set(CMAKE_INSTALL_FULL_BINDIR "${zelmar_prefix}/${zelmar_bindir}")
# The systemd unit holds the program's path in double quotes (a blank stays inside it).
set(ZELMAR_SERVICE_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}")

# Writes `text` to `path` (below DESTDIR) with `permissions`, as install(FILES) would.
function(zelmar_install_text path text permissions)
  set(target "$ENV{DESTDIR}${path}")
  message(STATUS "Installing: ${target}")
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${target}" "${text}")
  file(CHMOD "${target}" PERMISSIONS ${permissions})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Installs `source` as `path` with its @VARIABLES@ replaced as they are at installation.
function(zelmar_install_configured source path permissions)
  file(READ "${source}" text)
  string(CONFIGURE "${text}" text @ONLY)
  zelmar_install_text("${path}" "${text}" "${permissions}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
