# Autogen tracks its inputs in a dependency file that does not notice files a glob
# adds, so a new source would never reach moc. When the set of sources of a target
# changes, drop its autogen stamp so it scans again.
function(lumivo_rescan_autogen target sources)
  string(SHA256 digest "${sources}")
  set(var "LUMIVO_AUTOGEN_DIGEST_${target}")
  if(NOT digest STREQUAL "${${var}}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(${var} "${digest}" CACHE INTERNAL "")
  endif()
endfunction()
