# Warning flags for the project's own targets.
function(brantholm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(BRANTHOLM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
