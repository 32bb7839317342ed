# Where CUPS keeps its filters and backends on this machine.
execute_process(COMMAND cups-config --serverbin
                OUTPUT_VARIABLE _cups_serverbin OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _cups_rc)
if(NOT _cups_rc EQUAL 0 OR _cups_serverbin STREQUAL "")
  set(_cups_serverbin /usr/lib/cups)
endif()
execute_process(COMMAND cups-config --datadir
                OUTPUT_VARIABLE _cups_datadir OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _cups_rc)
if(NOT _cups_rc EQUAL 0 OR _cups_datadir STREQUAL "")
  set(_cups_datadir /usr/share/cups)
endif()

set(LABEL_CUPS_SERVERBIN "${_cups_serverbin}" CACHE PATH "CUPS server-bin folder")
set(LABEL_CUPS_DATADIR "${_cups_datadir}" CACHE PATH "CUPS data folder")
set(LABEL_CUPS_FILTER_DIR "${LABEL_CUPS_SERVERBIN}/filter" CACHE PATH "CUPS filter folder")
set(LABEL_CUPS_BACKEND_DIR "${LABEL_CUPS_SERVERBIN}/backend" CACHE PATH "CUPS backend folder")
set(LABEL_RAWOUT_PATH "/Library/Preferences/rawout.txt" CACHE FILEPATH
    "Raw-command hand-off file sent ahead of a job")
set(LABEL_MAKER_URL "www.quorvelle.com" CACHE STRING "The maker's web address shown by the browser plug-in")
set(LABEL_KESTRANE_QUEUE "Quorvelle_Kestrane" CACHE STRING "Queue of the maker's USB-serial printer")
# The package's udev rules let this group read and write every serial port, by an
# access-control entry beside the group that udev gives the port (dialout keeps it), and
# so does CUPS's own group lp, as which the scheduler runs the backends; "Set
# Permissions" in the setup utility uses the same group. The rules run setfacl of the acl
# package.
pkg_get_variable(_udev_dir udev udevdir)
if(NOT _udev_dir)
  set(_udev_dir /usr/lib/udev)
endif()
set(LABEL_DEVICE_GROUP "lp" CACHE STRING "Group that may use the serial ports of the label printers")
set(LABEL_UDEV_RULES_DIR "${_udev_dir}/rules.d" CACHE PATH "Folder of the package's udev rules")
set(LABEL_UDEV_RULES_PATH "${LABEL_UDEV_RULES_DIR}/60-quorvelle-label.rules")
find_program(LABEL_SETFACL setfacl PATHS /usr/bin /bin NO_DEFAULT_PATH
             DOC "setfacl of the acl package, run by the udev rules")
if(NOT LABEL_SETFACL)
  message(WARNING "setfacl not found: the udev rules call /usr/bin/setfacl, which the acl "
                  "package installs (apt-get install acl)")
  set(LABEL_SETFACL /usr/bin/setfacl CACHE FILEPATH "setfacl of the acl package, run by the udev rules" FORCE)
endif()
set(LABEL_DEVICE_ACL "g:lp:rw")
if(NOT LABEL_DEVICE_GROUP STREQUAL "lp")
  string(APPEND LABEL_DEVICE_ACL ",g:${LABEL_DEVICE_GROUP}:rw")
endif()
set(LABEL_PLUGIN_DIR "${CMAKE_INSTALL_FULL_LIBDIR}/labelsetup/plugins" CACHE PATH
    "Folder from which labelsetup loads its plug-in library")

set(LABEL_SETTINGS_DIR ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/labelsettings.h.in ${LABEL_SETTINGS_DIR}/labelsettings.h @ONLY)
add_library(labelsettings INTERFACE)
target_include_directories(labelsettings INTERFACE ${LABEL_SETTINGS_DIR})
