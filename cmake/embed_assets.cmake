# Embedding folders of files into the program as one read-only asset store.
#
# tarvex_embed_assets(<target> ROOTS "<url-prefix>=<folder>" ... [DEPENDS <file-or-target> ...])
# makes the static library <target> holding every file below each folder, found at
# "<url-prefix><path relative to the folder>". The bytes go through the assembler's .incbin, so
# megabytes of scripts cost no C++ compile time; a small generated C++ table indexes them.
#
# The file list is read when the generator runs at build time, so folders produced by the build
# itself (the page's dist/) need only their producer's stamp in DEPENDS. Folders inside the
# source tree are also globbed here, so that adding, changing or removing one of their files
# regenerates the store.

set(TARVEX_EMBED_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/embed_assets_generate.cmake")

function(tarvex_embed_assets target)
  cmake_parse_arguments(E "" "" "ROOTS;DEPENDS" ${ARGN})
  if(NOT E_ROOTS)
    message(FATAL_ERROR "tarvex_embed_assets(${target}): no ROOTS")
  endif()

  set(depends ${E_DEPENDS} "${TARVEX_EMBED_GENERATOR}")
  foreach(root IN LISTS E_ROOTS)
    string(FIND "${root}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "tarvex_embed_assets(${target}): root '${root}' is not prefix=folder")
    endif()
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${root}" ${start} -1 folder)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" NORMALIZE in_source)
    if(in_source)
      file(GLOB_RECURSE source_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
      list(APPEND depends ${source_files})
    endif()
  endforeach()

  # A list cannot cross the command line intact; "|" never occurs in our prefixes or folders.
  list(JOIN E_ROOTS "|" joined_roots)
  set(out_asm "${CMAKE_CURRENT_BINARY_DIR}/${target}_data.s")
  set(out_cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_index.cpp")
  add_custom_command(
    OUTPUT "${out_asm}" "${out_cpp}"
    COMMAND "${CMAKE_COMMAND}" "-DROOTS=${joined_roots}" "-DOUT_ASM=${out_asm}"
            "-DOUT_CPP=${out_cpp}" -P "${TARVEX_EMBED_GENERATOR}"
    DEPENDS ${depends}
    COMMENT "Embedding assets into ${target}"
    VERBATIM)
  add_library(${target} STATIC "${out_asm}" "${out_cpp}")
endfunction()
