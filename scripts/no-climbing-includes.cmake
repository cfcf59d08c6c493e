# Refuses any #include whose path climbs with "../". Each folder of src sees
# only the headers of the folders its library names, through include roots
# in the build tree; a quoted include that climbs starts from the including
# file's own folder and would reach any other folder.
#
#   cmake -DROOT=<checkout> -DFOLDERS=src:tests [-DSTAMP=<file>] -P no-climbing-includes.cmake
#
# FOLDERS are relative to ROOT, separated by ":". STAMP is touched when
# nothing climbs, for the build to know the check is current.
if(NOT ROOT OR NOT FOLDERS)
  message(FATAL_ERROR "give -DROOT=<checkout> and -DFOLDERS=<folder>[:<folder>...]")
endif()
string(REPLACE ":" ";" folders "${FOLDERS}")
set(patterns)
foreach(folder IN LISTS folders)
  foreach(ext IN ITEMS c cc cpp h hpp in)
    list(APPEND patterns ${ROOT}/${folder}/*.${ext})
  endforeach()
endforeach()
file(GLOB_RECURSE sources ${patterns})
list(SORT sources)

set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown ${ROOT} ${source})
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${shown}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb with \"../\" (name the folder from its include root, "
                      "e.g. \"platform/files/UniqueFd.h\", and the folder in the library's USES):"
                      "${found}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
