# Takes the catalog row and the table of catalog fields out of the contributor page into
# files the catalog test compiles, so that the page shows the catalog as the compiler
# sees it:
# - the catalog row between the "catalog row" markers, without its code fence, to ROW;
# - the field names in the first column of the table between the "catalog fields"
#   markers, in order, one QV_CATALOG_FIELD(name) a line, to FIELDS.
#   cmake -DPAGE=<estimation/CONTRIBUTING.md> -DROW=<file> -DFIELDS=<file> -P ExtractPageCatalogRow.cmake
file(READ "${PAGE}" page)

# The text between "<!-- NAME: begin -->" and "<!-- NAME: end -->".
function(page_section name out)
  set(begin_marker "<!-- ${name}: begin -->")
  set(end_marker "<!-- ${name}: end -->")
  string(FIND "${page}" "${begin_marker}" begin)
  string(FIND "${page}" "${end_marker}" end)
  if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${PAGE}: the ${name} must stand between \"${begin_marker}\" and \"${end_marker}\"")
  endif()
  string(LENGTH "${begin_marker}" marker_length)
  math(EXPR first "${begin} + ${marker_length}")
  math(EXPR length "${end} - ${first}")
  string(SUBSTRING "${page}" ${first} ${length} section)
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

set(made "// Made by ExtractPageCatalogRow.cmake from ${PAGE}: edit the page, not this file.\n")

page_section("catalog row" row)
string(REGEX REPLACE "```[a-z]*" "" row "${row}")
file(WRITE "${ROW}" "${made}${row}")

page_section("catalog fields" table)
string(REGEX MATCHALL "\n\\| *`[^|\n]*" cells "${table}")
set(fields "")
foreach(cell IN LISTS cells)
  string(REGEX MATCHALL "`[A-Za-z_][A-Za-z_0-9]*`" names "${cell}")
  foreach(name IN LISTS names)
    string(REPLACE "`" "" name "${name}")
    string(APPEND fields "QV_CATALOG_FIELD(${name})\n")
  endforeach()
endforeach()
if(fields STREQUAL "")
  message(FATAL_ERROR "${PAGE}: the table of catalog fields names no field")
endif()
file(WRITE "${FIELDS}" "${made}${fields}")
