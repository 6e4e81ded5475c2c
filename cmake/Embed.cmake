# korvel_embed(<target> FILES <file>... [DEPENDS <target>...])
#
# Compiles files into a static library as read-only data, so the program
# reads none of them at run time. Each is found by its file name through
# korvel::embedded("name.ext") from <embedded.hpp>; the bytes are followed
# by a NUL that the size does not count.
function(korvel_embed target)
  cmake_parse_arguments(ARG "" "" "FILES;DEPENDS" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${gen})
  set(asm "\t.section .note.GNU-stack,\"\",@progbits\n\t.section .rodata\n")
  set(table "")
  set(decls "")
  foreach(path IN LISTS ARG_FILES)
    get_filename_component(name ${path} NAME)
    string(MAKE_C_IDENTIFIER "korvel_res_${name}" sym)
    string(APPEND asm "\t.global ${sym}\n\t.balign 16\n${sym}:\n\t.incbin \"${path}\"\n${sym}_end:\n\t.byte 0\n")
    string(APPEND asm "\t.global ${sym}_size\n\t.balign 8\n${sym}_size:\n\t.quad ${sym}_end - ${sym}\n")
    string(APPEND decls "extern const char ${sym}[];\nextern const std::size_t ${sym}_size;\n")
    string(APPEND table "    {\"${name}\", {${sym}, ${sym}_size}},\n")
  endforeach()
  file(WRITE ${gen}/${target}.S.in "${asm}")
  configure_file(${gen}/${target}.S.in ${gen}/${target}.S COPYONLY)
  file(WRITE ${gen}/${target}.cpp.in
"#include \"embedded.hpp\"\n#include <cstddef>\n#include <utility>\n
extern \"C\" {\n${decls}}\n
namespace korvel {
std::string_view embedded(std::string_view name) {
  static constexpr std::pair<std::string_view, std::pair<const char*, const std::size_t&>> table[] = {
${table}  };
  for (const auto& [key, value] : table) {
    if (key == name) return {value.first, value.second};
  }
  return {};
}
}  // namespace korvel
")
  configure_file(${gen}/${target}.cpp.in ${gen}/${target}.cpp COPYONLY)
  file(WRITE ${gen}/embedded.hpp.in
"#pragma once\n#include <string_view>\n
namespace korvel {
// Bytes of a file compiled into the program, by its file name; empty when absent.
std::string_view embedded(std::string_view name);
}  // namespace korvel
")
  configure_file(${gen}/embedded.hpp.in ${gen}/embedded.hpp COPYONLY)
  set_source_files_properties(${gen}/${target}.S PROPERTIES OBJECT_DEPENDS "${ARG_FILES}")
  add_library(${target} STATIC ${gen}/${target}.S ${gen}/${target}.cpp)
  target_include_directories(${target} PUBLIC ${gen})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()
