# Copies GCC's objc/runtime.h into OUT with the few lines that ARC refuses
# rewritten: a field read through `id`, and arrays of protocols without an
# ownership qualifier. Its neighbours are included from where they are. Each rewrite must match, or the copy is not made.
#   cmake -DIN=<gcc include dir>/objc/runtime.h -DOUT=<dir>/objc/runtime.h -P patch_objc_runtime.cmake
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "no objc/runtime.h at ${IN}")
endif()
file(READ "${IN}" text)

function(rewrite from to count)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "objc/runtime.h has changed: \"${from}\" not found")
  endif()
  string(REPLACE "${from}" "${to}" patched "${text}")
  # Count the rewrites by the length they add.
  string(LENGTH "${text}" before)
  string(LENGTH "${patched}" after)
  string(LENGTH "${from}" from_length)
  string(LENGTH "${to}" to_length)
  math(EXPR made "(${after} - ${before}) / (${to_length} - ${from_length})")
  if(NOT made EQUAL count)
    message(FATAL_ERROR "objc/runtime.h has changed: \"${from}\" found ${made} times, not ${count}")
  endif()
  set(text "${patched}" PARENT_SCOPE)
endfunction()

rewrite("#include \"objc.h\"" "#include <objc/objc.h>" 1)
rewrite("#include \"objc-decls.h\"" "#include <objc/objc-decls.h>" 1)
rewrite("return object->class_pointer;"
        "return ((__bridge struct objc_object *)object)->class_pointer;" 1)
rewrite("objc_EXPORT Protocol **"
        "objc_EXPORT Protocol * __unsafe_unretained *" 3)

file(WRITE "${OUT}" "/* Made from ${IN} for the Linux check of the Cocoa backend, never shipped. */\n${text}")
