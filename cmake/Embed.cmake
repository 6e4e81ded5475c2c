# korvel_embed(<target> FILES <file>... [DEPENDS <target>...])
#
# Compiles files into a static library as read-only data, so the program
# reads none of them at run time. Each is found by its file name through
# korvel::embedded("name.ext") from <embedded.hpp>, where a name that no file
# has does not compile; the bytes are followed by a NUL that the size does
# not count.
function(korvel_embed target)
  cmake_parse_arguments(ARG "" "" "FILES;DEPENDS" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${gen})
  # Preprocessed (.S), so one file assembles for ELF and for Mach-O, whose C
  # symbols carry a leading underscore and whose constants live in __TEXT.
  string(CONCAT asm "#if defined(__APPLE__)\n#define SYM(name) _##name\n\t.section __TEXT,__const\n"
          "#else\n#define SYM(name) name\n\t.section .note.GNU-stack,\"\",@progbits\n"
          "\t.section .rodata\n#endif\n")
  set(table "")
  set(sizes "")
  set(bytes "")
  set(decls "")
  set(names "")
  list(LENGTH ARG_FILES count)
  foreach(path IN LISTS ARG_FILES)
    get_filename_component(name ${path} NAME)
    string(MAKE_C_IDENTIFIER "korvel_res_${name}" sym)
    set(data "SYM(${sym})")
    set(end "SYM(${sym}_end)")
    set(size "SYM(${sym}_size)")
    string(APPEND bytes "\t.globl ${data}\n\t.p2align 4\n${data}:\n\t.incbin \"${path}\"\n${end}:\n\t.byte 0\n")
    string(APPEND sizes "\t.globl ${size}\n\t.p2align 3\n${size}:\n\t.quad ${end} - ${data}\n")
    string(APPEND decls "extern const char ${sym}[];\nextern const std::size_t ${sym}_size;\n")
    string(APPEND table "    {${sym}, ${sym}_size},\n")
    string(APPEND names "    \"${name}\",\n")
  endforeach()
  # The sizes come first, together: the kernel maps the pages around a page
  # that is read, so a size read beside a large file would map that file too.
  file(WRITE ${gen}/${target}.S.in "${asm}${sizes}${bytes}")
  configure_file(${gen}/${target}.S.in ${gen}/${target}.S COPYONLY)
  file(WRITE ${gen}/${target}.cpp.in
"#include \"embedded.hpp\"\n#include <cstddef>\n#include <utility>\n
extern \"C\" {\n${decls}}\n
namespace korvel {
namespace {
// In the order of kEmbeddedNames.
constexpr std::pair<const char*, const std::size_t&> kTable[] = {
${table}};
}  // namespace

std::string_view embedded(ResourceName name) {
  const auto& [data, size] = kTable[name.index()];
  return {data, size};
}
}  // namespace korvel
")
  configure_file(${gen}/${target}.cpp.in ${gen}/${target}.cpp COPYONLY)
  file(WRITE ${gen}/embedded.hpp.in
"#pragma once\n#include <array>\n#include <cstddef>\n#include <string_view>\n
namespace korvel {
// The names of the files compiled into the program.
inline constexpr std::array<std::string_view, ${count}> kEmbeddedNames = {
${names}};

namespace detail {
// Not constexpr on purpose: reaching it in a constant evaluation is the
// compile error for a misspelt name.
void name_is_not_a_file_compiled_into_the_program();
}  // namespace detail

// The name of a file compiled into the program, checked while compiling.
class ResourceName {
 public:
  // Implicit, so that a literal converts where the call is written.
  consteval ResourceName(const char* name) {
    const std::string_view wanted(name);
    for (std::size_t i = 0; i < kEmbeddedNames.size(); ++i) {
      if (kEmbeddedNames[i] == wanted) {
        index_ = i;
        return;
      }
    }
    detail::name_is_not_a_file_compiled_into_the_program();
  }
  constexpr std::size_t index() const { return index_; }
  constexpr std::string_view name() const { return kEmbeddedNames[index_]; }

 private:
  std::size_t index_ = 0;
};

// Bytes of a file compiled into the program, by its file name.
std::string_view embedded(ResourceName name);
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
