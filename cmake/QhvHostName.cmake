# qhv_require_host_name(<variable>): configuring fails unless the variable holds a bare host
# name (letters, digits, "." and "-"): no scheme, port, path or user part.
function(qhv_require_host_name variable)
  if(NOT "${${variable}}" MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR
            "${variable} must be a bare host name (letters, digits, \".\" and \"-\"), not `${${variable}}`")
  endif()
endfunction()
